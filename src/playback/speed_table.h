#pragma once
#include <optional>

namespace tavolix {

// Playback speed of a position of the speed slider (-3 … 3); nullopt outside.
inline std::optional<double> PlaybackSpeedFactor(int position) {
    static constexpr double kFactors[] = {0.1, 0.3, 0.7, 1.0, 1.3, 1.7, 2.0};
    if (position < -3 || position > 3) {
        return std::nullopt;
    }
    return kFactors[position + 3];
}

} // namespace tavolix
