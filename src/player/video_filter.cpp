#include "player/video_filter.h"

extern "C" {
#include <libavutil/display.h>
}

#include <cmath>
#include <cstdio>

namespace tavolix {

int streamRotation(const AVStream* stream) {
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix) {
        return 0;
    }
    // The matrix gives the counter-clockwise angle; a phone held upright says 90 or 270.
    const double angle = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(angle)) {
        return 0;
    }
    const int quarter = static_cast<int>(std::lround(angle / 90.0));
    return ((quarter % 4) + 4) % 4 * 90;
}

std::string rotationChain(int rotation) {
    switch (rotation) {
    case 90:
        return "transpose=clock,";
    case 180:
        return "hflip,vflip,";
    case 270:
        return "transpose=cclock,";
    default:
        return "";
    }
}

std::string videoTailChain(bool verticalFlip, int boxW, int boxH) {
    std::string chain;
    if (verticalFlip) {
        chain += "vflip,";
    }
    if (boxW > 0 && boxH > 0) {
        char scale[128];
        // Resized while still in YUV; the conversion to BGRA then runs unscaled on the
        // small picture. swscale has a fast path for that only with even sizes, and its
        // vector code wants multiples of 8: together about half the scaling cost.
        std::snprintf(scale, sizeof scale,
                      "scale=w=%d:h=%d:force_original_aspect_ratio=decrease:force_divisible_by=8:"
                      "flags=bilinear,"
                      "format=yuv420p,",
                      boxW, boxH);
        chain += scale;
    }
    chain += "format=bgra";
    return chain;
}

std::string videoSourceArgs(const VideoInput& in) {
    char args[256];
    const AVRational sar = in.sampleAspect.num > 0 ? in.sampleAspect : AVRational{1, 1};
    std::snprintf(args, sizeof args,
                  "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", in.width,
                  in.height, in.format, in.timeBase.num, in.timeBase.den, sar.num, sar.den);
    return args;
}

bool VideoFilterGraph::build(const VideoInput& in, const std::string& userFilters,
                             bool verticalFlip, int boxW, int boxH) {
    // Turned upright first, so that the user's crops and zooms see the picture as shown.
    const std::string upright = rotationChain(in.rotation);
    const std::string tail = videoTailChain(verticalFlip, boxW, boxH);
    const std::string args = videoSourceArgs(in);
    const bool built = (!userFilters.empty() && graph_.build(FilterGraph::Media::Video, args,
                                                             upright + userFilters + "," + tail)) ||
                       graph_.build(FilterGraph::Media::Video, args, upright + tail);
    if (built) {
        input_ = in;
    }
    return built;
}

} // namespace tavolix
