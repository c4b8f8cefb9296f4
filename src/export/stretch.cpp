/*
 * Turns optional in and out marks over an ordered list of recordings into one piece per recording,
 * and reads a mark from "FILE@SECONDS" text. BuildStretch finds each mark's recording by exact
 * path and checks its seconds. It then emits a piece for every recording from the in recording to
 * the out recording, bounding only the first piece by the in seconds and only the last by the out
 * seconds. Any failure returns an empty stretch, with a message when error is non-null.
 */
#include "export/stretch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tavolix::exporting {

namespace {

// The comparison is by exact string, so a recording listed twice is always found at its first
// index.
std::optional<size_t> IndexOf(const std::vector<std::string>& recordings, const std::string& f) {
    const auto it = std::find(recordings.begin(), recordings.end(), f);
    if (it == recordings.end()) {
        return std::nullopt;
    }
    return static_cast<size_t>(it - recordings.begin());
}

// Refuses NaN, infinities and negatives; zero is a valid position.
bool ValidSeconds(double s) {
    return std::isfinite(s) && s >= 0;
}

} // namespace

Stretch BuildStretch(const std::vector<std::string>& recordings, const std::optional<Mark>& in,
                     const std::optional<Mark>& out, std::string* error) {
    // Every failure goes through here, so the result is then always an empty stretch; the message
    // is dropped when error is null.
    auto fail = [error](std::string message) {
        if (error) {
            *error = std::move(message);
        }
        return Stretch{};
    };
    if (recordings.empty()) {
        return fail("no recording given");
    }
    size_t first = 0;
    // recordings is non-empty here, so size() - 1 does not wrap.
    size_t last = recordings.size() - 1;
    if (in) {
        const auto i = IndexOf(recordings, in->file);
        if (!i) {
            return fail("the in point names " + in->file + ", which is not in the list");
        }
        if (!ValidSeconds(in->seconds)) {
            return fail("the in point is not a position");
        }
        first = *i;
    }
    if (out) {
        const auto i = IndexOf(recordings, out->file);
        if (!i) {
            return fail("the out point names " + out->file + ", which is not in the list");
        }
        if (!ValidSeconds(out->seconds)) {
            return fail("the out point is not a position");
        }
        last = *i;
    }
    // Marks in different recordings are ordered by list index alone; only within one recording are
    // the seconds compared. Equal in and out seconds there would give an empty piece and are
    // refused: a.mp4@30 to a.mp4@30 fails, while b@30 to a later c@5 is accepted.
    if (last < first || (in && out && last == first && out->seconds <= in->seconds)) {
        return fail("the out point lies before the in point");
    }
    Stretch pieces;
    // A recording between the two marks keeps from 0 and to infinity, so it is taken whole; with
    // first == last, both bounds land on the one piece.
    for (size_t i = first; i <= last; ++i) {
        StretchPiece p{recordings[i]};
        if (in && i == first) {
            p.from = in->seconds;
        }
        if (out && i == last) {
            p.to = out->seconds;
        }
        pieces.push_back(std::move(p));
    }
    return pieces;
}

std::optional<Mark> ParseMark(const std::string& text) {
    const auto at = text.rfind('@');
    if (at == std::string::npos || at == 0 || at + 1 == text.size()) {
        return std::nullopt;
    }
    const std::string number = text.substr(at + 1);
    char* end = nullptr;
    const double s = std::strtod(number.c_str(), &end);
    // strtod must consume the whole remainder, so "12s" or "12 " fail; "inf" reads as a number and
    // is then refused by ValidSeconds.
    if (end != number.c_str() + number.size() || !ValidSeconds(s)) {
        return std::nullopt;
    }
    return Mark{text.substr(0, at), s};
}

} // namespace tavolix::exporting
