#include "settings/ini_file.h"

#include "platform/atomic_file.h"
#include "platform/same_text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tavolix {

namespace {

// Lines longer than this are kept whole when copied but are never taken for
// a section header or one of our keys: no setting of ours is that long, and
// a damaged file must not make us hold a gigabyte line in memory.
constexpr size_t kMaxParsedLine = 4096;

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) {
            std::fclose(f);
        }
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) {
        ++b;
    }
    while (e > b && IsBlank(s[e - 1])) {
        --e;
    }
    return s.substr(b, e - b);
}

// One line as far as it matters for parsing: its first bytes, whether there
// were more, and whether it ended with CR LF.
struct LineHead {
    std::string head;
    bool truncated = false;
    bool hasNewline = false;
    bool crlf = false;
};

enum class LineKind { Blank, Comment, Section, Entry, Other };

struct Classified {
    LineKind kind = LineKind::Other;
    std::string name;  // section or key
    std::string value; // entry value (trimmed, quotes removed)
};

Classified Classify(const LineHead& line) {
    Classified c;
    if (line.truncated) {
        return c; // too long to be one of ours; copied as it stands
    }
    const std::string t = Trim(line.head);
    if (t.empty()) {
        c.kind = LineKind::Blank;
    } else if (t[0] == ';') {
        c.kind = LineKind::Comment;
    } else if (t[0] == '[') {
        c.kind = LineKind::Section;
        size_t close = t.find(']');
        c.name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    } else if (size_t eq = t.find('='); eq != std::string::npos) {
        c.kind = LineKind::Entry;
        c.name = Trim(t.substr(0, eq));
        c.value = Trim(t.substr(eq + 1));
        if (c.value.size() >= 2 && (c.value.front() == '"' || c.value.front() == '\'') &&
            c.value.back() == c.value.front()) {
            c.value = c.value.substr(1, c.value.size() - 2);
        }
    }
    return c;
}

// Reads one line; the bytes past kMaxParsedLine go to `spill` (or are dropped
// when it is null). Returns false at end of file with nothing read.
template <typename BeforeSpill>
bool ReadLine(std::FILE* in, LineHead& line, std::FILE* spill, BeforeSpill beforeSpill) {
    line = LineHead{};
    int ch;
    bool any = false;
    while ((ch = std::fgetc(in)) != EOF) {
        any = true;
        if (ch == '\n') {
            line.hasNewline = true;
            break;
        }
        if (line.head.size() < kMaxParsedLine) {
            line.head.push_back(static_cast<char>(ch));
        } else {
            if (!line.truncated) {
                line.truncated = true;
                if (spill) {
                    beforeSpill();
                    std::fwrite(line.head.data(), 1, line.head.size(), spill);
                }
            }
            if (spill) {
                std::fputc(ch, spill);
            }
        }
    }
    if (!line.truncated && !line.head.empty() && line.head.back() == '\r' && line.hasNewline) {
        line.crlf = true;
    }
    return any;
}

} // namespace

bool TIniFile::FileExists() const {
    std::error_code ec;
    return std::filesystem::is_regular_file(path_, ec);
}

std::optional<std::string> TIniFile::ReadValue(const std::string& section,
                                               const std::string& key) const {
    FilePtr in(std::fopen(path_.c_str(), "rb"));
    if (!in) {
        return std::nullopt;
    }
    LineHead line;
    bool inSection = false, seenSection = false;
    while (ReadLine(in.get(), line, nullptr, [] {})) {
        Classified c = Classify(line);
        if (c.kind == LineKind::Section) {
            if (seenSection && inSection) {
                return std::nullopt; // the first matching section is the one that counts
            }
            inSection = SameText(c.name, section);
            seenSection = seenSection || inSection;
        } else if (inSection && c.kind == LineKind::Entry && SameText(c.name, key)) {
            return c.value;
        }
    }
    return std::nullopt;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& fallback) const {
    return ReadValue(section, key).value_or(fallback);
}

std::optional<int> ParseIniInteger(const std::string& text) {
    std::string t = Trim(text);
    bool negative = false;
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < t.size() && t[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= t.size()) {
        return std::nullopt;
    }
    long long v = 0;
    auto [ptr, ec] = std::from_chars(t.data() + i, t.data() + t.size(), v, base);
    if (ec != std::errc() || ptr != t.data() + t.size()) {
        return std::nullopt;
    }
    if (negative) {
        v = -v;
    }
    if (base == 16 && !negative && v > 0x7FFFFFFFLL && v <= 0xFFFFFFFFLL) {
        v = static_cast<int>(static_cast<unsigned>(v)); // hexadecimal spells the bit pattern
    }
    if (v < INT32_MIN || v > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(v);
}

std::optional<double> ParseLocaleFloat(const std::string& text, char decimalSeparator) {
    std::string t = Trim(text);
    if (t.empty()) {
        return std::nullopt;
    }
    if (decimalSeparator != '.') {
        if (t.find('.') != std::string::npos) {
            return std::nullopt;
        }
        for (char& c : t) {
            if (c == decimalSeparator) {
                c = '.';
            }
        }
    }
    const char* b = t.data();
    if (*b == '+') {
        ++b;
    }
    double v = 0;
    auto [ptr, ec] = std::from_chars(b, t.data() + t.size(), v, std::chars_format::general);
    if (ec != std::errc() || ptr != t.data() + t.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int fallback) const {
    auto raw = ReadValue(section, key);
    if (!raw) {
        return fallback;
    }
    return ParseIniInteger(*raw).value_or(fallback);
}

double TIniFile::ReadFloat(const std::string& section, const std::string& key, double fallback,
                           char decimalSeparator) const {
    auto raw = ReadValue(section, key);
    if (!raw) {
        return fallback;
    }
    return ParseLocaleFloat(*raw, decimalSeparator).value_or(fallback);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Write through a symbolic link to the file it names, so the link stays.
    fs::path target = path_;
    if (fs::is_symlink(path_, ec)) {
        target = fs::weakly_canonical(path_, ec);
        if (ec) {
            throw IniWriteError(path_);
        }
    }
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    // A file marked read-only stays untouched, even for an administrator
    // whom the system would let replace it.
    if (exists && (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0 ||
                   ::access(target.c_str(), W_OK) != 0)) {
        throw IniWriteError(path_);
    }

    // Written beside the file and renamed over it, so the settings are never
    // half written; the stream goes through a descriptor of its own.
    std::optional<AtomicFile> temporary;
    FilePtr out;
    try {
        temporary.emplace(target);
        const int fd = ::dup(temporary->Fd());
        out.reset(fd >= 0 ? ::fdopen(fd, "wb") : nullptr);
        if (!out && fd >= 0) {
            ::close(fd);
        }
    } catch (const std::system_error&) {
    }
    if (!out) {
        throw IniWriteError(path_);
    }
    auto fail = [&]() {
        out.reset();
        throw IniWriteError(path_);
    };

    std::string eol = "\n";
    bool eolKnown = false;
    bool lastEndedWithNewline = true;
    bool anyLine = false;
    bool inTarget = false, done = false, sectionFound = false;
    std::vector<LineHead> pendingBlanks; // blank lines at the end of the target section
    auto put = [&](const std::string& s) {
        if (!s.empty() && std::fwrite(s.data(), 1, s.size(), out.get()) != s.size()) {
            fail();
        }
    };
    auto entry = [&]() { return key + "=" + value + eol; };
    auto writeLine = [&](const LineHead& l) {
        if (!l.truncated) {
            put(l.head);
        }
        if (l.hasNewline) {
            put("\n");
        }
    };
    auto flushBlanks = [&]() {
        for (const auto& b : pendingBlanks) {
            writeLine(b);
        }
        pendingBlanks.clear();
    };

    if (exists) {
        FilePtr in(std::fopen(target.c_str(), "rb"));
        if (!in) {
            fail();
        }
        LineHead line;
        // Long lines spill straight to the output as they are read; they are
        // never ours, so they are always copied.
        while (ReadLine(in.get(), line, out.get(), flushBlanks)) {
            anyLine = true;
            lastEndedWithNewline = line.hasNewline;
            if (!eolKnown && line.hasNewline) {
                eol = line.crlf ? "\r\n" : "\n";
                eolKnown = true;
            }
            if (line.truncated) {
                flushBlanks();
                if (line.hasNewline) {
                    put("\n");
                }
                continue;
            }
            Classified c = Classify(line);
            if (c.kind == LineKind::Section) {
                if (inTarget && !done) {
                    put(entry());
                    done = true;
                }
                flushBlanks();
                inTarget = !sectionFound && SameText(c.name, section);
                sectionFound = sectionFound || inTarget;
                writeLine(line);
            } else if (inTarget && !done && c.kind == LineKind::Entry && SameText(c.name, key)) {
                flushBlanks();
                put(entry());
                done = true;
                if (!line.hasNewline) {
                    lastEndedWithNewline = true;
                }
            } else if (inTarget && !done && c.kind == LineKind::Blank) {
                pendingBlanks.push_back(line);
            } else {
                flushBlanks();
                writeLine(line);
            }
        }
        if (std::ferror(in.get())) {
            fail();
        }
    }
    if (inTarget && !done) {
        if (!lastEndedWithNewline && pendingBlanks.empty()) {
            put(eol);
        }
        // The entry goes after the section's last line, before its trailing blanks.
        if (!pendingBlanks.empty() && !pendingBlanks.back().hasNewline) {
            pendingBlanks.back().hasNewline = true;
        }
        put(entry());
        flushBlanks();
        done = true;
    } else {
        flushBlanks();
    }
    if (!done) {
        if (anyLine && !lastEndedWithNewline) {
            put(eol);
        }
        put("[" + section + "]" + eol + entry());
    }
    if (std::fflush(out.get()) != 0) {
        fail();
    }
    ::fchmod(temporary->Fd(), exists ? (st.st_mode & 07777) : 0644);
    if (std::fclose(out.release()) != 0) {
        throw IniWriteError(path_);
    }
    try {
        temporary->Commit();
    } catch (const std::system_error&) {
        throw IniWriteError(path_);
    }
}

} // namespace tavolix
