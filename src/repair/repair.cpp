/*
 * Repairs an interrupted recording in one pass and leaves the damaged file unchanged.
 * RepairRecording first checks the file, then returns an earlier repaired copy if one exists.
 * Otherwise it picks or takes a reference, reads its layout and checks that layout on the damaged
 * media data. It then walks the samples, checks the picture rate and times the tracks, and hands
 * everything to WriteCopy. Progress runs over three times the media size: the walk fills the first
 * third and the copy, which reads and writes every byte, fills the other two.
 */
#include "repair/repair.h"

#include "repair/byte_source.h"
#include "repair/index_writer.h"
#include "repair/output_file.h"
#include "repair/picture_rate.h"
#include "repair/recording_layout.h"
#include "repair/reference_match.h"
#include "repair/sample_walker.h"
#include "repair/telemetry_placement.h"
#include "repair/track_timing.h"
#include "telemetry/mov_atoms.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace tavolix::repair {

namespace fs = std::filesystem;

namespace {

// Copy numbers tried run up to 999.
constexpr int kMaxCopyNumber = 1000;
// Bytes of media data compared to tell a copy of a recording.
constexpr size_t kCompareBytes = 4096;

// Numbers below 2 give the plain suffix, so the sequence for "clip.mov" is "clip_repaired.mov",
// then "clip_repaired_2.mov", "clip_repaired_3.mov" and so on.
fs::path CopyName(const fs::path& damaged, int number) {
    const std::string suffix = number < 2 ? "_repaired" : "_repaired_" + std::to_string(number);
    return damaged.parent_path() /
           (damaged.stem().string() + suffix + damaged.extension().string());
}

// The first bytes of a file's media data.
std::vector<uint8_t> MediaStart(const fs::path& file, const InterruptionCheck& check) {
    // At most 4096 bytes, fewer when the media data is shorter; the resize keeps only the bytes
    // the read actually returned.
    std::vector<uint8_t> bytes(
        static_cast<size_t>(std::min<uint64_t>(kCompareBytes, check.mediaBytes)));
    FileSource source(file);
    bytes.resize(source.Read(check.mediaOffset, bytes.data(), bytes.size()));
    return bytes;
}

// The atoms before the media data (the file type, camera atoms), as the
// damaged file holds them; the reference's file type when it has none.
void CopyAtomsBefore(const AtomWalk& top, uint64_t mediaHeader, OutputFile& out,
                     const RecordingLayout& layout, int sourceFd) {
    // Records whether a file type atom has been written yet, so the reference's is placed before
    // the first copied atom or written alone when nothing is copied.
    bool ftyp = false;
    for (const AtomHeader& a : top.atoms) {
        // Atoms at or after the media header would follow the media data, so copying stops there.
        if (a.offset >= mediaHeader) {
            break;
        }
        // The old index is replaced by the rebuilt one, media data is written separately, and a
        // truncated atom has no complete size to copy.
        if (a.type == FourCc("moov") || a.type == FourCc("mdat") || a.truncated) {
            continue;
        }
        if (a.type == FourCc("ftyp")) {
            ftyp = true;
        } else if (!ftyp) {
            out.Write(layout.ftyp);
            ftyp = true;
        }
        out.CopyFrom(sourceFd, a.offset, a.size, {}, nullptr);
    }
    if (!ftyp) {
        out.Write(layout.ftyp);
    }
}

// Builds the media data atom header in big-endian order. A payload of 100 gives an 8-byte header
// with size 108. Above 32 bits, the size field is 1 and a 64-bit size of payload plus 16 follows,
// making a 16-byte header.
std::vector<uint8_t> MediaHeader(uint64_t payload) {
    std::vector<uint8_t> header;
    const auto put32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) {
            header.push_back(static_cast<uint8_t>(v >> s));
        }
    };
    if (payload + 8 <= UINT32_MAX) {
        put32(static_cast<uint32_t>(payload + 8));
        put32(FourCc("mdat"));
    } else {
        put32(1);
        put32(FourCc("mdat"));
        put32(static_cast<uint32_t>((payload + 16) >> 32));
        put32(static_cast<uint32_t>(payload + 16));
    }
    return header;
}

// Interrupted is the one state that can be repaired, so it maps to None.
RepairFailure FailureOf(InterruptedState state) {
    switch (state) {
    case InterruptedState::NotMovMp4:
        return RepairFailure::NotMovMp4;
    case InterruptedState::Healthy:
        return RepairFailure::NotDamaged;
    case InterruptedState::NoMediaData:
        return RepairFailure::NoMediaData;
    case InterruptedState::Unreadable:
        return RepairFailure::Unreadable;
    case InterruptedState::Interrupted:
        break;
    }
    return RepairFailure::None;
}

// Writes the copy: the atoms before the media data, the media data up to
// the last recognised item (damaged stretches among it stay where they are,
// unreferenced), the new index. False when cancelled.
bool WriteCopy(FileSource& source, const InterruptionCheck& check, const RecordingLayout& layout,
               const WalkResult& walk, const std::vector<TrackTiming>& timings,
               const fs::path& target, const RepairOptions& options,
               const std::function<void(double)>& report, double done, double total) {
    // The header of the media data atom is the top-level atom whose payload begins at the media
    // offset; when none matches, the media offset itself bounds the atoms copied before it.
    OutputFile out(target);
    const AtomWalk top = TopLevelAtoms(source);
    uint64_t mediaHeader = check.mediaOffset;
    for (const AtomHeader& a : top.atoms) {
        if (a.type == FourCc("mdat") && a.PayloadOffset() == check.mediaOffset) {
            mediaHeader = a.offset;
        }
    }
    CopyAtomsBefore(top, mediaHeader, out, layout, source.Descriptor());
    // Only bytes up to the end of the last recognised item are kept; whatever follows is dropped.
    const uint64_t payload = walk.end - check.mediaOffset;
    out.Write(MediaHeader(payload));
    // Shift moves every sample offset from the damaged file to the copy. For example, a payload at
    // 40 in the damaged file and at 32 in the copy gives -8.
    const int64_t shift =
        static_cast<int64_t>(out.Position()) - static_cast<int64_t>(check.mediaOffset);
    // The progress callback counts the copied bytes twice, because copying both reads and writes
    // them. The walk's share, done, comes before it, and the sum is divided by total.
    if (!out.CopyFrom(
            source.Descriptor(), check.mediaOffset, payload,
            [&](uint64_t copied) { report((done + 2.0 * static_cast<double>(copied)) / total); },
            options.cancel)) {
        return false;
    }
    // The index is written last because only then is the media data's place in the copy known.
    out.Write(BuildIndex(layout, walk, timings, shift));
    out.Commit();
    return true;
}

} // namespace

// Tries the numbered names in order and returns the first one that does not exist yet.
fs::path RepairedFileName(const fs::path& damaged) {
    fs::path name = CopyName(damaged, 1);
    for (int n = 2; fs::exists(name) && n < kMaxCopyNumber; ++n) {
        name = CopyName(damaged, n);
    }
    return name;
}

// Walks the copy names in order and stops at the first missing one. The last candidate that
// matches is returned, so a gap in the numbering hides any copies after it.
std::optional<fs::path> ExistingRepairedCopy(const fs::path& damaged) {
    std::optional<fs::path> latest;
    try {
        const InterruptionCheck original = CheckInterrupted(damaged);
        // With no media data in the damaged file there is nothing to compare.
        if (original.mediaBytes == 0) {
            return std::nullopt;
        }
        const std::vector<uint8_t> start = MediaStart(damaged, original);
        for (int n = 1; n < kMaxCopyNumber; ++n) {
            const fs::path name = CopyName(damaged, n);
            std::error_code ec;
            if (!fs::exists(name, ec)) {
                break;
            }
            const InterruptionCheck copy = CheckInterrupted(name);
            // The candidate must be healthy, and its media start must equal the damaged file's
            // start cut to the candidate's media length. For example, a 1000-byte copy is compared
            // with the damaged file's first 1000 bytes.
            if (copy.state == InterruptedState::Healthy && copy.mediaBytes > 0 &&
                MediaStart(name, copy) ==
                    std::vector<uint8_t>(start.begin(),
                                         start.begin() + static_cast<long>(std::min<uint64_t>(
                                                             start.size(), copy.mediaBytes)))) {
                latest = name;
            }
        }
    } catch (const std::exception&) {
        // an unreadable file is nobody's copy
    }
    return latest;
}

// Every early return goes through fail, which returns the outcome filled so far together with the
// failure code and sentence.
RepairOutcome RepairRecording(const fs::path& damaged, const RepairOptions& options) {
    RepairOutcome outcome;
    const auto report = [&](double f) {
        if (options.progress) {
            options.progress(std::clamp(f, 0.0, 1.0));
        }
    };
    const auto fail = [&](RepairFailure failure, std::string why) {
        outcome.failure = failure;
        outcome.cancelled = failure == RepairFailure::Cancelled;
        outcome.error = std::move(why);
        return outcome;
    };
    const InterruptionCheck check = CheckInterrupted(damaged);
    // Any state other than Interrupted ends the repair here; a healthy file or one without media
    // data gets "nothing to repair" added to its message.
    if (check.state != InterruptedState::Interrupted) {
        return fail(FailureOf(check.state),
                    damaged.filename().string() + " " + check.message +
                        (check.state == InterruptedState::Healthy ||
                                 check.state == InterruptedState::NoMediaData
                             ? ": nothing to repair"
                             : ""));
    }
    // Unless a new copy is asked for, an earlier copy found beside the file ends the repair, and
    // that copy is reported as the output.
    if (!options.again) {
        if (auto copy = ExistingRepairedCopy(damaged)) {
            outcome.output = std::move(*copy);
            return fail(RepairFailure::AlreadyRepaired, damaged.filename().string() +
                                                            " was repaired before, as " +
                                                            outcome.output.filename().string());
        }
    }
    report(0);
    if (options.reference.empty()) {
        const auto found = FindReference(damaged, options.cancel);
        // Cancellation is checked before the result, so an empty result from a cancelled search is
        // not reported as having no reference.
        if (options.cancel && options.cancel->load()) {
            return fail(RepairFailure::Cancelled, "cancelled");
        }
        if (!found) {
            return fail(RepairFailure::NoReference,
                        "no healthy recording of the same camera was found beside " +
                            damaged.filename().string() + " to serve as a reference");
        }
        outcome.reference = *found;
    } else {
        outcome.reference = options.reference;
    }
    std::optional<RecordingLayout> layout;
    try {
        // A reference whose layout cannot be read fails as unusable rather than unreadable.
        layout = ReadRecordingLayout(outcome.reference);
    } catch (const std::exception& e) {
        return fail(RepairFailure::ReferenceUnusable, e.what());
    }
    // Errors from reading the damaged file anywhere below end as Unreadable. Write errors are
    // caught inside and end as WriteFailed.
    try {
        FileSource source(damaged);
        // A trial match over the start of the media data rejects an unsuitable reference before
        // the full walk begins.
        if (ReferenceVerdict v = MatchLayout(source, check, *layout);
            v.failure != RepairFailure::None) {
            return fail(v.failure, outcome.reference.filename().string() + " cannot repair " +
                                       damaged.filename().string() + ": " + v.why);
        }

        // Walking reads headers only; copying reads and writes every byte.
        const double total = static_cast<double>(check.mediaBytes) * 3;
        WalkControl control;
        control.cancel = options.cancel;
        // Tells the walker whether the media data ends whole; only then may a final PCM chunk take
        // all the bytes that remain.
        control.endsWhole = check.mediaWhole;
        // Offsets are counted from the media start and divided by three times the media size, so
        // the walk reports 0 to one third.
        control.progress = [&](uint64_t offset) {
            report(static_cast<double>(offset - check.mediaOffset) / total);
        };
        const WalkResult walk = WalkSamples(source, check.mediaOffset,
                                            check.mediaOffset + check.mediaBytes, *layout, control);
        if (walk.cancelled) {
            return fail(RepairFailure::Cancelled, "cancelled");
        }
        // The walk's pictures must agree with the reference on how long a picture lasts.
        if (const RateVerdict rate = CheckPictureRate(*layout, walk); rate.disagrees) {
            return fail(RepairFailure::ReferenceOtherRate,
                        outcome.reference.filename().string() + " cannot repair " +
                            damaged.filename().string() + ": " + RateMismatchText(rate));
        }
        const std::vector<TrackTiming> timings = TimeTracks(*layout, walk);
        // Video tracks add to the picture count and all other tracks add to the sound count. The
        // duration reported is that of the longest track.
        for (size_t i = 0; i < layout->tracks.size(); ++i) {
            const bool video = layout->tracks[i].handler == FourCc("vide");
            (video ? outcome.pictures : outcome.soundSamples) += walk.tracks[i].sampleCount;
            outcome.picturesWithoutReference += walk.tracks[i].picturesWithoutReference;
            outcome.seconds =
                std::max(outcome.seconds, TimingSeconds(layout->tracks[i], timings[i]));
        }
        // A walk that found no pictures gives nothing to index, so no copy is written.
        if (outcome.pictures == 0) {
            return fail(RepairFailure::NoPictures,
                        "no picture could be recognised in " + damaged.filename().string());
        }
        for (const DamagedStretch& d : walk.damaged) {
            outcome.damaged.push_back({d.offset, d.bytes});
        }
        // The kept bytes are the same payload that WriteCopy copies; the rest of the media data is
        // counted as dropped.
        outcome.mediaBytesKept = walk.end - check.mediaOffset;
        outcome.mediaBytesDropped = check.mediaBytes - outcome.mediaBytesKept;
        outcome.telemetryBlocks = walk.telemetryBlocks;
        // Telemetry counts as lost only when none was found among the media data and the reference
        // keeps its telemetry only after the media.
        outcome.telemetryLostWithIndex =
            walk.telemetryBlocks == 0 && TelemetryOnlyAfterMedia(outcome.reference);

        const fs::path target = RepairedFileName(damaged);
        try {
            // One media size is passed as done: the walk's third of total is already reported.
            if (!WriteCopy(source, check, *layout, walk, timings, target, options, report,
                           static_cast<double>(check.mediaBytes), total)) {
                return fail(RepairFailure::Cancelled, "cancelled");
            }
        } catch (const std::exception& e) {
            return fail(RepairFailure::WriteFailed, "the repaired copy " +
                                                        target.filename().string() +
                                                        " could not be written: " + e.what());
        }
        outcome.output = target;
        outcome.repaired = true;
        report(1);
    } catch (const std::exception& e) {
        return fail(RepairFailure::Unreadable, e.what());
    }
    return outcome;
}

} // namespace tavolix::repair
