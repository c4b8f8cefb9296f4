/*
 * Provides two text-file helpers and a wildcard matcher that prDeleteFiles uses to choose what to
 * remove. Failures in prWriteTextDebug are thrown, while prDeleteFiles swallows every error.
 */
#include "platform/file_ops.h"

#include <cctype>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace tavolix {

void prWriteTextDebug(std::string_view text, const std::filesystem::path& fileName) {
    // Binary mode keeps the "\r\n" below from being translated, and app places each line at the
    // end.
    std::ofstream out(fileName, std::ios::binary | std::ios::app);
    if (!out) {
        throw std::runtime_error("I/O error: cannot open " + fileName.string());
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.write("\r\n", 2);
    // The stream is flushed before the check so that a failed write is reported here rather than
    // lost in the destructor.
    out.flush();
    if (!out) {
        throw std::runtime_error("I/O error: cannot write " + fileName.string());
    }
}

namespace {
char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
} // namespace

bool MatchesMask(std::string_view name, std::string_view mask) {
    // "*.*" means every file, also those without an extension.
    if (mask == "*.*" || mask == "*") {
        return true;
    }
    // Iterative wildcard match with one backtrack point for the last '*'.
    size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || Lower(mask[m]) == Lower(name[n]))) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            // Records where the star is so that a later mismatch can retry with the star taking
            // one more name character. For "a*c" against "abxc", the star swallows "b", then "bx",
            // and then 'c' matches, giving true.
            starM = m++;
            starN = n;
        } else if (starM != std::string_view::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "abc*" matches "abc".
    while (m < mask.size() && mask[m] == '*') {
        ++m;
    }
    return m == mask.size();
}

void prDeleteFiles(const std::filesystem::path& folder, std::string_view mask) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        return;
    }
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code fileEc;
        // Symlinks are included even when dangling; remove() deletes the link, not its target.
        if (!it->is_regular_file(fileEc) && !it->is_symlink(fileEc)) {
            continue;
        }
        if (MatchesMask(it->path().filename().string(), mask)) {
            std::filesystem::remove(it->path(), fileEc);
        }
    }
}

} // namespace tavolix
