/*
 * Turns one sidecar text line into a GPS fix and a G-sensor sample. SplitSidecarLine repairs the
 * raw bytes and splits them into non-empty fields. ParseSidecarInteger and ParseSidecarDecimal
 * each accept a single field only when all of it is a number. ParseSidecarLine reads fixed field
 * positions from the split and gives nothing when any used field fails.
 */
#include "telemetry/sidecar_line.h"

#include "telemetry/numbers.h"

#include <charconv>
#include <cmath>

namespace tavolix {

std::vector<std::string> SplitSidecarLine(std::string_view in) {
    std::string line(in);
    // A NUL alone between two commas becomes '0', so that field survives the NUL cut below. For
    // example, "1,\0,2" becomes "1,0,2". The index then skips past the closing comma, so in
    // ",\0,\0," only the first NUL is replaced and the second one ends the line.
    for (size_t i = 0; i + 2 < line.size();) {
        if (line[i] == ',' && line[i + 1] == '\0' && line[i + 2] == ',') {
            line[i + 1] = '0';
            i += 3;
        } else {
            ++i;
        }
    }
    // Any other NUL ends the line, and everything from it on is dropped.
    if (auto nul = line.find('\0'); nul != std::string::npos) {
        line.resize(nul);
    }
    std::vector<std::string> fields;
    std::string cur;
    char quote = 0;
    for (char c : line) {
        // Inside quotes every byte, commas included, joins the field until the matching quote. The
        // quote characters stay in the field, so a quoted number later fails to parse.
        if (quote != 0) {
            cur.push_back(c);
            if (c == quote) {
                quote = 0;
            }
            continue;
        }
        // Empty fields are dropped, so ",," shifts every later field down one position and changes
        // which value ParseSidecarLine reads at each index.
        if (c == ',' || c == '\r' || c == '\n') {
            if (!cur.empty()) {
                fields.push_back(std::move(cur));
            }
            cur.clear();
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        }
        cur.push_back(c);
    }
    if (!cur.empty()) {
        fields.push_back(std::move(cur));
    }
    return fields;
}

std::optional<int32_t> ParseSidecarInteger(std::string_view f) {
    size_t i = 0;
    // Only leading spaces are skipped; a trailing space leaves ptr short of the end, and the field
    // fails.
    while (i < f.size() && f[i] == ' ') {
        ++i;
    }
    f.remove_prefix(i);
    // from_chars takes '-' but not '+', so a leading '+' is removed here, and "+-5" is refused so
    // that two signs never parse.
    if (!f.empty() && f[0] == '+') {
        f.remove_prefix(1);
        if (!f.empty() && f[0] == '-') {
            return std::nullopt;
        }
    }
    int32_t v = 0;
    auto [ptr, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
    // Fails on a value outside int32 (from_chars reports an error), on trailing characters, or on
    // a field that is empty or all spaces.
    if (ec != std::errc{} || ptr != f.data() + f.size() || f.empty()) {
        return std::nullopt;
    }
    return v;
}

std::optional<double> ParseSidecarDecimal(std::string_view f) {
    while (!f.empty() && f.front() == ' ') {
        f.remove_prefix(1);
    }
    while (!f.empty() && f.back() == ' ') {
        f.remove_suffix(1);
    }
    if (!f.empty() && f[0] == '+') {
        f.remove_prefix(1);
        if (!f.empty() && f[0] == '-') {
            return std::nullopt;
        }
    }
    if (f.empty()) {
        return std::nullopt;
    }
    // Only digits, one separator, sign and exponent: no "inf", "nan" or hex.
    for (char c : f) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) {
            return std::nullopt;
        }
    }
    double v = 0;
    auto [ptr, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
    // Anything from_chars did not consume makes the field fail. For example, "1.2.3" stops at the
    // second '.' and "1e" stops at 'e'.
    if (ptr != f.data() + f.size()) {
        return std::nullopt;
    }
    // Overflow is tested before the general error check. That way "1e999" gives 0.0 rather than
    // nothing, and its line still parses.
    if (ec == std::errc::result_out_of_range || !std::isfinite(v)) {
        return 0.0; // a number, but out of range: only damage writes one
    }
    if (ec != std::errc{}) {
        return std::nullopt;
    }
    return v;
}

std::optional<SidecarFix> ParseSidecarLine(std::string_view line) {
    const auto f = SplitSidecarLine(line);
    // Index 15 is the highest one read, so at least sixteen fields are needed; extra fields are
    // ignored.
    if (f.size() < 16) {
        return std::nullopt;
    }
    SidecarFix fix;
    auto hour = ParseSidecarInteger(f[0]);
    auto minute = ParseSidecarInteger(f[1]);
    auto second = ParseSidecarInteger(f[2]);
    // Fields 3, 4, 6 and 9 are never read.
    auto lat = ParseSidecarDecimal(f[5]);
    auto lon = ParseSidecarDecimal(f[7]);
    auto speed = ParseSidecarDecimal(f[8]);
    auto year = ParseSidecarInteger(f[10]);
    auto month = ParseSidecarInteger(f[11]);
    auto day = ParseSidecarInteger(f[12]);
    auto x = ParseSidecarInteger(f[13]);
    auto y = ParseSidecarInteger(f[14]);
    auto z = ParseSidecarInteger(f[15]);
    if (!hour || !minute || !second || !lat || !lon || !speed || !year || !month || !day || !x ||
        !y || !z) {
        return std::nullopt;
    }
    // Altitude, direction, validity and sUTC stay at their zero defaults, and so do the sample's
    // min, sec and graph values.
    fix.gps.wHour = *hour;
    fix.gps.wMinute = *minute;
    fix.gps.wSecond = *second;
    fix.gps.dwLat = PositionToDegrees(*lat);
    fix.gps.dwLon = PositionToDegrees(*lon);
    fix.gps.usSpeed = RoundHalfEvenInt32(*speed);
    fix.gps.wYear = *year;
    fix.gps.wMonth = *month;
    fix.gps.wDay = *day;
    fix.sample.x = *x;
    fix.sample.y = *y;
    fix.sample.z = *z;
    return fix;
}

} // namespace tavolix
