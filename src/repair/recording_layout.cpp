/*
 * Reads a healthy reference recording's index into a RecordingLayout and compares two layouts.
 * ReadRecordingLayout copies the first ftyp and moov atoms straight from the file. It then opens
 * the same file with FFmpeg, but only to learn each video or sound track's codec, matching FFmpeg
 * streams to tracks by track ID. Small box helpers read fields at fixed payload offsets, and
 * LearnChunks replays the stsc runs over the stsz sizes to collect chunk statistics. Every refusal
 * goes through Fail, so the error text names the reference file.
 */
#include "repair/recording_layout.h"

#include "player/av_ptr.h"
#include "repair/byte_source.h"
#include "telemetry/mov_atoms.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <stdexcept>

namespace tavolix::repair {

namespace {

// The largest moov payload read into memory; a bigger index is refused as damaged rather than
// allocated.
constexpr uint64_t kMaxIndexBytes = 64ull << 20;
// A camera cuts its sound into chunks of a few sizes; a reference with many
// more is no pattern to go by.
constexpr size_t kMaxPcmChunkSizes = 16;

// Prefixes the reason with the file's name, so the caught message reads as one whole sentence for
// the user.
[[noreturn]] void Fail(const std::filesystem::path& file, const std::string& why) {
    throw std::runtime_error(file.filename().string() + " cannot serve as a reference: " + why);
}

std::vector<uint8_t> Copy(std::span<const uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}

// Copies the whole box, header included; an absent box gives an empty vector, and of the copied
// atoms only an empty stsd is refused.
std::vector<uint8_t> CopyOf(const std::optional<Box>& box) {
    return box ? Copy(box->whole) : std::vector<uint8_t>{};
}

// A full box's entry table: entry count at payload offset 4 (after version
// and flags), entries of entrySize bytes after it. Empty when inconsistent.
std::span<const uint8_t> Entries(const std::optional<Box>& box, size_t headerBytes,
                                 size_t entrySize, uint32_t& count) {
    // The count is reset first so that every early return leaves the caller looping zero times
    // over an empty span.
    count = 0;
    if (!box || box->payload.size() < headerBytes) {
        return {};
    }
    count = Be32(box->payload.data() + headerBytes - 4);
    // Clamps the declared count to the whole entries actually present, so indexing with count
    // never runs past the payload. Example: a 40-byte stts payload with an 8-byte header and
    // 8-byte entries has room for 4 entries even if it claims 100.
    const size_t room = (box->payload.size() - headerBytes) / entrySize;
    if (count > room) {
        count = static_cast<uint32_t>(room);
    }
    return box->payload.subspan(headerBytes, count * entrySize);
}

// Weights each stts delta by its sample count and returns the delta covering most samples.
// Example: entries (300 samples, 1001) and (1 sample, 2002) give 1001. On a tie the smaller delta
// wins, since the map iterates upward and only a strictly larger weight replaces. Delta 0 never
// wins, so a table of none or only zero deltas gives 0.
uint32_t MostCommonDuration(const std::optional<Box>& stts) {
    uint32_t count = 0;
    const auto table = Entries(stts, 8, 8, count);
    std::map<uint32_t, uint64_t> weight;
    for (uint32_t i = 0; i < count; ++i) {
        weight[Be32(table.data() + i * 8 + 4)] += Be32(table.data() + i * 8);
    }
    uint32_t best = 0;
    uint64_t bestWeight = 0;
    for (const auto& [delta, w] : weight) {
        if (w > bestWeight && delta > 0) {
            best = delta;
            bestWeight = w;
        }
    }
    return best;
}

// Returns the media time of the first edit whose media time is not negative, skipping empty edits;
// -1 without an elst or any such edit. Version 0 entries are 12 bytes with a signed 32-bit media
// time at offset 4, version 1 entries 20 bytes with a 64-bit one at offset 8.
int64_t EditMediaTime(std::span<const uint8_t> trak) {
    const auto elst = FindPath(trak, {FourCc("edts"), FourCc("elst")});
    if (!elst || elst->payload.size() < 8) {
        return -1;
    }
    const bool v1 = elst->payload[0] == 1;
    uint32_t count = 0;
    const size_t entry = v1 ? 20 : 12;
    const auto table = Entries(elst, 8, entry, count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = table.data() + i * entry;
        const int64_t t = v1 ? static_cast<int64_t>(Be64(e + 8))
                             : static_cast<int64_t>(static_cast<int32_t>(Be32(e + 4)));
        if (t >= 0) {
            return t;
        }
    }
    return -1;
}

// Chunk statistics of one track from stsc, stsz and the chunk count.
void LearnChunks(const std::optional<Box>& stbl, TrackLayout& track) {
    // The caller refuses a track without stbl before calling, so it is dereferenced here
    // unchecked.
    const auto stsz = FindChild(stbl->payload, FourCc("stsz"));
    const auto stsc = FindChild(stbl->payload, FourCc("stsc"));
    auto stco = FindChild(stbl->payload, FourCc("stco"));
    // Without stco the offsets are 64-bit in co64; only the entry count of either table is used
    // below.
    const bool wide = !stco;
    if (wide) {
        stco = FindChild(stbl->payload, FourCc("co64"));
    }
    if (!stsz || stsz->payload.size() < 12 || !stsc || !stco) {
        throw std::runtime_error("its sample tables are incomplete");
    }
    // The stsz payload holds version and flags, a constant sample size at 4 and the sample count
    // at 8; a non-zero constant size means no per-sample table follows.
    const uint32_t constantSize = Be32(stsz->payload.data() + 4);
    track.constantSampleSize = constantSize;
    uint32_t sampleCount = 0;
    const auto sizes =
        constantSize ? std::span<const uint8_t>{} : Entries(stsz, 12, 4, sampleCount);
    if (constantSize) {
        sampleCount = Be32(stsz->payload.data() + 8);
    }
    uint32_t chunkCount = 0;
    // Only the number of chunks matters here: it ends the final stsc run.
    Entries(stco, 8, wide ? 8 : 4, chunkCount);
    uint32_t runCount = 0;
    const auto runs = Entries(stsc, 8, 12, runCount);
    if (sampleCount == 0 || chunkCount == 0 || runCount == 0) {
        throw std::runtime_error("a track holds no samples");
    }
    for (uint32_t i = 0; i < sampleCount && !constantSize; ++i) {
        track.maxSampleBytes = std::max(track.maxSampleBytes, Be32(sizes.data() + i * 4));
    }
    // A PCM sample counts as one frame of all channels, whatever constant size stsz states; other
    // formats take the constant size.
    if (constantSize) {
        track.maxSampleBytes =
            track.format == SampleFormat::Pcm ? track.pcmFrameBytes : constantSize;
    }
    uint32_t sample = 0;
    uint64_t unitFrames = 0;
    std::map<uint64_t, uint32_t> chunkSizes;
    // Each stsc run gives a 1-based first chunk and its samples per chunk, and lasts until the
    // next run's first chunk, or to the last chunk for the final run. A run starting at 0, not
    // advancing or holding no samples ends the replay, keeping the statistics gathered so far.
    for (uint32_t r = 0; r < runCount; ++r) {
        const uint32_t first = Be32(runs.data() + r * 12);
        const uint32_t perChunk = Be32(runs.data() + r * 12 + 4);
        const uint32_t next = r + 1 < runCount ? Be32(runs.data() + (r + 1) * 12) : chunkCount + 1;
        if (first == 0 || next <= first || perChunk == 0) {
            break;
        }
        for (uint32_t c = first; c < next && c <= chunkCount && sample < sampleCount; ++c) {
            // When the sample count runs out, the chunk gets only the samples left.
            const uint32_t n = std::min(perChunk, sampleCount - sample);
            uint64_t bytes = 0;
            if (track.format == SampleFormat::Pcm) {
                bytes = uint64_t(n) * track.pcmFrameBytes;
                if (c < chunkCount) { // the last chunk of a recording is often short
                    // A gcd over the frame counts of every chunk but the last, starting from 0
                    // since gcd(0, n) is n. Example: chunks of 1024 and 1536 frames give 512; with
                    // 4-byte frames pcmChunkUnit becomes 2048.
                    unitFrames = std::gcd(unitFrames, uint64_t(n));
                }
            } else if (constantSize) {
                bytes = uint64_t(n) * constantSize;
            } else {
                for (uint32_t s = sample; s < sample + n; ++s) {
                    bytes += Be32(sizes.data() + s * 4);
                }
            }
            if (c < chunkCount) {
                ++chunkSizes[bytes];
            }
            track.maxSamplesPerChunk = std::max(track.maxSamplesPerChunk, n);
            // Clamped to 32 bits so a huge chunk cannot wrap the stored maximum.
            track.maxChunkBytes = static_cast<uint32_t>(
                std::max<uint64_t>(track.maxChunkBytes, std::min<uint64_t>(bytes, UINT32_MAX)));
            sample += n;
        }
    }
    // Sizes over 32 bits are dropped; the rest are ordered by how many chunks had that exact byte
    // count, most first, and typicalChunkBytes takes the first.
    std::vector<std::pair<uint32_t, uint64_t>> byCount; // count, bytes
    for (const auto& [bytes, count] : chunkSizes) {
        if (bytes <= UINT32_MAX) {
            byCount.emplace_back(count, bytes);
        }
    }
    std::sort(byCount.begin(), byCount.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    if (!byCount.empty()) {
        track.typicalChunkBytes = static_cast<uint32_t>(byCount.front().second);
    }
    // Keeps only non-zero whole multiples of a frame, at most kMaxPcmChunkSizes of them, in that
    // order.
    for (size_t i = 0; i < byCount.size() && track.format == SampleFormat::Pcm; ++i) {
        if (byCount[i].second % track.pcmFrameBytes == 0 && byCount[i].second > 0 &&
            track.pcmChunkSizes.size() < kMaxPcmChunkSizes) {
            track.pcmChunkSizes.push_back(static_cast<uint32_t>(byCount[i].second));
        }
    }
    if (track.format == SampleFormat::Pcm) {
        // With a single chunk, which is also the last, unitFrames stays 0 and the unit falls back
        // to one frame.
        track.pcmChunkUnit =
            static_cast<uint32_t>(std::max<uint64_t>(unitFrames, 1) * track.pcmFrameBytes);
    }
}

// Finds the FFmpeg stream whose id equals the tkhd track ID; null when no stream's id matches.
const AVCodecParameters* StreamOfTrack(AVFormatContext* format, uint32_t trackId) {
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (static_cast<uint32_t>(format->streams[i]->id) == trackId) {
            return format->streams[i]->codecpar;
        }
    }
    return nullptr;
}

// The track ID follows version, flags and the creation and modification times: offset 12 in
// version 0, 20 in version 1 where the times are 64-bit. Gives 0 when the box is absent or shorter
// than 32 bytes.
uint32_t TrackId(const std::optional<Box>& tkhd) {
    if (!tkhd || tkhd->payload.size() < 32) {
        return 0;
    }
    const size_t at = tkhd->payload[0] == 1 ? 20 : 12;
    return Be32(tkhd->payload.data() + at);
}

// Reads the timescale of mvhd or mdhd, which share this layout: offset 12 in version 0, 20 in
// version 1; 0 when absent or under 24 bytes.
uint32_t Timescale(const std::optional<Box>& header) {
    if (!header || header->payload.size() < 24) {
        return 0;
    }
    return Be32(header->payload.data() + (header->payload[0] == 1 ? 20 : 12));
}

// Copies the codec parameters and maps the codec to a SampleFormat; false means the repair cannot
// handle the format and the caller refuses the reference.
bool SetFormat(TrackLayout& track, const AVCodecParameters& par) {
    track.codecId = par.codec_id;
    track.extradata.assign(par.extradata, par.extradata + par.extradata_size);
    track.width = par.width;
    track.height = par.height;
    track.sampleRate = par.sample_rate;
    track.channels = par.ch_layout.nb_channels;
    switch (par.codec_id) {
    case AV_CODEC_ID_H264:
        track.format = SampleFormat::H264;
        // In avcC, configurationVersion 1 is byte 0 and the low two bits of byte 4 hold the NAL
        // length size minus one, so 3 gives 4-byte lengths; otherwise the default of 4 stays.
        if (track.extradata.size() > 4 && track.extradata[0] == 1) {
            track.nalLengthSize = (track.extradata[4] & 3) + 1;
        }
        return true;
    case AV_CODEC_ID_HEVC:
        track.format = SampleFormat::H265;
        // hvcC keeps the same two-bit field in byte 21.
        if (track.extradata.size() > 21 && track.extradata[0] == 1) {
            track.nalLengthSize = (track.extradata[21] & 3) + 1;
        }
        return true;
    case AV_CODEC_ID_AAC:
        track.format = SampleFormat::Aac;
        // AAC is accepted only when both channel count and sample rate are known.
        return track.channels > 0 && track.sampleRate > 0;
    default:
        break;
    }
    const AVCodecDescriptor* d = avcodec_descriptor_get(par.codec_id);
    const int bits = av_get_bits_per_sample(par.codec_id);
    // Any other codec counts as PCM when its descriptor name starts with "pcm_" and it has fixed
    // bits per sample; 16-bit stereo gives 2 × 2 = 4 frame bytes. The integer division makes fewer
    // than 8 bits give 0 and a refusal.
    if (d && std::string_view(d->name).starts_with("pcm_") && bits > 0 && track.channels > 0) {
        track.format = SampleFormat::Pcm;
        track.pcmFrameBytes = static_cast<uint32_t>(bits / 8 * track.channels);
        return track.pcmFrameBytes > 0;
    }
    return false;
}

} // namespace

RecordingLayout ReadRecordingLayout(const std::filesystem::path& reference) {
    RecordingLayout layout;
    std::vector<uint8_t> moov;
    {
        FileSource file(reference);
        const AtomWalk top = TopLevelAtoms(file);
        for (const AtomHeader& a : top.atoms) {
            // Only the first untruncated ftyp of at most 4096 bytes is kept; its major brand
            // follows the 8-byte header, at offset 8 of the whole box.
            if (a.type == FourCc("ftyp") && layout.ftyp.empty() && !a.truncated && a.size <= 4096) {
                layout.ftyp.resize(static_cast<size_t>(a.size));
                file.Read(a.offset, layout.ftyp.data(), layout.ftyp.size());
                if (a.size >= 12) {
                    layout.majorBrand = Be32(layout.ftyp.data() + 8);
                }
            } else if (a.type == FourCc("moov") && moov.empty()) {
                // Only the first moov is read, and one with a 64-bit size header is refused like a
                // truncated or oversized one; just its payload is kept, so child boxes start at
                // offset 0.
                if (a.truncated || a.size > kMaxIndexBytes || a.headerSize != 8) {
                    Fail(reference, "its index is damaged");
                }
                moov.resize(static_cast<size_t>(a.size - a.headerSize));
                if (file.Read(a.PayloadOffset(), moov.data(), moov.size()) != moov.size()) {
                    Fail(reference, "its index cannot be read");
                }
            }
        }
    }
    if (moov.empty()) {
        Fail(reference, "it has no index");
    }
    const auto mvhd = FindChild(moov, FourCc("mvhd"));
    if (!mvhd) {
        Fail(reference, "its index has no movie header");
    }
    layout.mvhd = Copy(mvhd->whole);
    layout.movieTimescale = Timescale(mvhd);

    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, reference.c_str(), nullptr, nullptr) < 0) {
        Fail(reference, "FFmpeg cannot open it");
    }
    const av::FormatPtr format(raw);

    for (const Box& trak : ChildBoxes(moov)) {
        if (trak.type != FourCc("trak")) {
            continue;
        }
        const auto hdlr = FindPath(trak.payload, {FourCc("mdia"), FourCc("hdlr")});
        const uint32_t handler =
            hdlr && hdlr->payload.size() >= 12 ? Be32(hdlr->payload.data() + 8) : 0;
        // Other tracks are named in skippedTracks and left out of layout.tracks, so indices into
        // layout.tracks count only video and sound tracks.
        if (handler != FourCc("vide") && handler != FourCc("soun")) {
            layout.skippedTracks.push_back(FourCcText(handler));
            continue;
        }
        TrackLayout track;
        track.handler = handler;
        const auto tkhd = FindChild(trak.payload, FourCc("tkhd"));
        const AVCodecParameters* par = StreamOfTrack(format.get(), TrackId(tkhd));
        if (!par || !SetFormat(track, *par)) {
            const char* name = par ? avcodec_get_name(par->codec_id) : "unknown";
            Fail(reference, std::string("its ") + (handler == FourCc("vide") ? "video" : "sound") +
                                " format (" + name + ") cannot be repaired");
        }
        const auto mdia = FindChild(trak.payload, FourCc("mdia"));
        // mdia is present here: hdlr was found under it, or the track would have been skipped
        // above.
        const auto mdhd = FindChild(mdia->payload, FourCc("mdhd"));
        const auto minf = FindChild(mdia->payload, FourCc("minf"));
        const auto stbl = minf ? FindChild(minf->payload, FourCc("stbl")) : std::nullopt;
        if (!tkhd || !mdhd || !minf || !stbl) {
            Fail(reference, "a track of its index is incomplete");
        }
        track.timescale = Timescale(mdhd);
        // The most common duration stands for every sample, even in a track whose durations vary.
        track.sampleDuration = MostCommonDuration(FindChild(stbl->payload, FourCc("stts")));
        if (track.timescale == 0 || track.sampleDuration == 0) {
            Fail(reference, "a track has no time scale or sample duration");
        }
        track.editMediaTime = EditMediaTime(trak.payload);
        // Rethrown through Fail so LearnChunks's reasons also name the file.
        try {
            LearnChunks(stbl, track);
        } catch (const std::runtime_error& e) {
            Fail(reference, e.what());
        }
        track.tkhd = CopyOf(tkhd);
        track.mdhd = CopyOf(mdhd);
        track.hdlr = CopyOf(hdlr);
        // vmhd for video, smhd for sound; a missing one stays empty.
        track.mediaHeader = CopyOf(
            FindChild(minf->payload, handler == FourCc("vide") ? FourCc("vmhd") : FourCc("smhd")));
        track.dinf = CopyOf(FindChild(minf->payload, FourCc("dinf")));
        track.stsd = CopyOf(FindChild(stbl->payload, FourCc("stsd")));
        if (track.stsd.empty()) {
            Fail(reference, "a track has no sample description");
        }
        layout.tracks.push_back(std::move(track));
    }
    // A reference needs at least one video track; sound alone is refused.
    bool video = false;
    for (const TrackLayout& t : layout.tracks) {
        video = video || t.handler == FourCc("vide");
    }
    if (!video) {
        Fail(reference, "it has no video track");
    }
    return layout;
}

// Reports only the first difference, checking brand and track count, then per track handler and
// codec, picture size, sound format, decoder set-up bytes and sample duration; chunk statistics
// and edit lists are not compared.
std::string LayoutDifference(const RecordingLayout& a, const RecordingLayout& b) {
    if (a.majorBrand != b.majorBrand) {
        return "the container brands differ (" + FourCcText(a.majorBrand) + ", " +
               FourCcText(b.majorBrand) + ")";
    }
    if (a.tracks.size() != b.tracks.size()) {
        return "the numbers of tracks differ";
    }
    for (size_t i = 0; i < a.tracks.size(); ++i) {
        const TrackLayout& x = a.tracks[i];
        const TrackLayout& y = b.tracks[i];
        if (x.handler != y.handler || x.codecId != y.codecId) {
            return "the codecs of track " + std::to_string(i + 1) + " differ";
        }
        if (x.width != y.width || x.height != y.height) {
            return "the picture sizes differ";
        }
        if (x.sampleRate != y.sampleRate || x.channels != y.channels) {
            return "the sound formats differ";
        }
        if (x.extradata != y.extradata) {
            return "the decoder set-ups of track " + std::to_string(i + 1) + " differ";
        }
        // Compares durations in seconds by cross-multiplying in 64 bits: 1001/30000 and 2002/60000
        // match, since 1001 × 60000 = 2002 × 30000.
        if (uint64_t{x.sampleDuration} * y.timescale != uint64_t{y.sampleDuration} * x.timescale) {
            return "the sample durations of track " + std::to_string(i + 1) + " differ";
        }
    }
    return {};
}

} // namespace tavolix::repair
