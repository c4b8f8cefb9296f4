#include "repair_corpus.h"

#include "repair/byte_source.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace tavolix::test {
namespace fs = std::filesystem;

std::vector<ClipFormat> CameraFormats() {
    const std::string h264 = "-c:v libx264 -preset ultrafast -g 30 -bf 0 -pix_fmt yuv420p ";
    return {
        {"h264_aac_mov", "mov", h264 + "-c:a aac -ar 48000 -ac 1"},
        {"h264_aac_mp4", "mp4", h264 + "-c:a aac -ar 48000 -ac 2"},
        {"h264_pcm_mov", "mov", h264 + "-c:a pcm_s16le -ar 48000 -ac 1"},
        // An encoder that reorders pictures in a fixed pattern, as camera encoders do.
        {"h264_bframes_aac_mov", "mov",
         "-c:v libx264 -preset ultrafast -g 30 -bf 2 -x264-params "
         "b-adapt=0:scenecut=0:keyint_min=30 "
         "-pix_fmt yuv420p -c:a aac -ar 48000 -ac 1",
         "320x240", 2},
        {"h265_aac_mp4", "mp4",
         "-c:v libx265 -preset ultrafast -x265-params log-level=none:keyint=30:bframes=0 -pix_fmt "
         "yuv420p "
         "-c:a aac -ar 48000 -ac 1"},
    };
}

const ClipFormat& CameraFormat(const std::string& name) {
    static const std::vector<ClipFormat> formats = CameraFormats();
    for (const ClipFormat& f : formats) {
        if (f.name == name) {
            return f;
        }
    }
    throw std::logic_error("no format " + name);
}

std::string Quote(const fs::path& p) {
    std::string out = "'";
    for (char c : p.string()) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

std::string Output(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) {
        throw std::runtime_error("cannot run " + command);
    }
    std::string out;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) {
        out.append(buffer.data(), n);
    }
    if (::pclose(pipe.release()) != 0) {
        throw std::runtime_error("failed: " + command);
    }
    return out;
}

int ExitStatus(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

fs::path HealthyClip(const ClipFormat& format, double seconds, const std::string& pattern) {
    const fs::path folder = fs::path(TAVOLIX_REPAIR_CORPUS) / "healthy";
    fs::create_directories(folder);
    const std::string name = format.name + "_" + pattern + "_" + format.size + "_" +
                             std::to_string(static_cast<int>(seconds * 10)) + "." +
                             format.extension;
    const fs::path path = folder / name;
    if (fs::exists(path)) {
        return path;
    }
    const fs::path temp = folder / ("part" + std::to_string(::getpid()) + "_" + name);
    const std::string duration = std::to_string(seconds);
    Output("ffmpeg -nostdin -y -v error -f lavfi -i " + pattern + "=size=" + format.size +
           ":rate=30:duration=" + duration +
           " -f lavfi -i sine=frequency=440:beep_factor=4:sample_rate=48000:duration=" + duration +
           " " + format.codecArgs + " -shortest " + Quote(temp));
    fs::rename(temp, path);
    return path;
}

fs::path RowFolder(const std::string& name) {
    const fs::path folder = fs::path(TAVOLIX_REPAIR_CORPUS) / "rows" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

TopAtomPlace FindTopAtom(const fs::path& file, const std::string& type) {
    repair::FileSource source(file);
    for (const AtomHeader& a : repair::TopLevelAtoms(source).atoms) {
        if (FourCcText(a.type) == type) {
            return {a.offset, a.size};
        }
    }
    return {};
}

void CopyHead(const fs::path& source, const fs::path& target, uint64_t bytes) {
    std::ifstream in(source, std::ios::binary);
    std::vector<char> data(bytes);
    in.read(data.data(), static_cast<std::streamsize>(bytes));
    std::ofstream out(target, std::ios::binary);
    out.write(data.data(), in.gcount());
}

std::vector<Packet> Packets(const fs::path& file) {
    std::istringstream lines(
        Output("ffprobe -v error -show_entries packet=stream_index,pos,size,pts_time,duration_time "
               "-of csv=p=0 " +
               Quote(file)));
    std::vector<Packet> packets;
    std::string line;
    while (std::getline(lines, line)) {
        Packet p;
        char comma;
        std::istringstream fields(line);
        // ffprobe's field order: stream_index, pts_time, duration_time, size, pos
        fields >> p.stream >> comma >> p.pts >> comma >> p.duration >> comma >> p.size >> comma >>
            p.pos;
        if (fields) {
            packets.push_back(p);
        }
    }
    return packets;
}

std::vector<std::string> PictureMd5s(const fs::path& file) {
    std::istringstream lines(
        Output("ffmpeg -nostdin -v error -i " + Quote(file) + " -map 0:v:0 -f framemd5 -"));
    std::vector<std::string> md5s;
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] != '#') {
            md5s.push_back(line.substr(line.rfind(',') + 2));
        }
    }
    return md5s;
}

double Duration(const fs::path& file, const std::string& kind) {
    const std::string what = kind.empty()
                                 ? "-show_entries format=duration"
                                 : "-select_streams " + kind + ":0 -show_entries stream=duration";
    return std::stod(Output("ffprobe -v error " + what + " -of csv=p=0 " + Quote(file)));
}

std::vector<std::string> FolderListing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace tavolix::test
