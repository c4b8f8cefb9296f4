#include "repair/repair.h"

#include "player/av_ptr.h"
#include "repair/byte_source.h"
#include "repair/index_writer.h"
#include "repair/output_file.h"
#include "repair/recording_layout.h"
#include "repair/sample_walker.h"
#include "telemetry/mov_atoms.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>
#include <system_error>

namespace tavolix::repair {

namespace fs = std::filesystem;

namespace {

// How much of the damaged media data a reference must recognise to be taken.
constexpr uint64_t kTrialBytes = 8 << 20;
constexpr size_t kMaxCandidates = 32;

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool IsMovOrMp4(const fs::path& p) {
    const std::string ext = Lower(p.extension().string());
    return ext == ".mov" || ext == ".mp4";
}

// The first picture of the walk decodes with the reference's decoder set-up
// to a picture of the reference's size.
bool FirstPictureDecodes(ByteSource& source, const TrackLayout& track, const WalkedTrack& walked) {
    if (walked.sampleSizes.empty() || walked.chunks.empty()) {
        return false;
    }
    const AVCodec* decoder = avcodec_find_decoder(static_cast<AVCodecID>(track.codecId));
    if (!decoder) {
        return true; // nothing to check it with
    }
    av::CodecPtr codec = av::makeCodecContext(decoder);
    av::PacketPtr packet = av::makePacket();
    av::FramePtr frame = av::makeFrame();
    if (!codec || !packet || !frame) {
        throw std::bad_alloc();
    }
    codec->extradata =
        static_cast<uint8_t*>(av_mallocz(track.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!codec->extradata) {
        throw std::bad_alloc();
    }
    std::copy(track.extradata.begin(), track.extradata.end(), codec->extradata);
    codec->extradata_size = static_cast<int>(track.extradata.size());
    codec->err_recognition = AV_EF_EXPLODE | AV_EF_CRCCHECK | AV_EF_BITSTREAM;
    codec->thread_count = 1;
    codec->log_level_offset = AV_LOG_TRACE; // a misfit reference is reported once, by the caller
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) {
        return false;
    }
    const uint32_t size = walked.sampleSizes.front();
    if (av_new_packet(packet.get(), static_cast<int>(size)) < 0) {
        throw std::bad_alloc();
    }
    if (source.Read(walked.chunks.front().offset, packet->data, size) != size) {
        return false;
    }
    packet->flags |= AV_PKT_FLAG_KEY;
    if (avcodec_send_packet(codec.get(), packet.get()) < 0 ||
        avcodec_send_packet(codec.get(), nullptr) < 0) {
        return false;
    }
    if (avcodec_receive_frame(codec.get(), frame.get()) < 0) {
        return false;
    }
    return frame->width == track.width && frame->height == track.height &&
           frame->decode_error_flags == 0 && !(frame->flags & AV_FRAME_FLAG_CORRUPT);
}

// Why layout cannot repair the media data of check, or nothing.
std::string Mismatch(ByteSource& source, const InterruptionCheck& check,
                     const RecordingLayout& layout) {
    if (check.majorBrand != 0 && layout.majorBrand != 0 && check.majorBrand != layout.majorBrand) {
        return "the reference is a " + FourCcText(layout.majorBrand) + " file, the damaged one a " +
               FourCcText(check.majorBrand) + " file";
    }
    const uint64_t trialBytes = std::min(check.mediaBytes, kTrialBytes);
    const uint64_t trialEnd = check.mediaOffset + trialBytes;
    WalkControl control;
    control.stopAfter = trialEnd;
    const WalkResult walk = WalkSamples(source, check.mediaOffset,
                                        check.mediaOffset + check.mediaBytes, layout, control);
    const uint64_t slack = std::max<uint64_t>(trialBytes / 10, 4096);
    if (!walk.stopReason.empty() && walk.end + slack < trialEnd) {
        return "the reference's tracks do not match the damaged media data (" +
               std::to_string(walk.end - check.mediaOffset) + " of its first " +
               std::to_string(trialBytes) + " bytes recognised)";
    }
    for (size_t i = 0; i < layout.tracks.size(); ++i) {
        if (layout.tracks[i].handler != FourCc("vide")) {
            continue;
        }
        const WalkedTrack& video = walk.tracks[i];
        if (video.sampleCount == 0 || video.keySamples.empty() || video.keySamples.front() != 1) {
            return "no picture of the reference's video format starts the damaged media data";
        }
        if (!FirstPictureDecodes(source, layout.tracks[i], video)) {
            return "the first picture does not decode with the reference's video set-up "
                   "(another picture size or encoder setting)";
        }
    }
    return {};
}

std::vector<fs::path> Candidates(const fs::path& damaged) {
    std::vector<fs::path> near;
    std::vector<fs::path> far;
    std::error_code ec;
    const fs::path folder = damaged.parent_path().empty() ? fs::path(".") : damaged.parent_path();
    const auto addFolder = [&](const fs::path& dir, std::vector<fs::path>& into) {
        std::error_code e;
        for (fs::directory_iterator it(dir, e), end; !e && it != end; it.increment(e)) {
            std::error_code typeError;
            if (it->is_regular_file(typeError) && IsMovOrMp4(it->path()) &&
                !fs::equivalent(it->path(), damaged, typeError)) {
                into.push_back(it->path());
            }
        }
    };
    addFolder(folder, near);
    const fs::path parent = fs::absolute(folder, ec).parent_path();
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        if (it->is_directory(e) && !fs::equivalent(it->path(), folder, e)) {
            addFolder(it->path(), far);
        }
    }
    // Same extension first, then the nearest in time: the same camera, most likely
    // with the same settings.
    std::error_code timeError;
    const auto when = fs::last_write_time(damaged, timeError);
    const std::string ext = Lower(damaged.extension().string());
    const auto closer = [&](const fs::path& a, const fs::path& b) {
        const bool sameA = Lower(a.extension().string()) == ext;
        const bool sameB = Lower(b.extension().string()) == ext;
        if (sameA != sameB) {
            return sameA;
        }
        std::error_code e;
        const auto da = std::chrono::abs(fs::last_write_time(a, e) - when);
        const auto db = std::chrono::abs(fs::last_write_time(b, e) - when);
        return da != db ? da < db : a < b;
    };
    std::sort(near.begin(), near.end(), closer);
    std::sort(far.begin(), far.end(), closer);
    near.insert(near.end(), far.begin(), far.end());
    return near;
}

// The atoms before the media data (the file type, camera atoms), as the
// damaged file holds them; the reference's file type when it has none.
void CopyAtomsBefore(const AtomWalk& top, uint64_t mediaHeader, OutputFile& out,
                     const RecordingLayout& layout, int sourceFd) {
    bool ftyp = false;
    for (const AtomHeader& a : top.atoms) {
        if (a.offset >= mediaHeader) {
            break;
        }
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

} // namespace

fs::path RepairedFileName(const fs::path& damaged) {
    const std::string stem = damaged.stem().string();
    const std::string ext = damaged.extension().string();
    fs::path name = damaged.parent_path() / (stem + "_repaired" + ext);
    for (int n = 2; fs::exists(name) && n < 1000; ++n) {
        name = damaged.parent_path() / (stem + "_repaired_" + std::to_string(n) + ext);
    }
    return name;
}

std::optional<fs::path> ExistingRepairedCopy(const fs::path& damaged) {
    const fs::path name = damaged.parent_path() /
                          (damaged.stem().string() + "_repaired" + damaged.extension().string());
    std::error_code ec;
    if (fs::is_regular_file(name, ec)) {
        return name;
    }
    return std::nullopt;
}

std::string ReferenceMismatch(const fs::path& damaged, const fs::path& reference) {
    try {
        const InterruptionCheck check = CheckInterrupted(damaged);
        if (check.state != InterruptedState::Interrupted) {
            return damaged.filename().string() + " " + check.message;
        }
        const RecordingLayout layout = ReadRecordingLayout(reference);
        FileSource source(damaged);
        return Mismatch(source, check, layout);
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::optional<fs::path> FindReference(const fs::path& damaged, const std::atomic<bool>* cancel) {
    const InterruptionCheck check = CheckInterrupted(damaged);
    if (check.state != InterruptedState::Interrupted) {
        return std::nullopt;
    }
    size_t tried = 0;
    std::vector<RecordingLayout>
        rejected; // a card holds many files of one layout: each is tried once
    for (const fs::path& candidate : Candidates(damaged)) {
        if ((cancel && cancel->load()) || tried >= kMaxCandidates) {
            break;
        }
        const InterruptionCheck other = CheckInterrupted(candidate);
        if (other.state != InterruptedState::Healthy ||
            (check.majorBrand != 0 && other.majorBrand != check.majorBrand)) {
            continue;
        }
        ++tried;
        try {
            RecordingLayout layout = ReadRecordingLayout(candidate);
            if (std::any_of(rejected.begin(), rejected.end(), [&](const RecordingLayout& r) {
                    return LayoutDifference(r, layout).empty();
                })) {
                continue;
            }
            FileSource source(damaged);
            if (Mismatch(source, check, layout).empty()) {
                return candidate;
            }
            rejected.push_back(std::move(layout));
        } catch (const std::exception&) {
            // not usable: the next one
        }
    }
    return std::nullopt;
}

RepairOutcome RepairRecording(const fs::path& damaged, const RepairOptions& options) {
    RepairOutcome outcome;
    const auto report = [&](double f) {
        if (options.progress) {
            options.progress(std::clamp(f, 0.0, 1.0));
        }
    };
    try {
        const InterruptionCheck check = CheckInterrupted(damaged);
        if (check.state != InterruptedState::Interrupted) {
            outcome.error =
                damaged.filename().string() + " " + check.message + ": nothing to repair";
            return outcome;
        }
        report(0);
        if (options.reference.empty()) {
            const auto found = FindReference(damaged, options.cancel);
            if (!found) {
                outcome.cancelled = options.cancel && options.cancel->load();
                outcome.error = outcome.cancelled
                                    ? "cancelled"
                                    : "no healthy recording of the same camera was found beside " +
                                          damaged.filename().string() + " to serve as a reference";
                return outcome;
            }
            outcome.reference = *found;
        } else {
            outcome.reference = options.reference;
        }
        const RecordingLayout layout = ReadRecordingLayout(outcome.reference);
        FileSource source(damaged);
        if (const std::string why = Mismatch(source, check, layout); !why.empty()) {
            outcome.error = outcome.reference.filename().string() + " cannot repair " +
                            damaged.filename().string() + ": " + why;
            return outcome;
        }

        // Walking reads headers only; copying reads and writes every byte.
        const double total = static_cast<double>(check.mediaBytes) * 3;
        WalkControl control;
        control.cancel = options.cancel;
        control.progress = [&](uint64_t offset) {
            report(static_cast<double>(offset - check.mediaOffset) / total);
        };
        const WalkResult walk = WalkSamples(source, check.mediaOffset,
                                            check.mediaOffset + check.mediaBytes, layout, control);
        if (walk.cancelled) {
            outcome.cancelled = true;
            outcome.error = "cancelled";
            return outcome;
        }
        for (size_t i = 0; i < layout.tracks.size(); ++i) {
            const bool video = layout.tracks[i].handler == FourCc("vide");
            (video ? outcome.pictures : outcome.soundSamples) += walk.tracks[i].sampleCount;
            outcome.seconds =
                std::max(outcome.seconds, TrackSeconds(layout.tracks[i], walk.tracks[i]));
        }
        if (outcome.pictures == 0) {
            outcome.error = "no picture could be recognised in " + damaged.filename().string();
            return outcome;
        }
        outcome.mediaBytesKept = walk.end - check.mediaOffset;
        outcome.mediaBytesDropped = check.mediaBytes - outcome.mediaBytesKept;

        const fs::path target = RepairedFileName(damaged);
        OutputFile out(target);
        const AtomWalk top = TopLevelAtoms(source);
        uint64_t mediaHeader = check.mediaOffset;
        for (const AtomHeader& a : top.atoms) {
            if (a.type == FourCc("mdat") && a.PayloadOffset() == check.mediaOffset) {
                mediaHeader = a.offset;
            }
        }
        CopyAtomsBefore(top, mediaHeader, out, layout, source.Descriptor());
        const uint64_t payload = outcome.mediaBytesKept;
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
        out.Write(header);
        const int64_t shift =
            static_cast<int64_t>(out.Position()) - static_cast<int64_t>(check.mediaOffset);
        const double walked = static_cast<double>(check.mediaBytes);
        if (!out.CopyFrom(
                source.Descriptor(), check.mediaOffset, payload,
                [&](uint64_t copied) {
                    report((walked + 2.0 * static_cast<double>(copied)) / total);
                },
                options.cancel)) {
            outcome.cancelled = true;
            outcome.error = "cancelled";
            return outcome;
        }
        out.Write(BuildIndex(layout, walk, shift));
        out.Commit();
        outcome.output = target;
        outcome.repaired = true;
        report(1);
    } catch (const std::exception& e) {
        outcome.error = e.what();
    }
    return outcome;
}

} // namespace tavolix::repair
