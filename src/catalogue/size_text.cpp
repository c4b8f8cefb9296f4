/*
 * Turns a byte count into the size column's grouped kilobyte text.
 */
#include "catalogue/size_text.h"

namespace tavolix {

std::string SizeText(int64_t bytes, std::string_view groupSeparator) {
    const bool negative = bytes < 0;
    // Negating in unsigned arithmetic also handles INT64_MIN.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(bytes) : bytes;
    // For 1234567 bytes: 1205 k with 647 left over, which is at least 512, so 1206.
    const uint64_t k = magnitude / 1024 + (magnitude % 1024 >= 512 ? 1 : 0);
    const std::string digits = std::to_string(k);
    // -100 bytes rounds to 0 and gives "0 k", not "-0 k".
    std::string out = negative && k != 0 ? "-" : "";
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) {
            out += groupSeparator;
        }
        out += digits[i];
    }
    return out + " k";
}

} // namespace tavolix
