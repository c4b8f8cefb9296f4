#pragma once
// The size column's text.
#include <cstdint>
#include <string>
#include <string_view>

namespace tavolix {

// Size in kilobytes rounded to a whole number (halves away from zero), digits
// grouped by three with `groupSeparator`, then " k": 1234567 bytes -> "1,206 k".
std::string SizeText(int64_t bytes, std::string_view groupSeparator);

} // namespace tavolix
