/*
 * Converts stored numbers for the readers: degree-and-minute positions to decimal degrees, doubles
 * to 32-bit integers, IEEE single bits and their hex text to doubles, and bytes to hex text. Input
 * that cannot be converted yields 0 rather than an error.
 */
#include "telemetry/numbers.h"

#include <cmath>
#include <cstdio>

namespace tavolix {

double DdmmToDegrees(double x) {
    const double t = std::trunc(x);
    // Example: 37.305 gives 37 + 0.305 × 100 / 60 = 37.508333... Because trunc keeps the sign, the
    // minutes stay negative for negative input.
    return t + (x - t) * 100.0 / 60.0;
}

double PositionToDegrees(double stored) {
    if (!std::isfinite(stored)) {
        return 0.0;
    }
    // Example: 3730.5 → 37.305 → 37.508333... → 37508333.33 → rounded to 37508333 → 37.508333.
    const double scaled = DdmmToDegrees(stored / 100.0) * 1000000.0;
    // Beyond 2^53 a double holds no fraction; such values only come from damage.
    if (!std::isfinite(scaled) || std::fabs(scaled) > 9.0e15) {
        return 0.0;
    }
    // nearbyint follows the current rounding mode, which rounds ties to even by default.
    return std::nearbyint(scaled) / 1000000.0;
}

int32_t RoundHalfEvenInt32(double v) {
    if (!std::isfinite(v)) {
        return 0;
    }
    const double r = std::nearbyint(v);
    // The range is checked after rounding, so 2147483647.4 still gives 2147483647.
    if (r < -2147483648.0 || r > 2147483647.0) {
        return 0;
    }
    return static_cast<int32_t>(r);
}

double DecodeSingleBits(uint32_t bits) {
    if ((bits & 0x7FFFFFFFu) == 0) {
        return 0.0;
    }
    const double sign = (bits & 0x80000000u) ? -1.0 : 1.0;
    const int e = static_cast<int>((bits >> 23) & 0xFFu) - 127;
    const uint32_t m = (bits & 0x7FFFFFu) | 0x800000u;
    // Example: 0x3F800000 has e = 0 and m = 2^23, giving 2^23 × 2^-23 = 1.0.
    return sign * std::ldexp(static_cast<double>(m), e - 23);
}

double HexTextToSingle(std::string_view text,
                       const std::function<void(std::string_view)>& showMessage) {
    auto fail = [&] {
        if (showMessage) {
            showMessage(kHexSingleMessage);
        }
        return 0.0;
    };
    if (text.size() < 8) {
        return fail();
    }
    // The whole text must be a hexadecimal number of at most 32 bits.
    uint64_t whole = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return fail();
        }
        whole = whole * 16 + static_cast<uint64_t>(d);
        // This is checked after every digit, so the value never grows past 36 bits before failing.
        if (whole > 0xFFFFFFFFull) {
            return fail();
        }
    }
    uint32_t v = 0;
    for (size_t i = 0; i < 8; ++i) {
        char c = text[i];
        // Every character passed the first loop, so it is a hex digit; OR-ing with 0x20
        // lower-cases a letter.
        uint32_t d = (c <= '9') ? static_cast<uint32_t>(c - '0')
                                : static_cast<uint32_t>((c | 0x20) - 'a' + 10);
        v = v * 16 + d;
    }
    return DecodeSingleBits(v);
}

std::string BytesToHexText(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

} // namespace tavolix
