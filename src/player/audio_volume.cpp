/*
 * Writes 16-bit sound at a volume from 0 to 128, with silence and unchanged copies as fast paths.
 */
#include "player/audio_volume.h"

#include <algorithm>
#include <cstring>

namespace tavolix {

void writeAtVolume(uint8_t* dst, const uint8_t* src, int bytes, int volume, bool mute) {
    if (bytes <= 0) {
        return;
    }
    volume = std::clamp(volume, 0, 128);
    if (mute || volume == 0) {
        std::memset(dst, 0, static_cast<size_t>(bytes));
        return;
    }
    if (volume == 128) {
        std::memcpy(dst, src, static_cast<size_t>(bytes));
        return;
    }
    for (int i = 0; i + 1 < bytes; i += 2) {
        int16_t sample;
        std::memcpy(&sample, src + i, 2);
        // The product is computed as int, so 32767 * 127 cannot overflow; the division truncates
        // toward zero, so 1000 at volume 64 gives 500 and -3 gives -1.
        sample = static_cast<int16_t>(sample * volume / 128);
        std::memcpy(dst + i, &sample, 2);
    }
}

} // namespace tavolix
