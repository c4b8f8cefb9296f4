// The repair's sample walker on arbitrary media data and decoder set-ups,
// with the layouts of the camera formats: it must end, stay inside the data,
// account for no more bytes than it walked, keep an order count for every
// picture, and its result must be timed and make an index that parses.
#include "repair/byte_source.h"
#include "repair/index_writer.h"
#include "repair/picture_rate.h"
#include "repair/sample_walker.h"
#include "repair/track_timing.h"
#include "telemetry/mov_atoms.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <vector>

using namespace tavolix;
using namespace tavolix::repair;

namespace {

// A 320x240 video track at 15360/512 = 30 pictures per second, with samples of up to 4096 bytes
// and two per chunk. Its header boxes are zeroed, and its 16-byte stsd lists no entries.
TrackLayout Video(SampleFormat format) {
    TrackLayout t;
    t.handler = FourCc("vide");
    t.format = format;
    t.codecId = format == SampleFormat::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC;
    t.width = 320;
    t.height = 240;
    t.timescale = 15360;
    t.sampleDuration = 512;
    t.maxSampleBytes = 4096;
    t.maxSamplesPerChunk = 2;
    t.tkhd.assign(92, 0);
    t.mdhd.assign(32, 0);
    t.stsd = {0, 0, 0, 16, 's', 't', 's', 'd', 0, 0, 0, 0, 0, 0, 0, 0};
    return t;
}

// A 48 kHz mono track. AAC samples last 1024 ticks each, hold up to 400 bytes and come two per
// chunk. PCM samples are single 2-byte frames, up to 256 per chunk. Chunks of either kind hold at
// most 512 bytes.
TrackLayout Sound(bool aac) {
    TrackLayout t;
    t.handler = FourCc("soun");
    t.format = aac ? SampleFormat::Aac : SampleFormat::Pcm;
    t.codecId = aac ? AV_CODEC_ID_AAC : AV_CODEC_ID_PCM_S16LE;
    t.sampleRate = 48000;
    t.channels = 1;
    t.extradata = {0x11, 0x88}; // AAC-LC, 48 kHz, mono
    t.timescale = 48000;
    t.sampleDuration = aac ? 1024 : 1;
    t.pcmFrameBytes = 2;
    t.pcmChunkUnit = 64;
    t.pcmChunkSizes = {256, 512};
    t.maxChunkBytes = 512;
    t.maxSampleBytes = aac ? 400 : 2;
    t.maxSamplesPerChunk = aac ? 2 : 256;
    t.tkhd.assign(92, 0);
    t.mdhd.assign(32, 0);
    t.stsd = {0, 0, 0, 16, 's', 't', 's', 'd', 0, 0, 0, 0, 0, 0, 0, 0};
    return t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte chooses the tracks, the second is the length of the
    // video decoder set-up (avcC, hvcC) that follows it, the rest is media.
    if (size < 2 || size - 2 < data[1]) {
        return 0;
    }
    // Silences libav's logging while the decoders see arbitrary set-ups.
    av_log_set_level(AV_LOG_QUIET);
    RecordingLayout layout;
    layout.movieTimescale = 1000;
    layout.mvhd.assign(108, 0);
    // Choice 0 gives H.264 with AAC, 1 gives H.265 with AAC, 2 gives H.264 with PCM, and 3 gives
    // H.264 alone.
    const uint8_t choice = data[0] % 4;
    layout.tracks.push_back(Video(choice == 1 ? SampleFormat::H265 : SampleFormat::H264));
    if (choice != 3) {
        layout.tracks.push_back(Sound(choice != 2));
    }
    // The NAL length size ranges over 1 to 4. For example, data[0] = 13 gives choice 1 and (13 >>
    // 2) % 4 = 3, so the size is 4.
    layout.tracks[0].nalLengthSize = 1 + (data[0] >> 2) % 4;
    layout.tracks[0].extradata.assign(data + 2, data + 2 + data[1]);
    const size_t media = 2 + size_t{data[1]};
    MemorySource source({data + media, size - media});
    const WalkResult walk = WalkSamples(source, 0, source.Size(), layout);
    if (walk.end > source.Size() || walk.tracks.size() != layout.tracks.size()) {
        __builtin_trap();
    }
    uint64_t bytes = 0;
    for (size_t i = 0; i < walk.tracks.size(); ++i) {
        const WalkedTrack& t = walk.tracks[i];
        for (uint32_t s : t.sampleSizes) {
            bytes += s;
        }
        // PCM bytes are counted as frames times 2-byte frame size. Every other format must record
        // one size per sample.
        if (layout.tracks[i].format == SampleFormat::Pcm) {
            bytes += t.sampleCount * layout.tracks[i].pcmFrameBytes;
        } else if (t.sampleSizes.size() != t.sampleCount) {
            __builtin_trap();
        }
        uint64_t inChunks = 0;
        for (const WalkedChunk& c : t.chunks) {
            // Each chunk must start before the walk's end and hold at least one sample, and chunk
            // counts must add up to the track's sample count.
            if (c.offset >= walk.end || c.samples == 0) {
                __builtin_trap();
            }
            inChunks += c.samples;
        }
        // Key sample numbers are 1-based and must lie within 1 to sampleCount.
        for (uint32_t k : t.keySamples) {
            if (k == 0 || k > t.sampleCount) {
                __builtin_trap();
            }
        }
        if (inChunks != t.sampleCount) {
            __builtin_trap();
        }
        if (layout.tracks[i].handler == FourCc("vide") && t.order.size() != t.sampleCount) {
            __builtin_trap();
        }
    }
    uint64_t last = 0;
    // Damaged stretches must come in order without overlapping, stay inside the source, and carry
    // a sample count for every track.
    for (const DamagedStretch& d : walk.damaged) {
        if (d.offset < last || d.offset + d.bytes > source.Size() ||
            d.samplesBefore.size() != walk.tracks.size()) {
            __builtin_trap();
        }
        last = d.offset + d.bytes;
    }
    // Samples can claim no more bytes than the walk covered.
    if (bytes > walk.end) {
        __builtin_trap();
    }
    (void)CheckPictureRate(layout, walk);
    const std::vector<TrackTiming> timings = TimeTracks(layout, walk);
    if (timings.size() != layout.tracks.size()) {
        __builtin_trap();
    }
    const std::vector<uint8_t> index = BuildIndex(layout, walk, timings, 40);
    // The index's leading big-endian size must equal its full length, and its content after the
    // 8-byte header must split into at least one child box.
    if (index.size() < 8 || Be32(index.data()) != index.size() ||
        ChildBoxes({index.data() + 8, index.size() - 8}).empty()) {
        __builtin_trap();
    }
    return 0;
}
