#pragma once
// What a healthy recording tells about the camera that wrote it: the tracks,
// their codec set-up, time scales, sample durations and how the camera cuts
// each track into chunks. The raw atoms that a new index copies are kept.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavolix::repair {

enum class SampleFormat {
    H264, // length-prefixed NAL units (avcC)
    H265, // length-prefixed NAL units (hvcC)
    Aac,  // raw AAC frames
    Pcm,  // fixed-size sample frames
};

struct TrackLayout {
    uint32_t handler = 0; // 'vide' or 'soun'
    SampleFormat format = SampleFormat::H264;
    int codecId = 0; // AVCodecID
    int width = 0, height = 0;
    int sampleRate = 0, channels = 0;
    std::vector<uint8_t> extradata; // decoder configuration (avcC, hvcC, AudioSpecificConfig)
    int nalLengthSize = 4;

    uint32_t timescale = 0;      // of the media (mdhd)
    uint32_t sampleDuration = 0; // the most common sample duration (stts)
    uint32_t pcmFrameBytes = 0;  // PCM: bytes of one sample of all channels
    uint32_t pcmChunkUnit = 0;   // PCM: every chunk of the reference is a multiple of it
    // PCM: the sizes of the reference's chunks but its last, most common first.
    std::vector<uint32_t> pcmChunkSizes;
    uint32_t maxChunkBytes = 0;
    uint32_t typicalChunkBytes = 0; // the most common chunk size but the last chunk's
    uint32_t maxSamplesPerChunk = 0;
    uint32_t maxSampleBytes = 0;
    uint32_t constantSampleSize = 0; // of the reference's stsz, 0 when sizes vary
    int64_t editMediaTime = -1;      // of the reference's edit list, -1 without one

    // Atoms copied whole into a new index.
    std::vector<uint8_t> tkhd, mdhd, hdlr, mediaHeader /*vmhd or smhd*/, dinf, stsd;
};

struct RecordingLayout {
    std::vector<uint8_t> ftyp;
    uint32_t majorBrand = 0;
    std::vector<uint8_t> mvhd;
    uint32_t movieTimescale = 0;
    std::vector<TrackLayout> tracks; // video and sound tracks, in the reference's order
    // Tracks of the reference the repair cannot recognise (data, timecode...).
    std::vector<std::string> skippedTracks;
};

// Reads the layout of a healthy recording. Throws std::runtime_error with a
// sentence for the user when the file is no usable reference.
RecordingLayout ReadRecordingLayout(const std::filesystem::path& reference);

// A sentence saying how two layouts differ, empty when they have the same
// brand and tracks (codecs and their set-up, picture sizes, sample rates,
// channels).
std::string LayoutDifference(const RecordingLayout& a, const RecordingLayout& b);

} // namespace tavolix::repair
