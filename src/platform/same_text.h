#pragma once
// Names compared as the old platform compared them: without regard to case
// (ASCII letters; other bytes must match exactly).
#include <algorithm>
#include <cctype>
#include <string_view>

namespace tavolix {

inline bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace tavolix
