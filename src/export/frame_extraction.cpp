/*
 * Builds the encoder command that extracts JPEG frames from a recording, plus small text helpers
 * used with it and with the console capture. BuildExtractionCommand derives the extension and base
 * name from the source's file name. It then fills a display string wrapped in /bin/sh and an
 * argument list passed straight to the program. Only the argument list escapes '%' and guards
 * names that start with '-'.
 */
#include "export/frame_extraction.h"

#include <algorithm>
#include <cctype>

namespace tavolix {

namespace {

std::string FileName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string UpperExtension(const std::string& path) {
    const std::string name = FileName(path);
    const std::size_t dot = name.find_last_of('.');
    // Taken from the last dot and upper-cased, so clip.v2.mov gives .MOV.
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return ext;
}

// The encoder reads "%" in an output name as the start of the counter
// pattern; a literal one is written twice.
std::string EscapePercent(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') {
            out += '%';
        }
    }
    return out;
}

// A name that starts with "-" would be read as an option.
std::string NotAnOption(const std::string& path) {
    return !path.empty() && path[0] == '-' ? "./" + path : path;
}

} // namespace

std::string ExtractionBaseName(const std::string& source) {
    const std::string name = FileName(source);
    // Cut at the first dot, so clip.v2.mov gives clip.
    const std::size_t dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

ExtractionCommand BuildExtractionCommand(const std::string& exePath, const std::string& source,
                                         const std::string& folder) {
    ExtractionCommand c;
    const std::string ext = UpperExtension(source);
    const std::string base = ExtractionBaseName(source);
    const std::string pattern = "/FRONT_" + base + "_%03d.jpg";
    // For any other extension no program or arguments are set and innerText stays empty, so
    // commandText wraps an empty string.
    if (ext == ".MOV" || ext == ".AVI" || ext == ".MP4") {
        // The source and folder go into this display text without quoting.
        c.innerText = exePath + kEncoderPath + " " + "-i " + source +
                      " -map 0:0 -ss 1 -t 60 -f image2  -qscale 0 -vcodec mjpeg " + folder +
                      pattern + " -y";
        c.program = exePath + kEncoderPath;
        // Stream 0:0 from one second in, for 60 seconds, written as FRONT_<base>_001.jpg upward,
        // overwriting. Only the folder and base are escaped, so the %03d counter stays a pattern;
        // for example, folder out%dir becomes out%%dir.
        c.arguments = {"-i",
                       NotAnOption(source),
                       "-map",
                       "0:0",
                       "-ss",
                       "1",
                       "-t",
                       "60",
                       "-f",
                       "image2",
                       "-qscale",
                       "0",
                       "-vcodec",
                       "mjpeg",
                       NotAnOption(EscapePercent(folder + "/FRONT_" + base) + "_%03d.jpg"),
                       "-y"};
    }
    c.commandText = "/bin/sh -c \"" + c.innerText + "\"";
    return c;
}

std::string ExtractionStatusText(const std::string& lang) {
    if (lang == "KOR") {
        return "파일에서 이미지 추출중...";
    }
    if (lang == "ENG") {
        return "Extract continous images from current movie...";
    }
    if (lang == "JAP") {
        return "ビデオファイルからイメージを抽出します。";
    }
    // Any other language code gives an empty text.
    return {};
}

std::string CollapseDoubleCarriageReturns(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        // Each pair of carriage returns becomes one, so \r\r\r gives \r\r: the first two merge and
        // the third stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\r') {
            ++i;
        }
    }
    return out;
}

} // namespace tavolix
