#pragma once
// Peak levels of the played sound for the two meters, and their hand-over
// from the audio thread to the window's thread.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tavolix {

// The meters' range.
inline constexpr int kMeterMax = 128;

struct PcmPeaks {
    int even = 0; // highest |sample| of channels 0, 2, ...
    int odd = 0;  // highest |sample| of channels 1, 3, ...
    bool operator==(const PcmPeaks&) const = default;
};

// Peaks of a block of signed 16-bit samples interleaved by channel. Only
// whole frames are read: (sizeInBytes / 2) / channels of them. -32768 counts
// as 32768. No channels (or fewer) gives zero peaks and reads nothing.
PcmPeaks GetPcmPeaks(const void* samples, std::size_t sizeInBytes, int channels);

// A meter position for a peak: Round(peak * 100 / 4096), halves to even,
// held to 0 ... 128 (a peak of 5223 or more fills the meter).
int MeterPosition(int peak);

// The audio thread publishes each block's peaks; the window's thread takes
// the highest of those published since its last take. Neither side waits.
class PcmPeakHandOver {
public:
    void Publish(PcmPeaks peaks) noexcept;
    // Nothing when no block was published since the last take.
    std::optional<PcmPeaks> Take() noexcept;

private:
    static constexpr std::uint64_t kFresh = std::uint64_t{1} << 63;
    std::atomic<std::uint64_t> packed_{0};
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
};

// Brings the meters down when the sound stops (pause, stop, the end of a
// recording): no block arrives then, so the last peaks would stay up. Used
// on the window's thread only.
class MeterSilenceWatch {
public:
    using Clock = std::chrono::steady_clock;
    explicit MeterSilenceWatch(std::chrono::milliseconds silence) : silence_(silence) {}
    // What the meters should show now: the peaks taken over, when there are
    // some; zero peaks once, when no block came for the silence time; nothing
    // (keep the meters) otherwise.
    std::optional<PcmPeaks> Next(std::optional<PcmPeaks> taken, Clock::time_point now);

private:
    std::chrono::milliseconds silence_;
    std::optional<Clock::time_point> lastBlock_;
};

} // namespace tavolix
