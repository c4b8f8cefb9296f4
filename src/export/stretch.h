#pragma once
// A stretch of a drive: from an in point in one recording to an out point in
// the same or a later recording of an ordered list.
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tavolix::exporting {

// A position in one recording.
struct Mark {
    std::string file;
    double seconds = 0;
};

// The part [from, to) of one recording; to is infinity up to its end.
struct StretchPiece {
    std::string file;
    double from = 0;
    double to = std::numeric_limits<double>::infinity();
};

using Stretch = std::vector<StretchPiece>;

// The pieces of recordings (in playing order) from `in` to `out`. Without
// `in` the stretch starts at the first recording, without `out` it runs to
// the end of the last. A mark names a recording by its path as listed.
// Empty with *error set when a mark names no listed recording, a position
// is negative or not a number, or the out point lies before the in point.
Stretch BuildStretch(const std::vector<std::string>& recordings, const std::optional<Mark>& in,
                     const std::optional<Mark>& out, std::string* error);

// "FILE@SECONDS" as a mark; nullopt when the text has no '@' or the seconds
// do not read as a non-negative number.
std::optional<Mark> ParseMark(const std::string& text);

} // namespace tavolix::exporting
