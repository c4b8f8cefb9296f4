#include "repair/sample_walker.h"

#include "repair/aac_frames.h"
#include "repair/access_units.h"
#include "telemetry/mov_atoms.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

namespace tavolix::repair {

namespace {

constexpr uint64_t kProgressStep = 4 << 20;
// Cameras write small atoms (telemetry, padding) between chunks.
constexpr uint32_t kMaxInlineAtom = 8 << 20;
// Bytes of zeros no sample but sound starts with.
constexpr size_t kZeroRun = 16;
// Items recognised one after another before a place after damage is trusted.
constexpr int kResyncItems = 3;
// Parameter sets are small.
constexpr uint64_t kMaxParameterSetBytes = 4096;
constexpr size_t kSliceHeadBytes = 64;

bool IsAtomTypeChar(unsigned char c) {
    return std::isalnum(c) || c == ' ';
}

// Atoms a camera writes among its samples, taken without looking further.
bool KnownInlineType(uint32_t type) {
    for (uint32_t t : {FourCc("free"), FourCc("skip"), FourCc("wide"), FourCc("gpsa"),
                       FourCc("gps0"), FourCc("gsea"), FourCc("gsen")}) {
        if (t == type) {
            return true;
        }
    }
    return false;
}

struct Item {
    uint64_t size = 0; // 0: nothing recognised
    size_t track = SIZE_MAX;
    uint64_t samples = 0;
    AccessUnit picture; // of a video track
    bool atom = false;
    bool telemetry = false;
};

class Walker {
public:
    Walker(ByteSource& source, uint64_t end, const RecordingLayout& layout)
        : layout_(layout), reader_(source), end_(std::min(end, source.Size())) {
        result_.tracks.resize(layout.tracks.size());
        for (size_t i = 0; i < layout.tracks.size(); ++i) {
            const TrackLayout& t = layout.tracks[i];
            NalSyntax syntax;
            syntax.format = t.format;
            syntax.lengthSize = std::clamp(t.nalLengthSize, 1, 4);
            // Generous against a busier scene than the reference's, tight
            // enough that sound bytes rarely pass for a length.
            syntax.maxNalBytes = std::max<uint64_t>(uint64_t(t.maxSampleBytes) * 4, 1 << 20);
            syntax_.push_back(syntax);
            aac_.push_back(t.format == SampleFormat::Aac ? std::make_unique<AacFrameProbe>(t)
                                                         : nullptr);
            const bool video = t.handler == FourCc("vide");
            sets_.push_back(std::make_unique<ParameterSets>(t.format));
            if (video) {
                sets_.back()->AddConfiguration(t.extradata);
                order_.insert(order_.begin() + static_cast<long>(videoTracks_++), i);
            } else {
                order_.push_back(i);
            }
            counters_.push_back(std::make_unique<PictureOrderCounter>(*sets_.back()));
            needKey_.push_back(video);
            lastEnd_.push_back(UINT64_MAX);
            if (t.format == SampleFormat::Aac) {
                soundChunk_ = std::max<uint64_t>(soundChunk_, uint64_t{t.maxChunkBytes} * 2);
            }
        }
    }

    WalkResult Run(uint64_t begin, const WalkControl& control) {
        uint64_t pos = begin;
        uint64_t nextProgress = pos + kProgressStep;
        const auto checkIn = [&](uint64_t at) {
            if (at < nextProgress) {
                return true;
            }
            nextProgress = at + kProgressStep;
            if (control.cancel && control.cancel->load(std::memory_order_relaxed)) {
                result_.cancelled = true;
                return false;
            }
            if (control.progress) {
                control.progress(at);
            }
            return true;
        };
        const uint64_t limit = std::min(end_, control.stopAfter);
        endsWhole_ = control.endsWhole;
        uint64_t walked = pos;
        while (pos < limit && checkIn(pos)) {
            const Item item = Match(pos, {lastTrack_, false, true});
            if (item.size) {
                Take(item, pos);
                pos += item.size;
                walked = pos;
                continue;
            }
            const std::optional<uint64_t> next = Resync(pos, limit, checkIn);
            if (result_.cancelled) {
                break;
            }
            if (!next) {
                break; // the cut, or zeros a camera set aside for more
            }
            // The damage may begin inside the item before it, whose bytes
            // still parsed: that item is left out with it.
            const uint64_t from = DropLastSample(pos);
            DamagedStretch stretch{from, *next - from, {}};
            for (const WalkedTrack& t : result_.tracks) {
                stretch.samplesBefore.push_back(t.sampleCount);
            }
            result_.damaged.push_back(std::move(stretch));
            for (size_t t = 0; t < layout_.tracks.size(); ++t) {
                needKey_[t] = layout_.tracks[t].handler == FourCc("vide");
                counters_[t]->Restart();
            }
            lastTrack_ = kNone;
            pos = *next;
        }
        result_.end = walked;
        for (size_t t = 0; t < layout_.tracks.size(); ++t) {
            result_.tracks[t].ownClock = sets_[t]->InBandClock();
        }
        return std::move(result_);
    }

private:
    static constexpr size_t kNone = SIZE_MAX;

    bool Zeros(uint64_t pos) {
        if (end_ - pos < kZeroRun) {
            return false;
        }
        const auto b = reader_.Peek(pos, kZeroRun);
        return !b.empty() && std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0; });
    }

    // The first byte from pos on that is not zero, or limit.
    uint64_t PastZeros(uint64_t pos, uint64_t limit) {
        while (pos < limit) {
            const auto b =
                reader_.Peek(pos, static_cast<size_t>(std::min<uint64_t>(4096, limit - pos)));
            if (b.empty()) {
                return limit;
            }
            const auto nonZero = std::find_if(b.begin(), b.end(), [](uint8_t x) { return x != 0; });
            if (nonZero != b.end()) {
                return pos + static_cast<uint64_t>(nonZero - b.begin());
            }
            pos += b.size();
        }
        return limit;
    }

    // What is known of the place an item is looked for at.
    struct Place {
        size_t previous = kNone; // the track of the item before it
        bool afterDamage = false;
        bool walking = false; // in the walk itself, whose chunks are known
        bool sound = true;    // sound frames are looked for (asking a decoder)
    };

    Item Match(uint64_t pos, const Place& place) {
        if (Item atom = InlineAtom(pos); atom.size) {
            return atom;
        }
        const bool zeros = Zeros(pos);
        for (size_t t : order_) {
            const TrackLayout& track = layout_.tracks[t];
            Item item;
            item.track = t;
            if (track.format == SampleFormat::H264 || track.format == SampleFormat::H265) {
                if (zeros) {
                    continue;
                }
                item.picture = MatchAccessUnit(reader_, pos, end_, syntax_[t]);
                item.size = item.picture.size;
                item.samples = item.size ? 1 : 0;
            } else if (track.format == SampleFormat::Aac) {
                if (zeros || !place.sound || (place.walking && !ChunkHasRoom(t))) {
                    continue;
                }
                const size_t want =
                    static_cast<size_t>(std::min<uint64_t>(aac_[t]->MaxFrameBytes(), end_ - pos));
                const auto bytes = reader_.Peek(pos, want);
                if (place.afterDamage && !AacFrameProbe::MayStartFrame(bytes)) {
                    continue;
                }
                item.size = aac_[t]->FrameSize(bytes);
                item.samples = item.size ? 1 : 0;
            } else if (!place.afterDamage && place.previous != t) {
                // Sound bytes match anything: two runs in a row would say
                // nothing, and after damage only other items are trusted.
                item.size = PcmChunk(t, pos);
                item.samples = item.size / track.pcmFrameBytes;
            }
            if (item.size) {
                return item;
            }
        }
        return {};
    }

    // An atom a camera writes among its samples: a known type, or one whose
    // type is a word and after which a picture or a known atom follows.
    Item InlineAtom(uint64_t pos) {
        Item item;
        if (end_ - pos < 8) {
            return item;
        }
        const auto b = reader_.Peek(pos, static_cast<size_t>(std::min<uint64_t>(12, end_ - pos)));
        if (b.size() < 8) {
            return item;
        }
        const uint32_t size = Be32(b.data());
        const uint32_t type = Be32(b.data() + 4);
        if (size < 8 || size > kMaxInlineAtom || size > end_ - pos) {
            return item;
        }
        const bool known = KnownInlineType(type);
        if (!known) {
            if (!std::all_of(b.begin() + 4, b.begin() + 8, IsAtomTypeChar) ||
                !(pos + size == end_ || KnownAtomAt(pos + size) || PictureStarts(pos + size))) {
                return item;
            }
        }
        item.size = size;
        item.atom = true;
        item.telemetry = type == FourCc("gpsa") || type == FourCc("gps0") ||
                         type == FourCc("gsea") || type == FourCc("gsen") ||
                         (type == FourCc("free") && b.size() >= 11 && b[8] == 'G' && b[9] == 'P' &&
                          b[10] == 'S');
        return item;
    }

    bool KnownAtomAt(uint64_t pos) {
        const auto b = reader_.Peek(pos, 8);
        if (b.size() < 8 || end_ - pos < 8) {
            return false;
        }
        const uint32_t size = Be32(b.data());
        return KnownInlineType(Be32(b.data() + 4)) && size >= 8 && size <= kMaxInlineAtom &&
               size <= end_ - pos;
    }

    bool PictureStarts(uint64_t pos) {
        for (size_t v = 0; v < videoTracks_; ++v) {
            if (MatchAccessUnit(reader_, pos, end_, syntax_[order_[v]]).size) {
                return true;
            }
        }
        return false;
    }

    // What may follow a chunk of sound: a picture, a camera's atom, the end.
    bool EndsChunk(uint64_t pos) {
        return pos == end_ || InlineAtom(pos).size || PictureStarts(pos);
    }

    // A chunk much longer than the reference's longest is no longer this track.
    bool ChunkHasRoom(size_t t) const {
        const uint32_t most = std::max<uint32_t>(layout_.tracks[t].maxSamplesPerChunk, 1) * 2 + 8;
        return lastTrack_ != t || result_.tracks[t].chunks.back().samples < most;
    }

    // A chunk of sound ends where a chunk of the reference's would: one of
    // its sizes, followed by what may follow a chunk. Failing those, all the
    // rest of data that ends whole, or a multiple of the unit all its chunks
    // share, followed by a picture or an atom. A chunk a cut went through is
    // none.
    uint64_t PcmChunk(size_t t, uint64_t pos) {
        const TrackLayout& track = layout_.tracks[t];
        const uint64_t room = end_ - pos;
        for (uint32_t size : track.pcmChunkSizes) {
            if (size <= room && EndsChunk(pos + size)) {
                return size;
            }
        }
        const uint64_t unit = std::max<uint64_t>(track.pcmChunkUnit, track.pcmFrameBytes);
        const uint64_t longest = std::max<uint64_t>(track.maxChunkBytes, unit) * 2;
        if (endsWhole_ && room <= longest && room % track.pcmFrameBytes == 0) {
            return room; // the last chunk, which a camera makes of what is left
        }
        for (uint64_t size = unit; size <= longest && size < room; size += unit) {
            if (InlineAtom(pos + size).size || PictureStarts(pos + size)) {
                return size;
            }
        }
        return 0;
    }

    // The next place after pos, before limit, where items are recognised one
    // after another again; none when the rest holds none. Pictures and atoms
    // are cheap to recognise and are looked for at every byte; a sound frame
    // needs its decoder, and is looked for only in the stretch of one chunk
    // of sound before the first picture found.
    template <typename CheckIn>
    std::optional<uint64_t> Resync(uint64_t pos, uint64_t limit, const CheckIn& checkIn) {
        for (uint64_t at = pos + 1; at < limit;) {
            if (!checkIn(at)) {
                return std::nullopt;
            }
            if (Zeros(at)) {
                const uint64_t next = PastZeros(at, limit);
                if (next >= limit) {
                    return std::nullopt;
                }
                // A length or an atom size may start with a few zeros.
                at = std::max(at + 1, next - std::min<uint64_t>(3, next));
                continue;
            }
            if (Confirmed(at, limit, false)) {
                const uint64_t from = std::max(pos + 1, at - std::min<uint64_t>(at, soundChunk_));
                for (uint64_t early = from; early < at && soundChunk_ > 0; ++early) {
                    if (Confirmed(early, limit, true)) {
                        return early;
                    }
                }
                return at;
            }
            ++at;
        }
        return std::nullopt;
    }

    bool Confirmed(uint64_t at, uint64_t limit, bool soundFirst) {
        Place place{kNone, true, false, soundFirst};
        for (int i = 0; i < kResyncItems && at < limit; ++i) {
            const Item item = Match(at, place);
            if (!item.size) {
                return false;
            }
            at += item.size;
            place = {item.atom ? kNone : item.track, false, false};
        }
        return true;
    }

    // Takes back the sample taken last when it ends at pos; returns where
    // the bytes no longer taken begin.
    uint64_t DropLastSample(uint64_t pos) {
        if (!last_ || last_->end != pos) {
            return pos;
        }
        const Taken taken = *last_;
        last_.reset();
        WalkedTrack& track = result_.tracks[taken.track];
        track.chunks.back().samples -= static_cast<uint32_t>(taken.samples);
        if (track.chunks.back().samples == 0) {
            track.chunks.pop_back();
        }
        track.sampleCount -= taken.samples;
        if (!track.sampleSizes.empty() && track.sampleOffsets.back() == taken.begin) {
            track.sampleSizes.pop_back();
            track.sampleOffsets.pop_back();
        }
        if (track.order.size() > track.sampleCount) {
            track.order.pop_back();
        }
        if (!track.keySamples.empty() && track.keySamples.back() > track.sampleCount) {
            track.keySamples.pop_back();
        }
        result_.recognisedBytes -= pos - taken.begin;
        return taken.begin;
    }

    void Take(const Item& item, uint64_t pos) {
        result_.recognisedBytes += item.size;
        last_.reset();
        if (item.atom) {
            result_.telemetryBlocks += item.telemetry ? 1 : 0;
            lastTrack_ = kNone;
            return;
        }
        const size_t t = item.track;
        WalkedTrack& track = result_.tracks[t];
        PictureOrder order;
        if (layout_.tracks[t].handler == FourCc("vide")) {
            for (const UnitPlace& p : item.picture.parameterSets) {
                if (p.length <= kMaxParameterSetBytes) {
                    sets_[t]->Add(reader_.Peek(p.offset, static_cast<size_t>(p.length)));
                }
            }
            if (needKey_[t] && !item.picture.key) {
                ++track.picturesWithoutReference;
                lastTrack_ = kNone;
                return;
            }
            const auto& slice = item.picture.firstSlice;
            order = counters_[t]->Next(reader_.Peek(
                slice.offset,
                static_cast<size_t>(std::min<uint64_t>(slice.length, kSliceHeadBytes))));
            if (order.undecodable) {
                ++track.picturesWithoutReference;
                lastTrack_ = kNone;
                return;
            }
            needKey_[t] = false;
            track.order.push_back(order);
        }
        if (lastTrack_ != t || track.chunks.empty() || lastEnd_[t] != pos) {
            track.chunks.push_back({pos, 0});
        }
        track.chunks.back().samples += static_cast<uint32_t>(item.samples);
        if (layout_.tracks[t].format != SampleFormat::Pcm) {
            track.sampleSizes.push_back(static_cast<uint32_t>(item.size));
            track.sampleOffsets.push_back(pos);
        }
        track.sampleCount += item.samples;
        if (item.picture.key) {
            track.keySamples.push_back(static_cast<uint32_t>(track.sampleCount));
        }
        lastTrack_ = t;
        lastEnd_[t] = pos + item.size;
        last_ = Taken{t, pos, pos + item.size, item.samples};
    }

    struct Taken {
        size_t track = 0;
        uint64_t begin = 0;
        uint64_t end = 0;
        uint64_t samples = 0;
    };

    const RecordingLayout& layout_;
    WindowedReader reader_;
    uint64_t end_;
    std::vector<NalSyntax> syntax_;
    std::vector<std::unique_ptr<AacFrameProbe>> aac_;
    std::vector<std::unique_ptr<ParameterSets>> sets_;
    std::vector<std::unique_ptr<PictureOrderCounter>> counters_;
    std::vector<bool> needKey_; // a video track waits for a key picture
    std::vector<uint64_t> lastEnd_;
    std::vector<size_t> order_; // video tracks first: their units are the surest sign
    size_t videoTracks_ = 0;
    size_t lastTrack_ = kNone;
    bool endsWhole_ = false;
    uint64_t soundChunk_ = 0;   // bytes of sound frames looked for before a picture after damage
    std::optional<Taken> last_; // the sample taken last, while nothing else followed it
    WalkResult result_;
};

} // namespace

uint64_t SamplesBefore(const WalkedTrack& walked, uint64_t offset) {
    if (!walked.sampleOffsets.empty()) {
        return static_cast<uint64_t>(
            std::lower_bound(walked.sampleOffsets.begin(), walked.sampleOffsets.end(), offset) -
            walked.sampleOffsets.begin());
    }
    uint64_t samples = 0;
    for (const WalkedChunk& c : walked.chunks) {
        if (c.offset >= offset) {
            break;
        }
        samples += c.samples;
    }
    return samples;
}

uint64_t OffsetOf(const WalkedTrack& walked, uint64_t sample) {
    if (!walked.sampleOffsets.empty()) {
        return sample < walked.sampleOffsets.size()
                   ? walked.sampleOffsets[static_cast<size_t>(sample)]
                   : UINT64_MAX;
    }
    uint64_t first = 0;
    for (const WalkedChunk& c : walked.chunks) {
        if (sample < first + c.samples) {
            return c.offset;
        }
        first += c.samples;
    }
    return UINT64_MAX;
}

WalkResult WalkSamples(ByteSource& source, uint64_t begin, uint64_t end,
                       const RecordingLayout& layout, const WalkControl& control) {
    Walker walker(source, end, layout);
    return walker.Run(begin, control);
}

} // namespace tavolix::repair
