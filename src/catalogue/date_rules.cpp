/*
 * Turns a recording's file name, folder name or last-write time into a "yyyy-MM-dd hh:nn" or
 * "yyyy-MM-dd hh:nn:ss" text. FileDateTimeText picks one naming rule by model id. Each rule cuts
 * fields out of the name by character position through Chars. IsDateTimeText then decides whether
 * the cut text is a real date; if it is not, the file's time, taken by LocalFileTime and written
 * by FormatDateTime, is used instead. The rules therefore do not check their input: a name that is
 * too short or shaped otherwise just yields a text that fails the check.
 */
#include "catalogue/date_rules.h"

#include <cstdio>
#include <vector>

namespace tavolix {

namespace {

// Positions in names count characters, not bytes: a text is cut at UTF-8
// character boundaries, each byte of an invalid sequence counting as one
// character so that any name can be cut.
class Chars {
public:
    // starts_ gets the byte offset of each character plus a final entry at the end of the text, so
    // character k (1-based) spans starts_[k-1] up to starts_[k].
    explicit Chars(std::string_view text) : text_(text) {
        size_t i = 0;
        while (i < text_.size()) {
            starts_.push_back(i);
            i += Length(i);
        }
        starts_.push_back(text_.size());
    }
    int Count() const { return static_cast<int>(starts_.size()) - 1; }
    // Characters first .. first + count - 1 (1-based); the part beyond the end is empty.
    std::string Copy(int first, int count) const {
        // A start before 1 eats into the count: Copy(0, 3) covers characters 1 and 2.
        if (first < 1) {
            count += first - 1;
            first = 1;
        }
        if (count <= 0 || first > Count()) {
            return {};
        }
        // The end is clamped to the last character, so Copy(4, 10) of a 5-character text gives
        // characters 4 and 5.
        const int last = std::min(Count(), first + count - 1);
        return text_.substr(starts_[first - 1], starts_[last] - starts_[first - 1]);
    }
    // 1-based position of the first character equal to c, 0 when none.
    int Pos(char c) const {
        for (int i = 0; i < Count(); ++i) {
            // Only each character's first byte is compared, so an ASCII c can match only a
            // one-byte character.
            if (text_[starts_[i]] == c) {
                return i + 1;
            }
        }
        return 0;
    }

private:
    size_t Length(size_t i) const {
        const auto b = static_cast<unsigned char>(text_[i]);
        // The sequence length comes from the lead byte; a byte of no known lead form counts as
        // one.
        size_t n = b < 0x80           ? 1
                   : (b >> 5) == 0x6  ? 2
                   : (b >> 4) == 0xE  ? 3
                   : (b >> 3) == 0x1E ? 4
                                      : 1;
        // A sequence cut off by the end of the text, or holding a byte that is not 10xxxxxx,
        // counts as one character of one byte.
        if (i + n > text_.size()) {
            return 1;
        }
        for (size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(text_[i + k]) & 0xC0) != 0x80) {
                return 1;
            }
        }
        return n;
    }
    std::string text_;
    std::vector<size_t> starts_;
};

// On false, value may hold part of the digits; the caller then rejects the text without reading
// it.
bool Digits(std::string_view t, size_t at, size_t count, int& value) {
    if (at + count > t.size()) {
        return false;
    }
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (t[i] < '0' || t[i] > '9') {
            return false;
        }
        value = value * 10 + (t[i] - '0');
    }
    return true;
}

bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysIn(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12; IsDateTimeText range-checks the month before calling.
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

std::string RemoveAll(std::string s, char c) {
    std::erase(s, c);
    return s;
}

std::string TwoDigits(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

std::string PV750Text(std::string_view name, const LocalDateTime& fileTime, std::string_view folder,
                      int currentYear) {
    // Example: folder ".../40512/" and currentYear 2024. The separator is dropped and the last
    // five characters "40512" are kept, giving "2024-05-12". A name starting "1530" then adds "
    // 15:30"; a name holding "SOS" takes the hour and minute of the file time instead.
    const Chars f(folder);
    const std::string withoutSep = f.Copy(1, f.Count() - 1);
    const Chars fw(withoutSep);
    const std::string y = fw.Count() > 5 ? fw.Copy(fw.Count() - 4, 5) : withoutSep;
    const Chars yc(y);
    const std::string decade = std::to_string(currentYear).substr(0, 3);
    std::string t = decade + yc.Copy(1, 1) + "-" + yc.Copy(2, 2) + "-" + yc.Copy(4, 2);
    if (name.find("SOS") != std::string_view::npos) {
        t += " " + TwoDigits(fileTime.hour) + ":" + TwoDigits(fileTime.minute);
    } else {
        const Chars n(name);
        t += " " + n.Copy(1, 2) + ":" + n.Copy(3, 2);
    }
    return t;
}

std::string KX640TText(std::string_view name) {
    // Example: "20240512_153045_ABCD.mp4" has its dot at 21. Characters 1 to 16 lose their
    // underscores, giving "20240512153045", which becomes "2024-05-12 15:30:45". Without a dot, p
    // is 0, nothing is copied, and the text fails the check.
    const Chars n(name);
    const int p = n.Pos('.');
    const Chars d(RemoveAll(n.Copy(1, p - 5), '_'));
    return d.Copy(1, 4) + "-" + d.Copy(5, 2) + "-" + d.Copy(7, 2) + " " + d.Copy(9, 2) + ":" +
           d.Copy(11, 2) + ":" + d.Copy(13, 2);
}

// The family rule: four prefix characters, then YYMMDD-HHMMSS.
std::string KX520Text(std::string_view name) {
    const Chars n(name);
    const int p = n.Pos('.');
    // Example: "ABCD240512-153045.avi" gives "240512 153045", then "20240512 153045", then
    // "2024-05-12 15:30:45"; position 9 is the space and is skipped.
    std::string d = n.Copy(5, p - 5);
    for (char& c : d) {
        if (c == '-') {
            c = ' ';
        }
    }
    const Chars t("20" + d);
    return t.Copy(1, 4) + "-" + t.Copy(5, 2) + "-" + t.Copy(7, 2) + " " + t.Copy(10, 2) + ":" +
           t.Copy(12, 2) + ":" + t.Copy(14, 2);
}

} // namespace

LocalDateTime LocalFileTime(std::time_t fileTime) {
    std::tm tm{};
    if (!localtime_r(&fileTime, &tm)) {
        return {};
    }
    // Seconds above 59 become 59, then an odd second goes down: 37 gives 36, and 60 gives 58. A
    // failed conversion gives all zeros.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
            tm.tm_hour,        tm.tm_min,     (tm.tm_sec > 59 ? 59 : tm.tm_sec) / 2 * 2};
}

std::string FormatDateTime(const LocalDateTime& t) {
    // Written digit by digit: a load formats one text per file.
    std::string out = "0000-00-00 00:00:00";
    // Writes the lowest `width` digits from right to left. A negative value is written as zeros,
    // and a wider value loses its high digits: year 12345 gives "2345".
    const auto put = [&out](size_t at, size_t width, int value) {
        unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
        for (size_t i = 0; i < width; ++i) {
            out[at + width - 1 - i] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
    };
    put(0, 4, t.year);
    put(5, 2, t.month);
    put(8, 2, t.day);
    put(11, 2, t.hour);
    put(14, 2, t.minute);
    put(17, 2, t.second);
    return out;
}

bool IsDateTimeText(std::string_view t) {
    if (t.size() != 16 && t.size() != 19) {
        return false;
    }
    // s stays 0 for the 16-character form, so the seconds test passes.
    int y, mo, d, h, mi, s = 0;
    if (!Digits(t, 0, 4, y) || t[4] != '-' || !Digits(t, 5, 2, mo) || t[7] != '-' ||
        !Digits(t, 8, 2, d) || t[10] != ' ' || !Digits(t, 11, 2, h) || t[13] != ':' ||
        !Digits(t, 14, 2, mi)) {
        return false;
    }
    if (t.size() == 19 && (t[16] != ':' || !Digits(t, 17, 2, s))) {
        return false;
    }
    // Days are checked against the month and leap year: "2023-02-29 10:00" fails, "2024-02-29
    // 10:00" passes.
    return y >= 1 && mo >= 1 && mo <= 12 && d >= 1 && d <= DaysIn(y, mo) && h <= 23 && mi <= 59 &&
           s <= 59;
}

std::string FileDateTimeText(std::string_view name, const LocalDateTime& fileTime,
                             std::string_view folder, std::string_view model, int currentYear) {
    std::string t;
    // KX310P shares the KX640T rule. Any other model leaves t empty, which the check rejects, so
    // the file time is used.
    if (model == "PV750") {
        t = PV750Text(name, fileTime, folder, currentYear);
    } else if (model == "KX640T" || model == "KX310P") {
        t = KX640TText(name);
    } else if (model == "KX520") {
        t = KX520Text(name);
    }
    return IsDateTimeText(t) ? t : FormatDateTime(fileTime);
}

int CurrentLocalYear() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // If localtime_r fails, tm stays zeroed and the year returned is 1900.
    localtime_r(&now, &tm);
    return tm.tm_year + 1900;
}

} // namespace tavolix
