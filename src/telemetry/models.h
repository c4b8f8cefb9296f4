#pragma once
// The recorder model ids. Ids are compared as exact, case-sensitive texts.
#include <array>
#include <string_view>

namespace tavolix {

inline constexpr std::string_view kModelKX310P = "KX310P";
inline constexpr std::string_view kModelKX520MOV = "KX520MOV";
inline constexpr std::string_view kModelKX520AVI = "KX520AVI";
inline constexpr std::string_view kModelKX640T = "KX640T";
inline constexpr std::string_view kModelPV750 = "PV750";

// In the order in which the reader dispatch compares them.
inline constexpr std::array<std::string_view, 5> kAllModels = {
    kModelKX310P, kModelKX520MOV, kModelKX520AVI, kModelKX640T, kModelPV750};

inline bool IsKnownModel(std::string_view id) {
    for (auto m : kAllModels) {
        if (m == id) {
            return true;
        }
    }
    return false;
}

// Readers append this end marker to their trace file.
inline constexpr std::string_view kTraceEndMarker = "종료";

} // namespace tavolix
