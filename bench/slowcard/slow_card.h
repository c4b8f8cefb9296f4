#pragma once
// A card of big recordings, as a camera leaves it after a day of driving:
// per model, six recordings of about 200 MB whose telemetry lies where that
// model writes it (after the media data, or in a sidecar). The media data
// of each recording is a short real clip followed by filler that the
// demuxers skip, so every recording opens and plays.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavolix::bench {

struct CardFamily {
    std::string name;                         // the model family as the table shows it
    std::string model;                        // the viewer's model name
    std::filesystem::path folder;             // what the user loads
    std::vector<std::filesystem::path> files; // the recordings, in grid order
};

constexpr int kRecordingsPerFamily = 6;
// The row whose clip is short, so that it ends and the next row follows soon.
constexpr int kShortClipRow = 4;

// Writes the card below root unless a complete one is there already.
// Throws std::runtime_error on failure (ffmpeg missing, disk full).
std::vector<CardFamily> PrepareSlowCard(const std::filesystem::path& root,
                                        std::uint64_t recordingBytes);

// Writes `count` small recordings of one model (KX310P, told apart by its
// structure) below folder, in its NORMAL and RO folders, named and dated a
// minute apart over as many days as it takes, unless they are there already.
// Returns them in the order written. Throws std::runtime_error on failure.
std::vector<std::filesystem::path> PrepareManyRecordingsCard(const std::filesystem::path& folder,
                                                             int count);

} // namespace tavolix::bench
