#pragma once
// Repair of a MOV/MP4 recording that lost its index when the camera lost
// power: the index is rebuilt from a healthy recording of the same camera and
// the samples found in the media data, and written with the media data to a
// new file beside the damaged one. The damaged file is never changed.
//
// Everything here reads and writes files: call it from a worker thread.
#include "repair/interrupted.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tavolix::repair {

struct RepairOptions {
    // A healthy recording of the same camera; empty: FindReference chooses one.
    std::filesystem::path reference;
    // Fraction done, 0 to 1, called on the repairing thread now and then.
    std::function<void(double fraction)> progress;
    // Set from any thread to stop; the repair then ends without a file.
    const std::atomic<bool>* cancel = nullptr;
};

struct RepairOutcome {
    bool repaired = false;
    bool cancelled = false;
    std::string error; // a sentence for the user when not repaired
    std::filesystem::path output;
    std::filesystem::path reference;
    uint64_t pictures = 0;
    uint64_t soundSamples = 0; // sample frames of PCM, frames of AAC
    double seconds = 0;        // of the longest track
    uint64_t mediaBytesKept = 0;
    uint64_t mediaBytesDropped = 0; // after the last recognised sample
};

RepairOutcome RepairRecording(const std::filesystem::path& damaged,
                              const RepairOptions& options = {});

// A healthy recording of the same camera as damaged, looked for in its folder
// and then in the sibling folders of that folder (the other folders of the
// card): same container brand, and its layout recognises the damaged
// file's first media data. Empty when none fits.
std::optional<std::filesystem::path> FindReference(const std::filesystem::path& damaged,
                                                   const std::atomic<bool>* cancel = nullptr);

// Empty when reference can repair damaged, else a sentence saying why not.
std::string ReferenceMismatch(const std::filesystem::path& damaged,
                              const std::filesystem::path& reference);

// The name a repaired copy of damaged gets: "<name>_repaired.<ext>" beside it,
// with a number added when that name is taken.
std::filesystem::path RepairedFileName(const std::filesystem::path& damaged);

// The repaired copy an earlier repair of damaged left: "<name>_repaired.<ext>"
// beside it, when that is a regular file; empty otherwise.
std::optional<std::filesystem::path> ExistingRepairedCopy(const std::filesystem::path& damaged);

} // namespace tavolix::repair
