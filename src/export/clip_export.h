#pragma once
// A stretch of a drive as one video file: the pictures and sound of the
// recordings of the stretch, cut at the in and out points and joined one
// after the other, encoded as H.264 + AAC in MP4 (index at the front, so it
// plays while it downloads), optionally with text burned into the picture.
// Every picture keeps its own time, so each second of a recording lasts a
// second in the clip, whatever its frame rate, with its sound beside it.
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
    // An existing target is replaced (the user agreed); otherwise it is kept
    // and the export fails.
    bool replaceExisting = false;
    // A recording whose pictures end before its index says (a damaged or cut
    // file) makes a clip shorter than the stretch: written only when true,
    // otherwise the export fails at that recording.
    bool acceptShortened = false;
};

// A part of a recording the clip could not take as it should.
struct ClipDamage {
    enum class Kind {
        PicturesEnd, // the pictures end early: the clip is shorter by to - from
        NoPictures,  // no pictures in between: the last one before is shown
        NoSound,     // no sound in between: silence in the clip
    };
    Kind kind = Kind::PicturesEnd;
    std::size_t piece = 0;
    std::string file;
    double from = 0; // seconds of the recording
    double to = 0;
};

// The English text of a damage: "B.MP4: the pictures end at 5.400 s, not at 8.000 s".
std::string DescribeDamage(const ClipDamage& damage);

enum class ClipOutcome { Written, Cancelled, Failed };

struct ClipResult {
    ClipOutcome outcome = ClipOutcome::Failed;
    std::string error;  // why, when Failed
    double seconds = 0; // length of the clip written
    std::int64_t frames = 0;
    // What was damaged in the recordings read (also when Failed because of it).
    std::vector<ClipDamage> damage;
};

// Clip seconds done and the clip's expected length, in seconds.
using ClipProgress = std::function<void(double doneSeconds, double totalSeconds)>;

// Writes the stretch to `target`. Blocks: run it on a worker thread. The file
// is written under a temporary name beside the target and renamed onto it
// when complete; cancelling (cancel set to true, looked at for every frame
// and every write), a failure or a full disk leave no file behind. The
// recordings are only read: a target that is one of them (or a file read
// with them) is refused.
// Each piece is decoded from the key frame before its in point; the clip
// starts with the picture shown at the in point (the last one that starts at
// or before it) and a piece ends with the last picture that starts before its
// out point. The next piece starts where the pictures of the one before end.
// Sound is placed by its own timestamps beside its pictures: a piece's sound
// is cut or padded to the length of its pictures, and a hole in it is filled
// with silence. progress (may be empty) is called from this thread.
ClipResult ExportClip(const Stretch& stretch, const std::string& target, const ClipOptions& options,
                      const std::atomic<bool>& cancel, const ClipProgress& progress = {});

} // namespace tavolix::exporting
