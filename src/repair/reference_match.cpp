/*
 * Decides whether a healthy recording can serve as the layout for repairing an interrupted one,
 * and searches nearby folders for one that does. MatchLayout walks the first stretch of the
 * damaged media data with the candidate's layout, then refuses on the first of these: brand
 * mismatch, too few recognised bytes, a video track without a decodable first key picture, missing
 * sound, or a disagreeing picture rate. CheckReference tests a single chosen file and turns any
 * exception into ReferenceUnusable. FindReference tries the ordered candidates, skipping layouts
 * already rejected, and returns the first that matches.
 */
#include "repair/reference_match.h"

#include "player/av_ptr.h"
#include "repair/sample_walker.h"
#include "telemetry/mov_atoms.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <tuple>

namespace tavolix::repair {

namespace fs = std::filesystem;

namespace {

// How much of the damaged media data a reference must recognise to be taken.
constexpr uint64_t kTrialBytes = 8 << 20;
// At most this many healthy candidates of the right brand are read; files passed over before
// reading do not count.
constexpr size_t kMaxCandidates = 32;
// Damage is rare: a trial that passes over more stretches than this is
// walking with the wrong layout.
constexpr size_t kMaxTrialStretches = 4;

// Lowercases byte by byte, so ".MOV" and ".mov" compare equal.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool IsMovOrMp4(const fs::path& p) {
    const std::string ext = Lower(p.extension().string());
    return ext == ".mov" || ext == ".mp4";
}

// The first key picture of the walk decodes with the reference's decoder
// set-up to a picture of the reference's size.
bool FirstPictureDecodes(ByteSource& source, const TrackLayout& track, const WalkedTrack& walked) {
    // keySamples holds 1-based sample numbers, hence the - 1 below; without a key picture there is
    // nothing to decode.
    if (walked.keySamples.empty()) {
        return false;
    }
    const AVCodec* decoder = avcodec_find_decoder(static_cast<AVCodecID>(track.codecId));
    if (!decoder) {
        return true; // nothing to check it with
    }
    av::CodecPtr codec = av::makeCodecContext(decoder);
    av::PacketPtr packet = av::makePacket();
    av::FramePtr frame = av::makeFrame();
    // FFmpeg requires extradata followed by AV_INPUT_BUFFER_PADDING_SIZE zeroed bytes, which
    // av_mallocz provides.
    codec->extradata =
        static_cast<uint8_t*>(av_mallocz(track.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!codec->extradata) {
        throw std::bad_alloc();
    }
    std::copy(track.extradata.begin(), track.extradata.end(), codec->extradata);
    codec->extradata_size = static_cast<int>(track.extradata.size());
    // Strict error recognition makes the decoder fail on bitstream errors instead of concealing
    // them, so a picture from another encoder setting is refused rather than decoded into garbage.
    codec->err_recognition = AV_EF_EXPLODE | AV_EF_CRCCHECK | AV_EF_BITSTREAM;
    codec->thread_count = 1;
    codec->log_level_offset = AV_LOG_TRACE; // a misfit reference is reported once, by the caller
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) {
        return false;
    }
    const size_t index = walked.keySamples.front() - 1;
    const uint32_t size = walked.sampleSizes[index];
    if (av_new_packet(packet.get(), static_cast<int>(size)) < 0) {
        throw std::bad_alloc();
    }
    // A short read of the sample means the picture cannot be checked and the reference is refused.
    if (source.Read(walked.sampleOffsets[index], packet->data, size) != size) {
        return false;
    }
    packet->flags |= AV_PKT_FLAG_KEY;
    // The null packet flushes the decoder, so one that holds pictures back still yields this
    // single picture on the next receive.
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

// Collects the damaged file's own folder first, then the files of its sibling folders one level
// deep, each group ordered separately; the damaged file itself is excluded. An error while listing
// a folder ends that folder's listing without failing.
std::vector<fs::path> Candidates(const fs::path& damaged) {
    std::vector<fs::path> near;
    std::vector<fs::path> far;
    std::error_code ec;
    // A bare file name has an empty parent, so the current folder stands in.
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
    // with the same settings. Each file's time is read once: a camera may
    // still be writing, and an order whose keys change while it sorts is no
    // order at all.
    std::error_code timeError;
    const auto when = fs::last_write_time(damaged, timeError);
    const std::string ext = Lower(damaged.extension().string());
    const auto inOrder = [&](std::vector<fs::path>& paths) {
        struct Keyed {
            bool otherExtension;
            fs::file_time_type::duration apart;
            fs::path path;
        };
        std::vector<Keyed> keyed;
        keyed.reserve(paths.size());
        for (fs::path& p : paths) {
            std::error_code e;
            const auto time = fs::last_write_time(p, e);
            keyed.push_back(
                {Lower(p.extension().string()) != ext,
                 e ? fs::file_time_type::duration::max() : std::chrono::abs(time - when),
                 std::move(p)});
        }
        std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
            return std::tie(a.otherExtension, a.apart, a.path) <
                   std::tie(b.otherExtension, b.apart, b.path);
        });
        paths.clear();
        for (Keyed& k : keyed) {
            paths.push_back(std::move(k.path));
        }
    };
    inOrder(near);
    inOrder(far);
    // Sibling folders' files always come after every file of the damaged file's own folder.
    near.insert(near.end(), far.begin(), far.end());
    return near;
}

ReferenceVerdict Refuse(RepairFailure failure, std::string why) {
    return {failure, std::move(why)};
}

} // namespace

// Prints both rates with two decimals; snprintf cuts the text at the buffer's size.
std::string RateMismatchText(const RateVerdict& rate) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "its pictures are shown %.2f times a second, the damaged recording's %.2f",
                  rate.referenceRate, rate.recordingRate);
    return text;
}

ReferenceVerdict MatchLayout(ByteSource& source, const InterruptionCheck& check,
                             const RecordingLayout& layout) {
    // Brands are compared only when both are known, i.e. non-zero.
    if (check.majorBrand != 0 && layout.majorBrand != 0 && check.majorBrand != layout.majorBrand) {
        return Refuse(RepairFailure::ReferenceOtherType,
                      "the reference is a " + FourCcText(layout.majorBrand) +
                          " file, the damaged one a " + FourCcText(check.majorBrand) + " file");
    }
    // The trial covers the first 8 MiB of media data, or all of it when shorter; the walk is given
    // the whole media data, but stopAfter halts it at the trial's end.
    const uint64_t trialBytes = std::min(check.mediaBytes, kTrialBytes);
    WalkControl control;
    control.stopAfter = check.mediaOffset + trialBytes;
    const WalkResult walk = WalkSamples(source, check.mediaOffset,
                                        check.mediaOffset + check.mediaBytes, layout, control);
    // Most of the trial's bytes are recognised, in few stretches.
    if (walk.recognisedBytes * 2 < trialBytes || walk.damaged.size() > kMaxTrialStretches) {
        // Refused when under half of the trial is recognised or it passes over more than
        // kMaxTrialStretches damaged stretches: of an 8 MiB trial, at least 4194304 bytes must be
        // recognised.
        return Refuse(RepairFailure::ReferenceOtherTracks,
                      "the reference's tracks do not match the damaged media data (" +
                          std::to_string(walk.recognisedBytes) + " of its first " +
                          std::to_string(trialBytes) + " bytes recognised)");
    }
    // Summed over all video tracks, to decide below whether the sound check applies.
    uint64_t pictures = 0;
    for (size_t i = 0; i < layout.tracks.size(); ++i) {
        if (layout.tracks[i].handler == FourCc("vide")) {
            const WalkedTrack& video = walk.tracks[i];
            pictures += video.sampleCount;
            if (video.keySamples.empty()) {
                return Refuse(RepairFailure::ReferenceOtherTracks,
                              "no picture of the reference's video format was found in the "
                              "damaged media data");
            }
            if (!FirstPictureDecodes(source, layout.tracks[i], video)) {
                return Refuse(RepairFailure::ReferenceOtherPictures,
                              "the first picture does not decode with the reference's video "
                              "set-up (another picture size or encoder setting)");
            }
        }
    }
    // A second of pictures without any sound: the sound is of another kind.
    for (size_t i = 0; i < layout.tracks.size() && pictures > 60; ++i) {
        // The check runs only when more than 60 pictures were walked; with fewer, an empty sound
        // track passes.
        if (layout.tracks[i].handler == FourCc("soun") && walk.tracks[i].sampleCount == 0) {
            return Refuse(RepairFailure::ReferenceOtherTracks,
                          "no sound of the reference's format was found in the damaged media "
                          "data");
        }
    }
    // The rate comes last, so it is judged only on a walk that already matched the tracks and
    // decoded pictures.
    if (const RateVerdict rate = CheckPictureRate(layout, walk); rate.disagrees) {
        return Refuse(RepairFailure::ReferenceOtherRate, RateMismatchText(rate));
    }
    return {};
}

ReferenceVerdict CheckReference(const fs::path& damaged, const fs::path& reference) {
    try {
        // Only an interrupted recording is repaired; any other state is reported as NotDamaged
        // with the check's message after the file name.
        const InterruptionCheck check = CheckInterrupted(damaged);
        if (check.state != InterruptedState::Interrupted) {
            return Refuse(RepairFailure::NotDamaged,
                          damaged.filename().string() + " " + check.message);
        }
        const RecordingLayout layout = ReadRecordingLayout(reference);
        FileSource source(damaged);
        return MatchLayout(source, check, layout);
    } catch (const std::exception& e) {
        // Any exception becomes ReferenceUnusable carrying its message, which from
        // ReadRecordingLayout already names the reference.
        return Refuse(RepairFailure::ReferenceUnusable, e.what());
    }
}

std::optional<fs::path> FindReference(const fs::path& damaged, const std::atomic<bool>* cancel) {
    // Nothing is searched for a recording that is not interrupted.
    const InterruptionCheck check = CheckInterrupted(damaged);
    if (check.state != InterruptedState::Interrupted) {
        return std::nullopt;
    }
    size_t tried = 0;
    std::vector<RecordingLayout>
        rejected; // a card holds many files of one layout: each is tried once
    for (const fs::path& candidate : Candidates(damaged)) {
        // Cancellation is polled only between candidates; a trial already running finishes first.
        if ((cancel && cancel->load()) || tried >= kMaxCandidates) {
            break;
        }
        const InterruptionCheck other = CheckInterrupted(candidate);
        // Only healthy candidates are read, and only of the damaged file's brand when that brand
        // is known.
        if (other.state != InterruptedState::Healthy ||
            (check.majorBrand != 0 && other.majorBrand != check.majorBrand)) {
            continue;
        }
        ++tried;
        try {
            RecordingLayout layout = ReadRecordingLayout(candidate);
            // LayoutDifference ignores chunk statistics and edit lists, so a candidate equal to a
            // rejected layout in brand, codecs, set-up and durations is skipped without a trial
            // walk.
            if (std::any_of(rejected.begin(), rejected.end(), [&](const RecordingLayout& r) {
                    return LayoutDifference(r, layout).empty();
                })) {
                continue;
            }
            // The damaged file is opened afresh for each trial.
            FileSource source(damaged);
            if (MatchLayout(source, check, layout).failure == RepairFailure::None) {
                return candidate;
            }
            rejected.push_back(std::move(layout));
        } catch (const std::exception&) {
            // not usable: the next one
        }
    }
    return std::nullopt;
}

} // namespace tavolix::repair
