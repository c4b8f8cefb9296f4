#pragma once
// Whether a MOV/MP4 recording lost its index: the media data is there, the
// index (moov) that a camera writes when it closes the file is not.
#include <cstdint>
#include <filesystem>
#include <string>

namespace tavolix::repair {

enum class InterruptedState {
    NotMovMp4,   // no MOV/MP4 atom structure at its start
    Healthy,     // has a usable index
    Interrupted, // media data without a usable index: can be repaired
    NoMediaData, // a MOV/MP4 structure without media data: nothing to repair
    Unreadable,  // cannot be opened or read
};

struct InterruptionCheck {
    InterruptedState state = InterruptedState::Unreadable;
    uint32_t majorBrand = 0;  // of the ftyp atom, 0 without one
    uint64_t mediaOffset = 0; // first byte of the media data (mdat payload)
    uint64_t mediaBytes = 0;  // how many of its bytes the file holds
    // The media data atom declares its size and the file holds all of it:
    // its end is where the camera stopped writing samples, not a cut.
    bool mediaWhole = false;
    std::string message; // why, in a sentence, for logs and the command line
};

// Reads atom headers only: the top-level ones and those of the index down to
// its sample tables. Never throws.
InterruptionCheck CheckInterrupted(const std::filesystem::path& file);

inline bool IsInterrupted(const std::filesystem::path& file) {
    return CheckInterrupted(file).state == InterruptedState::Interrupted;
}

} // namespace tavolix::repair
