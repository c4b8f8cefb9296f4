#pragma once
// The keys of the texts of playing: time, frames, keys and the sequence (keys 175-229).
namespace tavolix {

// The play button's hint, with the keys of playing.
inline constexpr int kPlayKeysHintKey = 175;
// The message when a recording cannot be opened.
inline constexpr int kWrongFileKey = 176;
// The status line while the telemetry of the playing recording is read.
inline constexpr int kReadingTelemetryKey = 177;

} // namespace tavolix
