/*
 * Builds a moov atom in memory from the reference recording's copied header atoms and the samples
 * a walk recognised. AtomBuilder appends big-endian fields and writes a zero size at each Begin,
 * which End patches once the contents are in place, so Begin and End calls must nest the way the
 * atoms do. BuildIndex writes mvhd with the longest shown duration. Then, for each track that has
 * samples, it writes tkhd, an optional edit list, mdhd, hdlr, a media header, data information and
 * the sample tables. It indexes timings and walk.tracks by the same position as layout.tracks.
 * Every chunk offset is moved by shift to where the media lies in the new file.
 */
#include "repair/index_writer.h"

#include "telemetry/mov_atoms.h"

#include <algorithm>
#include <stdexcept>

namespace tavolix::repair {

namespace {

class AtomBuilder {
public:
    // Returns the atom's start so that End can patch its size there. Only 32-bit sizes are
    // written, never the 16-byte large-size header.
    size_t Begin(uint32_t type) {
        const size_t at = out_.size();
        Put32(0);
        Put32(type);
        return at;
    }
    void End(size_t at) {
        const uint64_t size = out_.size() - at;
        // The 32-bit size field cannot hold more, so an oversized atom aborts the whole build
        // instead of being written wrong.
        if (size > UINT32_MAX) {
            throw std::runtime_error("the new index would be too large");
        }
        Patch32(at, static_cast<uint32_t>(size));
    }
    void Put32(uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out_.push_back(static_cast<uint8_t>(v >> shift));
        }
    }
    void Put64(uint64_t v) {
        Put32(static_cast<uint32_t>(v >> 32));
        Put32(static_cast<uint32_t>(v));
    }
    void Put(const std::vector<uint8_t>& bytes) {
        out_.insert(out_.end(), bytes.begin(), bytes.end());
    }
    size_t Position() const { return out_.size(); }
    // Overwrites four bytes already written, so at must lie at least four bytes before the end.
    void Patch32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out_[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
        }
    }
    // Moves the bytes out; the builder is not meant to be used afterwards.
    std::vector<uint8_t> Take() { return std::move(out_); }

private:
    std::vector<uint8_t> out_;
};

// Writes a duration into a copied header atom (mvhd, tkhd, mdhd), whose
// duration field sits at a version-dependent offset of the payload.
std::vector<uint8_t> WithDuration(std::vector<uint8_t> atom, size_t offsetV0, size_t offsetV1,
                                  uint64_t duration) {
    // Nine bytes are the smallest that hold an 8-byte header and the version byte.
    if (atom.size() < 9) {
        throw std::runtime_error("a header atom of the reference is too short");
    }
    // A size field of 1 marks a 16-byte header. The version is the first payload byte.
    const size_t header = Be32(atom.data()) == 1 ? 16 : 8;
    const bool v1 = atom[header] == 1;
    // The offsets count from the version byte. For example, mvhd version 0 has version/flags,
    // creation, modification and timescale (4 bytes each) before duration, giving 16. With an
    // 8-byte header, the 4-byte duration lands at bytes 24 to 27.
    const size_t at = header + (v1 ? offsetV1 : offsetV0);
    const size_t width = v1 ? 8 : 4;
    if (atom.size() < at + width) {
        throw std::runtime_error("a header atom of the reference is too short");
    }
    if (!v1) {
        // A version 0 field holds only 32 bits, so a longer duration is capped, not wrapped.
        duration = std::min<uint64_t>(duration, UINT32_MAX);
    }
    for (size_t i = 0; i < width; ++i) {
        atom[at + i] = static_cast<uint8_t>(duration >> (8 * (width - 1 - i)));
    }
    return atom;
}

// Long double keeps large tick counts exact enough. For example, 180000 ticks from 90000 to 1000
// gives 2000. A zero source scale gives 0.
uint64_t Rescale(uint64_t value, uint32_t from, uint32_t to) {
    return from ? static_cast<uint64_t>(static_cast<long double>(value) * to / from) : 0;
}

// Writes a full box with version and flags 0 and an entry count, then a count and a value per run.
// It is used for stts and ctts.
template <typename Value>
void WriteRuns(AtomBuilder& b, uint32_t type, const std::vector<std::pair<uint32_t, Value>>& runs) {
    const size_t at = b.Begin(type);
    b.Put32(0);
    b.Put32(static_cast<uint32_t>(runs.size()));
    for (const auto& [count, value] : runs) {
        b.Put32(count);
        b.Put32(static_cast<uint32_t>(value));
    }
    b.End(at);
}

void WriteSampleTables(AtomBuilder& b, const TrackLayout& track, const WalkedTrack& walked,
                       const TrackTiming& timing, int64_t shift, uint32_t pcmSampleSize) {
    const size_t stbl = b.Begin(FourCc("stbl"));
    b.Put(track.stsd);
    WriteRuns(b, FourCc("stts"), timing.durations);
    // The ctts box is written only when the timing carries composition offsets.
    if (!timing.compositionOffsets.empty()) {
        WriteRuns(b, FourCc("ctts"), timing.compositionOffsets);
    }

    size_t at = 0;
    // The stss box is written only for video in which some sample is not a key. Without stss, a
    // reader takes every sample as a sync sample.
    if (track.handler == FourCc("vide") && walked.keySamples.size() < walked.sampleCount) {
        at = b.Begin(FourCc("stss"));
        b.Put32(0);
        b.Put32(static_cast<uint32_t>(walked.keySamples.size()));
        for (uint32_t k : walked.keySamples) {
            b.Put32(k);
        }
        b.End(at);
    }

    // Runs of chunks with the same number of samples.
    at = b.Begin(FourCc("stsc"));
    b.Put32(0);
    // The entry count is written as 0 and patched after the runs are counted.
    const size_t countAt = b.Position();
    b.Put32(0);
    uint32_t runs = 0;
    for (size_t c = 0; c < walked.chunks.size(); ++c) {
        // For example, chunks holding 10, 10 and 7 samples give two entries: (1, 10, 1) and (3, 7,
        // 1). The third field always names sample description 1.
        if (c == 0 || walked.chunks[c].samples != walked.chunks[c - 1].samples) {
            b.Put32(static_cast<uint32_t>(c + 1));
            b.Put32(walked.chunks[c].samples);
            b.Put32(1);
            ++runs;
        }
    }
    b.Patch32(countAt, runs);
    b.End(at);

    at = b.Begin(FourCc("stsz"));
    b.Put32(0);
    // Without per-sample sizes, stsz declares one constant size for sampleCount samples.
    if (walked.sampleSizes.empty()) {
        b.Put32(pcmSampleSize);
        b.Put32(static_cast<uint32_t>(walked.sampleCount));
    } else {
        b.Put32(0);
        b.Put32(static_cast<uint32_t>(walked.sampleSizes.size()));
        for (uint32_t s : walked.sampleSizes) {
            b.Put32(s);
        }
    }
    b.End(at);

    // The largest shifted offset decides between 32-bit stco and 64-bit co64 for the whole table.
    uint64_t last = 0;
    for (const WalkedChunk& c : walked.chunks) {
        last =
            std::max<uint64_t>(last, static_cast<uint64_t>(static_cast<int64_t>(c.offset) + shift));
    }
    const bool wide = last > UINT32_MAX;
    at = b.Begin(wide ? FourCc("co64") : FourCc("stco"));
    b.Put32(0);
    b.Put32(static_cast<uint32_t>(walked.chunks.size()));
    for (const WalkedChunk& c : walked.chunks) {
        const uint64_t offset = static_cast<uint64_t>(static_cast<int64_t>(c.offset) + shift);
        wide ? b.Put64(offset) : b.Put32(static_cast<uint32_t>(offset));
    }
    b.End(at);
    b.End(stbl);
}

// An empty stretch before the track's first sample where it resumes late,
// then its media from editMediaTime on.
void WriteEditList(AtomBuilder& b, const TrackTiming& timing, uint32_t timescale,
                   uint32_t movieScale) {
    const size_t edts = b.Begin(FourCc("edts"));
    const size_t elst = b.Begin(FourCc("elst"));
    b.Put32(0);
    // A late start gives two entries: an empty edit (media time -1), then the media.
    b.Put32(timing.startDelay > 0 ? 2 : 1);
    const auto entry = [&](uint64_t duration, int64_t mediaTime) {
        b.Put32(static_cast<uint32_t>(
            std::min<uint64_t>(Rescale(duration, timescale, movieScale), UINT32_MAX)));
        // The media time is clamped to the 32-bit field, from -1 up. 0x00010000 is rate 1.0 in
        // 16.16 fixed point.
        b.Put32(static_cast<uint32_t>(std::clamp<int64_t>(mediaTime, -1, INT32_MAX)));
        b.Put32(0x00010000);
    };
    if (timing.startDelay > 0) {
        entry(timing.startDelay, -1);
    }
    entry(timing.presentation, timing.editMediaTime);
    b.End(elst);
    b.End(edts);
}

void WriteDefaultMediaHeader(AtomBuilder& b, const TrackLayout& track) {
    if (track.handler == FourCc("vide")) {
        const size_t at = b.Begin(FourCc("vmhd"));
        // vmhd carries flags 1, then a zero graphics mode and zero colour in the next 8 bytes.
        b.Put32(1);
        b.Put32(0);
        b.Put32(0);
        b.End(at);
    } else {
        // smhd carries zero version and flags, then a zero balance and reserved field.
        const size_t at = b.Begin(FourCc("smhd"));
        b.Put32(0);
        b.Put32(0);
        b.End(at);
    }
}

void WriteDefaultDataInformation(AtomBuilder& b) {
    const size_t dinf = b.Begin(FourCc("dinf"));
    const size_t dref = b.Begin(FourCc("dref"));
    b.Put32(0);
    // There is a single entry whose flag 1 says the media is in this same file, so url carries no
    // location.
    b.Put32(1);
    const size_t url = b.Begin(FourCc("url "));
    b.Put32(1); // the data is in this file
    b.End(url);
    b.End(dref);
    b.End(dinf);
}

// The sample size of a PCM track in the reference's convention (some write 1).
uint32_t PcmSampleSize(const TrackLayout& track) {
    // A constant sample size in the reference is taken first; pcmFrameBytes is used only when that
    // is 0.
    return track.constantSampleSize ? track.constantSampleSize : track.pcmFrameBytes;
}

} // namespace

std::vector<uint8_t> BuildIndex(const RecordingLayout& layout, const WalkResult& walk,
                                const std::vector<TrackTiming>& timings, int64_t shift) {
    // A reference movie timescale of 0 is replaced by 1000, so Rescale never divides by zero here.
    const uint32_t movieScale = layout.movieTimescale ? layout.movieTimescale : 1000;
    uint64_t movieDuration = 0;
    std::vector<uint64_t> shown;
    // The shown duration (start delay plus presentation) is computed for every layout track,
    // including the ones skipped below for having no samples.
    for (size_t i = 0; i < layout.tracks.size(); ++i) {
        shown.push_back(Rescale(timings[i].startDelay + timings[i].presentation,
                                layout.tracks[i].timescale, movieScale));
        movieDuration = std::max(movieDuration, shown.back());
    }
    AtomBuilder b;
    const size_t moov = b.Begin(FourCc("moov"));
    b.Put(WithDuration(layout.mvhd, 16, 24, movieDuration));
    for (size_t i = 0; i < layout.tracks.size(); ++i) {
        const TrackLayout& track = layout.tracks[i];
        const WalkedTrack& walked = walk.tracks[i];
        const TrackTiming& timing = timings[i];
        // A track with no samples gets no trak at all. Its shown duration still counts toward the
        // movie duration.
        if (walked.sampleCount == 0) {
            continue;
        }
        const size_t trak = b.Begin(FourCc("trak"));
        b.Put(WithDuration(track.tkhd, 20, 28, shown[i]));
        if (timing.editList) {
            WriteEditList(b, timing, track.timescale, movieScale);
        }
        const size_t mdia = b.Begin(FourCc("mdia"));
        b.Put(WithDuration(track.mdhd, 16, 24, timing.mediaDuration));
        b.Put(track.hdlr);
        const size_t minf = b.Begin(FourCc("minf"));
        // When the reference lacked them, a default vmhd or smhd and a self-referencing dinf are
        // written instead.
        if (track.mediaHeader.empty()) {
            WriteDefaultMediaHeader(b, track);
        } else {
            b.Put(track.mediaHeader);
        }
        if (track.dinf.empty()) {
            WriteDefaultDataInformation(b);
        } else {
            b.Put(track.dinf);
        }
        WriteSampleTables(b, track, walked, timing, shift, PcmSampleSize(track));
        b.End(minf);
        b.End(mdia);
        b.End(trak);
    }
    b.End(moov);
    return b.Take();
}

} // namespace tavolix::repair
