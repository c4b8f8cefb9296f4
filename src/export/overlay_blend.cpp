/*
 * Blends a text strip painted by the caller into the planes of a YUV 4:2:0 picture. Blend asks the
 * options for the lines of each moment. When they differ from the last lines, or nothing was
 * prepared yet, it paints them with the options' painter and runs Prepare. Prepare turns the RGBA
 * strip into alpha-weighted Y'CbCr tables the size of the strip. Blend mixes those tables into the
 * luma plane and the half-size chroma planes from row top_, and leaves zero-alpha pixels
 * untouched.
 */
#include "export/overlay_blend.h"

#include <algorithm>
#include <cmath>

namespace tavolix::exporting {

OverlayBlender::OverlayBlender(const ClipOptions& options, int width, int height)
    : options_(options), width_(width), height_(height) {}

void OverlayBlender::Prepare(const OverlayImage& image) {
    // Both sides are made even so the strip splits into whole 2x2 chroma blocks: a 101-wide image
    // over a 1280-wide picture gives 100.
    stripWidth_ = std::min(image.width, width_) & ~1;
    stripHeight_ = std::min(image.height, height_) & ~1;
    // An image with fewer bytes than width*height*4 gives an empty strip, so Blend then draws
    // nothing.
    if (image.rgba.size() < static_cast<std::size_t>(image.width) * image.height * 4) {
        stripWidth_ = stripHeight_ = 0;
    }
    // At the bottom edge, a 720-high picture and a 94-high strip give top 626.
    top_ = options_.overlayEdge == OverlayEdge::Top ? 0 : (height_ - stripHeight_) & ~1;
    const std::size_t n = static_cast<std::size_t>(stripWidth_) * stripHeight_;
    lumaA_.assign(n, 0);
    alpha_.assign(n, 0);
    const std::size_t cn = n / 4;
    cbA_.assign(cn, 0);
    crA_.assign(cn, 0);
    chromaAlpha_.assign(cn, 0);
    // BT.601 limited range, what the encoder's input is taken to be.
    for (int y = 0; y < stripHeight_; y += 2) {
        for (int x = 0; x < stripWidth_; x += 2) {
            int sumA = 0;
            double sumCb = 0, sumCr = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const std::uint8_t* p =
                        &image.rgba[(static_cast<std::size_t>(y + dy) * image.width + x + dx) * 4];
                    const double r = p[0], g = p[1], b = p[2];
                    const int a = p[3];
                    const double luma = 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255;
                    const std::size_t i = static_cast<std::size_t>(y + dy) * stripWidth_ + x + dx;
                    // Luma times alpha is at most 235*255, so it fits 16 bits and Blend needs no
                    // multiply for the strip's side.
                    lumaA_[i] = static_cast<std::uint16_t>(std::lround(luma * a));
                    alpha_[i] = static_cast<std::uint8_t>(a);
                    sumA += a;
                    sumCb += a * (128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255);
                    sumCr += a * (128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255);
                }
            }
            const std::size_t c = static_cast<std::size_t>(y / 2) * (stripWidth_ / 2) + x / 2;
            // One chroma sample covers the 2x2 block: its alpha is the block's mean alpha, and Cb
            // and Cr are the alpha-weighted means.
            chromaAlpha_[c] = static_cast<std::uint8_t>(sumA / 4);
            cbA_[c] = static_cast<std::uint16_t>(std::lround(sumCb / 4));
            crA_[c] = static_cast<std::uint16_t>(std::lround(sumCr / 4));
        }
    }
    prepared_ = true;
}

void OverlayBlender::Blend(const ClipMoment& moment, AVFrame* picture) {
    std::vector<std::string> lines = options_.overlayText(moment);
    if (!prepared_ || lines != lines_) {
        lines_ = std::move(lines);
        Prepare(options_.overlayPainter(lines_, width_, height_));
    }
    // Rounded source-over mix. With alpha 255 the pixel becomes the strip value; with alpha 128,
    // luma 200 over 16 gives (25600+2032+127)/255 = 108.
    auto mix = [](std::uint8_t& dst, std::uint16_t weighted, int a) {
        dst = static_cast<std::uint8_t>((weighted + dst * (255 - a) + 127) / 255);
    };
    for (int y = 0; y < stripHeight_; ++y) {
        std::uint8_t* row =
            picture->data[0] + static_cast<std::ptrdiff_t>(top_ + y) * picture->linesize[0];
        const std::size_t base = static_cast<std::size_t>(y) * stripWidth_;
        for (int x = 0; x < stripWidth_; ++x) {
            const int a = alpha_[base + x];
            if (a) {
                mix(row[x], lumaA_[base + x], a);
            }
        }
    }
    const int cw = stripWidth_ / 2;
    for (int y = 0; y < stripHeight_ / 2; ++y) {
        const std::ptrdiff_t r = top_ / 2 + y;
        std::uint8_t* cb = picture->data[1] + r * picture->linesize[1];
        std::uint8_t* cr = picture->data[2] + r * picture->linesize[2];
        const std::size_t base = static_cast<std::size_t>(y) * cw;
        for (int x = 0; x < cw; ++x) {
            const int a = chromaAlpha_[base + x];
            if (a) {
                mix(cb[x], cbA_[base + x], a);
                mix(cr[x], crA_[base + x], a);
            }
        }
    }
}

} // namespace tavolix::exporting
