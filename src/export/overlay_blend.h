#pragma once
// Text strips laid over the pictures of a clip: the caller's lines for each
// picture, drawn by the caller's painter, turned into Y'CbCr with alpha once
// per change and blended into the picture.
#include "export/clip_export.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <cstdint>
#include <string>
#include <vector>

namespace tavolix::exporting {

class OverlayBlender {
public:
    OverlayBlender(const ClipOptions& options, int width, int height);
    // Lays the strip of this moment over a YUV 4:2:0 picture of the size
    // given above.
    void Blend(const ClipMoment& moment, AVFrame* picture);

private:
    void Prepare(const OverlayImage& image);

    const ClipOptions& options_;
    int width_;
    int height_;
    std::vector<std::string> lines_;
    bool prepared_ = false;
    int stripWidth_ = 0;
    int stripHeight_ = 0;
    int top_ = 0; // even, so the chroma rows line up
    // Alpha-weighted luma and chroma and their alphas, full and half size.
    std::vector<std::uint16_t> lumaA_, cbA_, crA_;
    std::vector<std::uint8_t> alpha_, chromaAlpha_;
};

} // namespace tavolix::exporting
