#pragma once

#include <cstdint>

namespace tavolix {

// Writes `bytes` of signed 16-bit sound from `src` to `dst` at `volume` (0 ... 128, 128
// unchanged); muted or volume 0 writes silence. The sound itself is never changed in
// place, so the audio hook and the meters see the decoded level.
void writeAtVolume(uint8_t* dst, const uint8_t* src, int bytes, int volume, bool mute);

} // namespace tavolix
