#include "repair/sample_walker.h"

#include "repair/aac_frames.h"
#include "repair/access_units.h"
#include "telemetry/mov_atoms.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace tavolix::repair {

namespace {

constexpr uint64_t kProgressStep = 4 << 20;
// Cameras write small free atoms (telemetry, padding) between chunks.
constexpr uint32_t kMaxInlineAtom = 1 << 20;

struct Match {
    uint64_t size = 0;
    uint64_t samples = 0;
    bool key = false;
};

class Walker {
public:
    Walker(ByteSource& source, uint64_t end, const RecordingLayout& layout)
        : layout_(layout), reader_(source), end_(std::min(end, source.Size())) {
        result_.tracks.resize(layout.tracks.size());
        for (const TrackLayout& t : layout.tracks) {
            NalSyntax syntax;
            syntax.format = t.format;
            syntax.lengthSize = std::clamp(t.nalLengthSize, 1, 4);
            // Generous against a busier scene than the reference's, tight
            // enough that sound bytes rarely pass for a length.
            syntax.maxNalBytes = std::max<uint64_t>(uint64_t(t.maxSampleBytes) * 4, 1 << 20);
            syntax_.push_back(syntax);
            aac_.push_back(t.format == SampleFormat::Aac ? std::make_unique<AacFrameProbe>(t)
                                                         : nullptr);
        }
        for (size_t i = 0; i < layout.tracks.size(); ++i) {
            if (layout.tracks[i].handler == FourCc("vide")) {
                order_.insert(order_.begin() + static_cast<long>(videoTracks_++), i);
            } else {
                order_.push_back(i);
            }
        }
    }

    WalkResult Run(uint64_t begin, const WalkControl& control) {
        uint64_t pos = begin;
        uint64_t nextProgress = pos + kProgressStep;
        while (pos < end_) {
            if (pos >= control.stopAfter) {
                break;
            }
            if (pos >= nextProgress) {
                nextProgress = pos + kProgressStep;
                if (control.cancel && control.cancel->load(std::memory_order_relaxed)) {
                    result_.cancelled = true;
                    break;
                }
                if (control.progress) {
                    control.progress(pos);
                }
            }
            if (Zeros(pos)) {
                result_.stopReason = "the data ends in zeros";
                break;
            }
            if (const uint64_t skip = InlineAtom(pos)) {
                pos += skip;
                lastTrack_ = kNone;
                continue;
            }
            std::optional<size_t> track;
            Match m;
            for (size_t t : order_) {
                m = MatchSample(t, pos);
                if (m.size) {
                    track = t;
                    break;
                }
            }
            if (!track) {
                result_.stopReason = "unrecognised bytes";
                break;
            }
            Append(*track, pos, m);
            pos += m.size;
        }
        result_.end = pos;
        return std::move(result_);
    }

private:
    static constexpr size_t kNone = SIZE_MAX;

    bool Zeros(uint64_t pos) {
        const auto b = reader_.Peek(pos, static_cast<size_t>(std::min<uint64_t>(16, end_ - pos)));
        return !b.empty() && std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0; });
    }

    uint64_t InlineAtom(uint64_t pos) {
        const auto b = reader_.Peek(pos, 8);
        if (b.size() < 8 || end_ - pos < 8) {
            return 0;
        }
        const uint32_t size = Be32(b.data());
        const uint32_t type = Be32(b.data() + 4);
        if ((type == FourCc("free") || type == FourCc("skip")) && size >= 8 &&
            size <= kMaxInlineAtom && size <= end_ - pos) {
            return size;
        }
        return 0;
    }

    Match MatchSample(size_t t, uint64_t pos) {
        const TrackLayout& track = layout_.tracks[t];
        switch (track.format) {
        case SampleFormat::H264:
        case SampleFormat::H265: {
            const AccessUnit au = MatchAccessUnit(reader_, pos, end_, syntax_[t]);
            return {au.size, au.size ? 1u : 0u, au.key};
        }
        case SampleFormat::Aac: {
            if (!ChunkHasRoom(t)) {
                return {};
            }
            const size_t want =
                static_cast<size_t>(std::min<uint64_t>(aac_[t]->MaxFrameBytes(), end_ - pos));
            const size_t size = aac_[t]->FrameSize(reader_.Peek(pos, want));
            return {size, size ? 1u : 0u, false};
        }
        case SampleFormat::Pcm:
            return MatchPcm(t, pos);
        }
        return {};
    }

    // A chunk much longer than the reference's longest is no longer this track.
    bool ChunkHasRoom(size_t t) const {
        const uint32_t most = std::max<uint32_t>(layout_.tracks[t].maxSamplesPerChunk, 1) * 2 + 8;
        return lastTrack_ != t || result_.tracks[t].chunks.back().samples < most;
    }

    // PCM bytes match anything: the run lasts until a picture starts, in steps
    // of the reference's chunk unit, and no longer than its longest chunk.
    Match MatchPcm(size_t t, uint64_t pos) {
        const TrackLayout& track = layout_.tracks[t];
        if (lastTrack_ == t) {
            return {}; // two runs in a row: something else must come between
        }
        const uint64_t unit = std::max<uint64_t>(track.pcmChunkUnit, track.pcmFrameBytes);
        const uint64_t longest = std::max<uint64_t>(track.maxChunkBytes, unit) * 2;
        const uint64_t room = end_ - pos;
        // A camera writes chunks of one size: the reference's, when a picture follows it.
        const uint64_t typical = track.typicalChunkBytes;
        if (typical >= track.pcmFrameBytes && typical % track.pcmFrameBytes == 0 &&
            typical <= room && (typical == room || PictureStarts(pos + typical))) {
            return {typical, typical / track.pcmFrameBytes, false};
        }
        uint64_t size = 0;
        while (size < longest && room - size >= unit) {
            size += unit;
            if (PictureStarts(pos + size)) {
                break;
            }
        }
        if (size < longest && room - size < unit && !PictureStarts(pos + size)) {
            // the cut: keep the whole sample frames the file still holds
            size += (room - size) / track.pcmFrameBytes * track.pcmFrameBytes;
        }
        return {size, size / track.pcmFrameBytes, false};
    }

    bool PictureStarts(uint64_t pos) {
        for (size_t v = 0; v < videoTracks_; ++v) {
            const size_t t = order_[v];
            if (MatchAccessUnit(reader_, pos, end_, syntax_[t]).size) {
                return true;
            }
        }
        return false;
    }

    void Append(size_t t, uint64_t pos, const Match& m) {
        WalkedTrack& track = result_.tracks[t];
        if (lastTrack_ != t || track.chunks.empty()) {
            track.chunks.push_back({pos, 0});
        }
        track.chunks.back().samples += static_cast<uint32_t>(m.samples);
        if (layout_.tracks[t].format != SampleFormat::Pcm) {
            track.sampleSizes.push_back(static_cast<uint32_t>(m.size));
        }
        track.sampleCount += m.samples;
        if (m.key) {
            track.keySamples.push_back(static_cast<uint32_t>(track.sampleCount));
        }
        lastTrack_ = t;
    }

    const RecordingLayout& layout_;
    WindowedReader reader_;
    uint64_t end_;
    std::vector<NalSyntax> syntax_;
    std::vector<std::unique_ptr<AacFrameProbe>> aac_;
    std::vector<size_t> order_; // video tracks first: their units are the surest sign
    size_t videoTracks_ = 0;
    size_t lastTrack_ = kNone;
    WalkResult result_;
};

} // namespace

WalkResult WalkSamples(ByteSource& source, uint64_t begin, uint64_t end,
                       const RecordingLayout& layout, const WalkControl& control) {
    Walker walker(source, end, layout);
    return walker.Run(begin, control);
}

} // namespace tavolix::repair
