#pragma once
// A stretch of a drive as one video file: the pictures and sound of the
// recordings of the stretch, cut at the in and out points and joined without
// a gap, encoded as H.264 + AAC in MP4 (index at the front, so it plays while
// it downloads), optionally with text burned into the picture.
#include "export/stretch.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavolix::exporting {

enum class ClipSize { AsRecorded, Hd720 };
enum class OverlayEdge { Top, Bottom };

// What an output frame shows: the recording and its position, and the
// position in the clip.
struct ClipMoment {
    std::size_t piece = 0; // index in the stretch
    std::string file;
    double recordingSeconds = 0;
    double recordingDuration = 0;
    double clipSeconds = 0;
};

// A picture with straight (not premultiplied) alpha, RGBA bytes row by row.
struct OverlayImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

struct ClipOptions {
    ClipSize size = ClipSize::AsRecorded;
    // H.264 quality (x264 constant rate factor, lower is better) and speed.
    int crf = 20;
    std::string preset = "veryfast";
    // The lines of text shown at a moment; empty function: no overlay. It is
    // called on the export's thread for every picture; the strip is drawn
    // again only when the lines change.
    std::function<std::vector<std::string>(const ClipMoment&)> overlayText;
    // Draws lines of text as a strip as wide as the picture (width, height:
    // the output picture). Required with overlayText.
    std::function<OverlayImage(const std::vector<std::string>& lines, int width, int height)>
        overlayPainter;
    OverlayEdge overlayEdge = OverlayEdge::Bottom;
};

enum class ClipOutcome { Written, Cancelled, Failed };

struct ClipResult {
    ClipOutcome outcome = ClipOutcome::Failed;
    std::string error;  // why, when Failed
    double seconds = 0; // length of the clip written
    std::int64_t frames = 0;
};

// Clip seconds done and the clip's expected length, in seconds.
using ClipProgress = std::function<void(double doneSeconds, double totalSeconds)>;

// Writes the stretch to `target`. Blocks: run it on a worker thread. The file
// is written under a temporary name beside the target and renamed onto it
// when complete; cancelling (cancel set to true, looked at for every frame),
// a failure or a full disk leave no file behind. The recordings are only read.
// Each piece is decoded from the key frame before its in point; frames
// before it are dropped, so the clip starts with the frame shown at the in
// point. Output timestamps run on without a gap across pieces; the sound of
// each piece is cut or padded to the length of its pictures so it stays in
// step. progress (may be empty) is called from this thread.
ClipResult ExportClip(const Stretch& stretch, const std::string& target, const ClipOptions& options,
                      const std::atomic<bool>& cancel, const ClipProgress& progress = {});

} // namespace tavolix::exporting
