#pragma once
// Number helpers shared by the readers: positions, IEEE singles, hex text.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace tavolix {

// Degrees-and-minutes divided by 100 (3730.5 -> 37.305) to decimal degrees.
// The sign is kept in both parts: -37.305 -> -37.508333...
double DdmmToDegrees(double x);

// A stored position ddmm.mmmm / dddmm.mmmm to decimal degrees rounded to
// millionths, ties to even. Values that are not finite or too large to round
// give 0: only damaged data holds them.
double PositionToDegrees(double stored);

// Rounds to the nearest integer, ties to even; 0 when not finite or outside
// the 32-bit range.
int32_t RoundHalfEvenInt32(double v);

// The IEEE-754 single whose bits are given (most significant first), decoded
// as Sign x M x 2^(E-23); exponent 0 and 255 get no special meaning, so the
// result is always finite. A value whose bits without the sign are 0 gives 0.
double DecodeSingleBits(uint32_t bits);

inline constexpr std::string_view kHexSingleMessage = "Enter an 8 digit hexadecimal number";

// Eight hexadecimal digits, most significant first, as a single-precision
// value. Other text gives 0 after passing kHexSingleMessage to showMessage.
double HexTextToSingle(std::string_view text,
                       const std::function<void(std::string_view)>& showMessage = {});

// Upper-case hex, two digits per byte, in byte order: 0A FF -> "0AFF".
std::string BytesToHexText(std::span<const uint8_t> bytes);

// Integer division truncating toward zero, as the graph rules use it.
inline int32_t DivTrunc(int32_t a, int32_t d) {
    return static_cast<int32_t>(static_cast<int64_t>(a) / d);
}

} // namespace tavolix
