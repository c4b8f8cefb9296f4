/*
 * Reduces 16-bit PCM blocks to peaks by channel parity, scales peaks to meter positions, and hands
 * them from the audio thread to the window's thread through one 64-bit atomic word. Publish merges
 * into peaks not yet taken, Take empties the word, and MeterSilenceWatch decides whether the
 * meters show new peaks, fall to zero or stay.
 */
#include "playback/sound_levels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavolix {

PcmPeaks GetPcmPeaks(const void* samples, std::size_t sizeInBytes, int channels) {
    PcmPeaks p;
    if (channels <= 0 || samples == nullptr) {
        return p;
    }
    const std::size_t frames = (sizeInBytes / 2) / static_cast<std::size_t>(channels);
    const auto* bytes = static_cast<const unsigned char*>(samples);
    const std::size_t count = frames * static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < count; ++i) {
        std::int16_t s;
        // The block need not be aligned for 16-bit reads.
        std::memcpy(&s, bytes + 2 * i, sizeof s);
        const int a = std::abs(static_cast<int>(s));
        // Channels 0, 2, ... feed even and 1, 3, ... feed odd, so with four channels two channels
        // share each peak.
        int& peak = (i % static_cast<std::size_t>(channels)) % 2 == 0 ? p.even : p.odd;
        peak = std::max(peak, a);
    }
    return p;
}

int MeterPosition(int peak) {
    // nearbyint rounds in the current mode, which is to nearest, halves to even.
    const double shown = std::nearbyint(static_cast<double>(peak) * 100.0 / 4096.0);
    return static_cast<int>(std::clamp(shown, 0.0, static_cast<double>(kMeterMax)));
}

namespace {
constexpr std::uint64_t Pack(PcmPeaks p) {
    // Even sits in the high half below bit 63, the fresh flag, so readers mask that bit off.
    return (static_cast<std::uint64_t>(p.even) << 32) | static_cast<std::uint32_t>(p.odd);
}
} // namespace

void PcmPeakHandOver::Publish(PcmPeaks peaks) noexcept {
    std::uint64_t old = packed_.load(std::memory_order_relaxed);
    for (;;) {
        PcmPeaks merged = peaks;
        if (old & kFresh) {
            merged.even = std::max(merged.even, static_cast<int>((old >> 32) & 0x7fffffff));
            merged.odd = std::max(merged.odd, static_cast<int>(old & 0xffffffff));
        }
        // A failed exchange reloads old, so the merge is redone against the newest peaks not yet
        // taken.
        if (packed_.compare_exchange_weak(old, Pack(merged) | kFresh, std::memory_order_release,
                                          std::memory_order_relaxed)) {
            return;
        }
    }
}

std::optional<PcmPeaks> PcmPeakHandOver::Take() noexcept {
    // Swapping in 0 clears the flag along with the peaks, so a later Take returns nothing until
    // the next Publish.
    const std::uint64_t v = packed_.exchange(0, std::memory_order_acquire);
    if (!(v & kFresh)) {
        return std::nullopt;
    }
    return PcmPeaks{static_cast<int>((v >> 32) & 0x7fffffff), static_cast<int>(v & 0xffffffff)};
}

std::optional<PcmPeaks> MeterSilenceWatch::Next(std::optional<PcmPeaks> taken,
                                                Clock::time_point now) {
    if (taken) {
        lastBlock_ = now;
        return taken;
    }
    if (lastBlock_ && now - *lastBlock_ >= silence_) {
        lastBlock_.reset();
        return PcmPeaks{};
    }
    return std::nullopt;
}

} // namespace tavolix
