/*
 * Turns the picture sliders' positions into adjustment values and the number texts the player's
 * filters take, and works out the zoom's crop origin and the full view's bounds. AdjustNumberText
 * makes each text: it rounds the widened float to 15 significant digits through printf's exponent
 * form, strips trailing zeros, picks ExponentForm or PlainForm by the exponent and then swaps in
 * the locale's separator. ComputePictureAdjustment runs the three value functions and passes each
 * result through AdjustNumberText.
 */
#include "playback/picture_adjust.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace tavolix {

namespace {

constexpr int kSignificantDigits = 15;

// The first digit comes before the point, the rest after it: digits "15" with exponent -6 give
// "1.5E-6", and a single digit gives "1E-6".
std::string ExponentForm(bool negative, const std::string& digits, int exponent) {
    std::string out = negative ? "-" : "";
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += 'E';
    out += std::to_string(exponent);
    return out;
}

// Exponent -2 with digits "15" gives "0.015"; exponent 2 gives "150", padded with zeros; exponent
// 0 gives "1.5".
std::string PlainForm(bool negative, const std::string& digits, int exponent) {
    std::string out = negative ? "-" : "";
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
        return out;
    }
    const auto intDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
        out += digits;
        out.append(intDigits - digits.size(), '0');
        return out;
    }
    out += digits.substr(0, intDigits);
    out += '.';
    out += digits.substr(intDigits);
    return out;
}

} // namespace

std::string AdjustNumberText(float value, char decimalSeparator) {
    const long double v = value;
    if (std::isnan(v)) {
        return "NAN";
    }
    if (std::isinf(v)) {
        return v < 0 ? "-INF" : "INF";
    }
    if (v == 0) {
        return "0";
    }
    // The digits and exponent of the value rounded to 15 significant digits.
    char buf[64];
    // Precision 14 means one digit before the point plus 14 after it, 15 in all: 0.5 gives
    // "5.00000000000000e-01".
    std::snprintf(buf, sizeof buf, "%.*Le", kSignificantDigits - 1, std::fabs(v));
    const std::string text(buf);
    const std::size_t e = text.find('e');
    std::string digits;
    for (std::size_t i = 0; i < e; ++i) {
        if (text[i] != '.') {
            digits += text[i];
        }
    }
    // Trailing zeros are stripped but one digit is always kept, so 0.5 ends up as digits "5" with
    // exponent -1, giving "0.5".
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }
    // atoi reads the signed exponent that follows the 'e'.
    const int exponent = std::atoi(text.c_str() + e + 1);
    const bool negative = v < 0;
    const bool tiny = exponent < -5; // below 0.00001 after rounding
    std::string out = (tiny || exponent >= kSignificantDigits)
                          ? ExponentForm(negative, digits, exponent)
                          : PlainForm(negative, digits, exponent);
    if (decimalSeparator != '.') {
        for (char& c : out) {
            if (c == '.') {
                c = decimalSeparator;
            }
        }
    }
    return out;
}

// Computed in extended precision and stored as 32-bit values, as the fields are.
float BrightnessValue(int position) {
    // Position 5 gives 0.5; the division is done in long double, then rounded to float.
    return static_cast<float>(static_cast<long double>(position) / 10);
}

float SaturationValue(int position) {
    return static_cast<float>(static_cast<long double>(position) / 10);
}

float HueValue(int position) {
    // Position 50 gives 0.5 * pi, about 1.5708 radians.
    return static_cast<float>(static_cast<long double>(position) / 100 *
                              std::numbers::pi_v<long double>);
}

PictureAdjustment ComputePictureAdjustment(int bright, int sat, int hue, char decimalSeparator) {
    PictureAdjustment a;
    a.brightness = BrightnessValue(bright);
    a.saturation = SaturationValue(sat);
    a.hue = HueValue(hue);
    a.filterText = "hue=b=" + AdjustNumberText(a.brightness, decimalSeparator);
    a.saturationArg = AdjustNumberText(a.saturation, decimalSeparator);
    a.hueArg = AdjustNumberText(a.hue, decimalSeparator);
    return a;
}

CropOrigin ZoomCropOrigin(int mouseX, int mouseY) {
    constexpr long double kScale = 2.44L;
    // Mouse (231, 173) gives (244, 244). Truncation goes toward zero, so x 130 gives -2.44, which
    // becomes -2.
    return {static_cast<int>(std::trunc((mouseX - 131) * kScale)),
            static_cast<int>(std::trunc((mouseY - 73) * kScale))};
}

std::string ZoomFilterText(int mouseX, int mouseY) {
    const CropOrigin o = ZoomCropOrigin(mouseX, mouseY);
    return "crop=1/3*in_w:1/3*in_h:" + std::to_string(o.x) + ":" + std::to_string(o.y);
}

PanelBounds FullViewBounds(int screenWidth, int screenHeight) {
    constexpr int kTop = 70;
    // A 1920 x 1080 screen gives {0, 70, 1920, 940}.
    return {0, kTop, screenWidth, screenHeight - kTop - kTop};
}

} // namespace tavolix
