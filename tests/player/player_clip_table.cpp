#include "player_clip_table.h"

#include "player_test_support.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace tavolix::test {
namespace fs = std::filesystem;

namespace {

std::string run(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    if (!pipe) {
        throw std::runtime_error("cannot run: " + command);
    }
    std::string out;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
        out.append(buffer, n);
    }
    return out;
}

// Microseconds of `ts` units of num/den, rounded to nearest as the player does.
int64_t toUs(int64_t ts, int64_t num, int64_t den) {
    const long double us = static_cast<long double>(ts) * num * 1'000'000 / den;
    return static_cast<int64_t>(std::llround(us));
}

} // namespace

int ReferenceClip::pictureAt(int64_t us) const {
    int found = -1;
    for (size_t i = 0; i < pictures.size(); ++i) {
        if (pictures[i].startUs <= us) {
            found = static_cast<int>(i);
        }
    }
    return found;
}

QImage ReferenceClip::picture(int index) const {
    const std::string raw = path + ".bgra";
    const size_t frameBytes = static_cast<size_t>(width) * height * 4;
    if (!raw_) {
        raw_ = std::make_shared<const std::vector<unsigned char>>(readBytes(raw));
    }
    const std::vector<unsigned char>& bytes = *raw_;
    if (index < 0 || (static_cast<size_t>(index) + 1) * frameBytes > bytes.size()) {
        return {};
    }
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        std::memcpy(image.scanLine(y),
                    bytes.data() + frameBytes * static_cast<size_t>(index) +
                        static_cast<size_t>(y) * width * 4,
                    static_cast<size_t>(width) * 4);
    }
    return image;
}

ReferenceClip describeClip(const std::string& path) {
    ReferenceClip clip;
    clip.path = path;
    const std::string quoted = "\"" + path + "\"";
    std::istringstream format(run("ffprobe -v error -show_entries format=start_time,duration "
                                  "-of default=nw=1:nk=1 " +
                                  quoted));
    double start = 0;
    double duration = 0;
    format >> start >> duration;
    clip.durationUs = static_cast<int64_t>(std::llround(duration * 1e6));
    const int64_t startUs = static_cast<int64_t>(std::llround(start * 1e6));
    clip.hasSound =
        run("ffprobe -v error -select_streams a -show_entries stream=index -of csv=p=0 " + quoted)
            .find_first_of("0123456789") != std::string::npos;

    std::istringstream stream(run("ffprobe -v error -select_streams v:0 -show_entries "
                                  "stream=width,height,time_base -of default=nw=1:nk=1 " +
                                  quoted));
    std::string timeBase;
    if (!(stream >> clip.width >> clip.height >> timeBase)) {
        return clip; // no picture stream
    }
    const int64_t num = std::stoll(timeBase.substr(0, timeBase.find('/')));
    const int64_t den = std::stoll(timeBase.substr(timeBase.find('/') + 1));
    std::istringstream frames(run("ffprobe -v error -select_streams v:0 -show_entries "
                                  "frame=best_effort_timestamp,pkt_duration -of csv=p=0 " +
                                  quoted));
    std::string line;
    while (std::getline(frames, line)) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos) {
            continue;
        }
        const int64_t ts = std::stoll(line.substr(0, comma));
        const int64_t dur = std::stoll(line.substr(comma + 1));
        clip.pictures.push_back({toUs(ts, num, den) - startUs, toUs(ts + dur, num, den) - startUs});
    }
    const std::string raw = path + ".bgra";
    if (!fs::exists(raw)) {
        // Decoded under a name of this writer's own and renamed whole: cases
        // of the same clip run in parallel processes.
        const std::string part = privateTempName(raw);
        const std::string command =
            "ffmpeg -nostdin -y -v error -i " + quoted +
            " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt bgra \"" + part + "\"";
        if (std::system(command.c_str()) != 0) {
            fs::remove(part);
            throw std::runtime_error("cannot decode: " + command);
        }
        fs::rename(part, raw);
    }
    return clip;
}

double meanDifference(const QImage& a, const QImage& b) {
    if (a.isNull() || a.size() != b.size()) {
        return 255;
    }
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            sum += std::abs(qRed(p[x]) - qRed(q[x])) + std::abs(qGreen(p[x]) - qGreen(q[x])) +
                   std::abs(qBlue(p[x]) - qBlue(q[x]));
        }
    }
    return sum / (3.0 * a.width() * a.height());
}

} // namespace tavolix::test
