#pragma once
// Owners of the FFmpeg objects the repair uses: the player's, under the
// names the repair code reads best with.
#include "player/av_ptr.h"

namespace tavolix::repair {

using FormatHandle = av::FormatPtr;
using CodecHandle = av::CodecPtr;
using FrameHandle = av::FramePtr;
using PacketHandle = av::PacketPtr;

} // namespace tavolix::repair
