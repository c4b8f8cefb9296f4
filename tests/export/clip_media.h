#pragma once
// Recordings made with the ffmpeg program and exported clips read back with
// ffmpeg and ffprobe, for the clip export tests.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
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

// Runs `cmd` through the shell with `redirect` after it; what reaches the
// shell's standard output is kept.
inline Command RunRedirected(const std::string& cmd, const std::string& redirect) {
    Command r;
    FILE* p = popen((cmd + " " + redirect).c_str(), "r");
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

inline Command RunCommand(const std::string& cmd) {
    return RunRedirected(cmd, "2>/dev/null");
}

// The command's standard error instead of its output.
inline Command RunForMessages(const std::string& cmd) {
    return RunRedirected(cmd, "2>&1 >/dev/null");
}

// A recording of `seconds` at `rate` frames a second, a key frame each
// second, with a tone (none for frequency 0); `pattern` picks the test
// picture so two recordings differ.
inline bool MakeRecording(const std::string& path, const std::string& pattern, int seconds,
                          int frequency, int sampleRate = 44100, int rate = 25) {
    const std::string d = std::to_string(seconds);
    const std::string sound = frequency > 0
                                  ? " -f lavfi -i sine=frequency=" + std::to_string(frequency) +
                                        ":sample_rate=" + std::to_string(sampleRate) +
                                        ":duration=" + d + " -c:a aac"
                                  : "";
    return RunCommand("ffmpeg -v error -y -f lavfi -i " + pattern +
                      "=size=160x120:rate=" + std::to_string(rate) + ":duration=" + d + sound +
                      " -c:v libx264 -preset ultrafast -g " + std::to_string(rate) +
                      " -pix_fmt yuv420p " + Quoted(path))
               .status == 0;
}

// A recording whose picture flashes white at the start of every second (the
// picture shown at 0 s, 1 s, ...) while its sound beeps for 40 ms, so that
// picture and sound can be matched in a clip. `rate` divides a second into
// whole pictures; `extra` goes before the output name (muxer options).
inline bool MakeSyncedRecording(const std::string& path, int seconds, int rate,
                                const std::string& extra = "", int sampleRate = 48000) {
    const std::string d = std::to_string(seconds);
    return RunCommand("ffmpeg -v error -y -f lavfi -i \"color=c=black:s=160x120:r=" +
                      std::to_string(rate) + ":d=" + d +
                      ",drawbox=c=white:t=fill:enable='lt(mod(t\\,1)\\,0.001)'\" -f lavfi -i "
                      "\"sine=f=1000:sample_rate=" +
                      std::to_string(sampleRate) + ":d=" + d +
                      ",volume=enable='gte(mod(t\\,1)\\,0.04)':volume=0\" -c:v libx264 -preset "
                      "ultrafast -g " +
                      std::to_string(rate) + " -pix_fmt yuv420p -c:a aac " + extra + " " +
                      Quoted(path))
               .status == 0;
}

// One value per decoded frame of a stream, with the frame's time: the rows
// of a lavfi graph read by ffprobe ("movie=" or "amovie=" of the file).
inline std::vector<std::pair<double, double>> FrameValues(const std::string& graph,
                                                          const std::string& tag) {
    const Command c =
        RunCommand("ffprobe -v error -f lavfi " + Quoted(graph) +
                   " -show_entries frame=pts_time:frame_tags=" + tag + " -of csv=p=0");
    std::vector<std::pair<double, double>> rows;
    std::istringstream in(c.out);
    std::string line;
    while (std::getline(in, line)) {
        const auto comma = line.find(',');
        if (comma == std::string::npos) {
            continue;
        }
        const std::string value = line.substr(comma + 1);
        rows.emplace_back(std::stod(line.substr(0, comma)),
                          value.find("inf") != std::string::npos ? -200.0 : std::stod(value));
    }
    return rows;
}

// The times of the white pictures of a clip of synced recordings.
inline std::vector<double> FlashTimes(const std::string& path) {
    std::vector<double> times;
    for (const auto& [t, luma] :
         FrameValues("movie=" + path + ",signalstats", "lavfi.signalstats.YAVG")) {
        if (luma > 100) {
            times.push_back(t);
        }
    }
    return times;
}

// The times where the beeps of such a clip begin, to 5 ms.
inline std::vector<double> BeepTimes(const std::string& path, int sampleRate = 48000) {
    std::vector<double> times;
    double before = -200;
    for (const auto& [t, rms] :
         FrameValues("amovie=" + path + ",asetnsamples=n=" + std::to_string(sampleRate / 200) +
                         ",astats=metadata=1:reset=1",
                     "lavfi.astats.Overall.RMS_level")) {
        if (rms > -30 && before <= -30) {
            times.push_back(t);
        }
        before = rms;
    }
    return times;
}

// The distance of each flash from the nearest beep; empty when there are
// not as many beeps as flashes.
inline std::vector<double> SoundOffsets(const std::string& path) {
    const std::vector<double> flashes = FlashTimes(path);
    const std::vector<double> beeps = BeepTimes(path);
    std::vector<double> offsets;
    if (flashes.size() != beeps.size()) {
        return offsets;
    }
    for (std::size_t i = 0; i < flashes.size(); ++i) {
        offsets.push_back(beeps[i] - flashes[i]);
    }
    return offsets;
}

// Telemetry appended to an MP4 as a KX640T camera writes it: a "free" atom
// per second holding "GPS " and the fix of that second. Fix i is of
// 2023-04-01 at hh:mm:ss + i, at 37 35.125' N 127 00.5' E, `speed` + i km/h.
inline bool AppendFreeGps(const std::string& path, int hh, int mm, int ss, int seconds,
                          int speed = 40) {
    std::string bytes;
    const auto le32 = [&bytes](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
        }
    };
    const auto f32 = [&le32](float f) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        le32(bits);
    };
    constexpr std::size_t kAtom = 256;
    for (int i = 0; i < seconds; ++i) {
        const std::size_t start = bytes.size();
        bytes += std::string("\0\0\1\0freeGPS ", 12); // 256, big-endian
        bytes.resize(start + 48, '\0');
        const int t = hh * 3600 + mm * 60 + ss + i;
        for (const int v : {t / 3600, t / 60 % 60, t % 60, 23, 4, 1}) {
            le32(static_cast<std::uint32_t>(v));
        }
        bytes += std::string("A\0\0\0", 4);
        f32(3735.125f);
        f32(12700.5f);
        f32(static_cast<float>(speed + i));
        f32(30.0f);
        bytes.resize(start + kAtom, '\0');
    }
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << bytes;
    return static_cast<bool>(out);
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

// Pixels of rows [top, bottom) of two RGB pictures `width` wide that differ
// by more than a blend's rounding in any colour.
inline int DifferentPixels(const std::string& a, const std::string& b, int width, int top,
                           int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t i = (static_cast<size_t>(y) * width + x) * 3;
            if (i + 2 >= a.size() || i + 2 >= b.size()) {
                return count + 1;
            }
            for (int c = 0; c < 3; ++c) {
                if (std::abs(static_cast<unsigned char>(a[i + c]) -
                             static_cast<unsigned char>(b[i + c])) > 48) {
                    ++count;
                    break;
                }
            }
        }
    }
    return count;
}

} // namespace tavolix::test
