#pragma once
// Repair of a MOV/MP4 recording that lost its index when the camera lost
// power: the index is rebuilt from a healthy recording of the same camera and
// the samples found in the media data, and written with the media data to a
// new file beside the damaged one. The damaged file is never changed.
//
// Everything here reads and writes files: call it from a worker thread.
#include "repair/interrupted.h"
#include "repair/repair_failure.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavolix::repair {

struct RepairOptions {
    // A healthy recording of the same camera; empty: FindReference chooses one.
    std::filesystem::path reference;
    // Fraction done, 0 to 1, called on the repairing thread now and then.
    std::function<void(double fraction)> progress;
    // Set from any thread to stop; the repair then ends without a file.
    const std::atomic<bool>* cancel = nullptr;
    // Writes a new copy even when an earlier repair's copy is there; without
    // it the repair ends at once with that copy (RepairFailure::AlreadyRepaired).
    bool again = false;
};

// Bytes of the damaged file's media data that held nothing recognisable,
// passed over.
struct SkippedBytes {
    uint64_t offset = 0; // in the damaged file
    uint64_t bytes = 0;
};

struct RepairOutcome {
    bool repaired = false;
    bool cancelled = false;
    RepairFailure failure = RepairFailure::None;
    std::string error; // an English sentence saying why, when not repaired
    // The repaired copy; with AlreadyRepaired the one an earlier repair wrote.
    std::filesystem::path output;
    std::filesystem::path reference;
    uint64_t pictures = 0;
    uint64_t soundSamples = 0; // sample frames of PCM, frames of AAC
    double seconds = 0;        // of the longest track
    uint64_t mediaBytesKept = 0;
    uint64_t mediaBytesDropped = 0; // after the last recognised item
    std::vector<SkippedBytes> damaged;
    // Pictures left out after damage: they refer to pictures it took.
    uint64_t picturesWithoutReference = 0;
    // Atoms of telemetry found among the media data, all in the copy.
    uint64_t telemetryBlocks = 0;
    // The camera keeps its telemetry in or after the index, which was lost.
    bool telemetryLostWithIndex = false;
};

RepairOutcome RepairRecording(const std::filesystem::path& damaged,
                              const RepairOptions& options = {});

// A healthy recording of the same camera as damaged, looked for in its folder
// and then in the sibling folders of that folder (the other folders of the
// card): same container brand, and its layout recognises the damaged
// file's first media data. Empty when none fits.
std::optional<std::filesystem::path> FindReference(const std::filesystem::path& damaged,
                                                   const std::atomic<bool>* cancel = nullptr);

struct ReferenceVerdict {
    RepairFailure failure = RepairFailure::None; // None: the reference fits
    std::string why;                             // a sentence, when it does not
};

// Whether reference can repair damaged.
ReferenceVerdict CheckReference(const std::filesystem::path& damaged,
                                const std::filesystem::path& reference);

// The name a repaired copy of damaged gets: "<name>_repaired.<ext>" beside it,
// with a number added when that name is taken.
std::filesystem::path RepairedFileName(const std::filesystem::path& damaged);

// The repaired copy an earlier repair of damaged left beside it: of the
// names RepairedFileName gives, the last one that is a MOV/MP4 file with a
// usable index whose media data starts as damaged's does. Empty when there
// is none.
std::optional<std::filesystem::path> ExistingRepairedCopy(const std::filesystem::path& damaged);

} // namespace tavolix::repair
