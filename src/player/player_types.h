#pragma once

#include <cstdint>
#include <functional>
#include <limits>

namespace tavolix {

// Times are signed microseconds from the start of the file; this value means "no position".
inline constexpr int64_t kNoTime = std::numeric_limits<int64_t>::min();

enum class PlayState { psPlay, psPause, psResume, psStep, psStop, psEnd };

enum class SyncType { stAudio, stVideo, stExternal };

// One block of played sound: signed 16-bit samples interleaved by channel.
using AudioHookFn = std::function<void(int64_t pts, const uint8_t* samples, int size,
                                       int sampleRate, int channels)>;

// One shown picture, 32-bit BGRA rows.
using VideoHookFn =
    std::function<void(int64_t pts, const uint8_t* bgra, int width, int height, int stride)>;

} // namespace tavolix
