#pragma once
// Recordings made with the ffmpeg program and exported clips read back with
// ffmpeg and ffprobe, for the clip export tests.
#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace tavolix::test {

inline std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// Standard output of a shell command; status -1 when it did not exit.
struct Command {
    int status = -1;
    std::string out;
};

inline Command RunCommand(const std::string& cmd) {
    Command r;
    FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) {
        return r;
    }
    std::array<char, 65536> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) {
        r.out.append(buf.data(), n);
    }
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// A recording of `seconds` at 25 frames a second, a key frame each second,
// with a tone (none for frequency 0); `pattern` picks the test picture so
// two recordings differ.
inline bool MakeRecording(const std::string& path, const std::string& pattern, int seconds,
                          int frequency, int sampleRate = 44100) {
    const std::string d = std::to_string(seconds);
    const std::string sound = frequency > 0
                                  ? " -f lavfi -i sine=frequency=" + std::to_string(frequency) +
                                        ":sample_rate=" + std::to_string(sampleRate) +
                                        ":duration=" + d + " -c:a aac"
                                  : "";
    return RunCommand("ffmpeg -v error -y -f lavfi -i " + pattern +
                      "=size=160x120:rate=25:duration=" + d + sound +
                      " -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p " + Quoted(path))
               .status == 0;
}

// The MD5 of each decoded picture, in order.
inline std::vector<std::string> FrameMd5s(const std::string& path) {
    const Command c = RunCommand("ffmpeg -v error -i " + Quoted(path) +
                                 " -map 0:v -pix_fmt yuv420p -f framemd5 -");
    std::vector<std::string> md5s;
    std::istringstream in(c.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        md5s.push_back(line.substr(line.rfind(',') + 1));
    }
    for (auto& m : md5s) {
        m.erase(0, m.find_first_not_of(' '));
    }
    return md5s;
}

// One stream's entry as ffprobe reports it ("codec_name", "duration", ...).
inline std::string StreamEntry(const std::string& path, const std::string& stream,
                               const std::string& entry) {
    Command c =
        RunCommand("ffprobe -v error -select_streams " + stream + " -show_entries stream=" + entry +
                   " -of default=nw=1:nk=1 " + Quoted(path));
    while (!c.out.empty() && (c.out.back() == '\n' || c.out.back() == '\r')) {
        c.out.pop_back();
    }
    return c.out;
}

// Picture `index` of a file as RGB bytes at its own size.
inline std::string FrameRgb(const std::string& path, int index, const std::string& extraInput = "",
                            const std::string& filter = "") {
    const std::string select = "select=eq(n\\," + std::to_string(index) + ")";
    std::string cmd = "ffmpeg -v error -i " + Quoted(path) + extraInput;
    if (filter.empty()) {
        cmd += " -vf '" + select + "'";
    } else {
        cmd += " -filter_complex '" + filter + "," + select + "'";
    }
    return RunCommand(cmd + " -frames:v 1 -pix_fmt rgb24 -f rawvideo -").out;
}

// Mean absolute difference of the bytes of rows [top, bottom) of two RGB
// pictures `width` wide.
inline double MeanDifference(const std::string& a, const std::string& b, int width, int top,
                             int bottom) {
    const size_t begin = static_cast<size_t>(top) * width * 3;
    const size_t end = static_cast<size_t>(bottom) * width * 3;
    if (a.size() < end || b.size() < end || end <= begin) {
        return 1e9;
    }
    double sum = 0;
    for (size_t i = begin; i < end; ++i) {
        sum += std::abs(static_cast<int>(static_cast<unsigned char>(a[i])) -
                        static_cast<int>(static_cast<unsigned char>(b[i])));
    }
    return sum / static_cast<double>(end - begin);
}

} // namespace tavolix::test
