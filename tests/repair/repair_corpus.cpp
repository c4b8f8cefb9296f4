/*
 * Builds and reads the corpus the repair tests use. Healthy clips are made by running ffmpeg on
 * lavfi sources and are cached under the corpus folder, each test row gets a fresh folder, and cut
 * copies are made by copying a file's first bytes. Output and ExitStatus run shell commands with
 * paths wrapped by Quote, and Packets, Pictures, SoundSamples and Duration parse what ffprobe and
 * ffmpeg print. FindTopAtom reads the top-level atom layout. WithAtomsAmongSamples splices atoms
 * into the media data and moves every chunk offset in the index to match.
 */
#include "repair_corpus.h"

#include "repair/byte_source.h"
#include "telemetry/mov_atoms.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace tavolix::test {
namespace fs = std::filesystem;

std::vector<ClipFormat> CameraFormats() {
    // Shared H.264 options: a key picture every 30 pictures (-g 30) and no B-frames (-bf 0).
    const std::string h264 = "-c:v libx264 -preset ultrafast -g 30 -bf 0 -pix_fmt yuv420p ";
    return {
        {"h264_aac_mov", "mov", h264 + "-c:a aac -ar 48000 -ac 1"},
        {"h264_aac_mp4", "mp4", h264 + "-c:a aac -ar 48000 -ac 2"},
        {"h264_pcm_mov", "mov", h264 + "-c:a pcm_s16le -ar 48000 -ac 1"},
        // An encoder that reorders pictures in a fixed pattern, as camera encoders do.
        {"h264_bframes_aac_mov", "mov",
         "-c:v libx264 -preset ultrafast -g 30 -bf 2 -x264-params "
         "b-adapt=0:scenecut=0:keyint_min=30 "
         "-pix_fmt yuv420p -c:a aac -ar 48000 -ac 1"},
        // x264 as it comes: B-frames chosen picture by picture, as references
        // of each other (pyramid), one key picture in 250.
        {"h264_adaptive_bframes_aac_mov", "mov",
         "-c:v libx264 -pix_fmt yuv420p -c:a aac -ar 48000 -ac 1"},
        {"h264_adaptive_bframes_pcm_mov", "mov",
         "-c:v libx264 -pix_fmt yuv420p -c:a pcm_s16le -ar 48000 -ac 2"},
        {"h265_aac_mp4", "mp4",
         "-c:v libx265 -preset ultrafast -x265-params log-level=none:keyint=30:bframes=0 -pix_fmt "
         "yuv420p "
         "-c:a aac -ar 48000 -ac 1"},
        {"h265_bframes_aac_mp4", "mp4",
         "-c:v libx265 -preset ultrafast -x265-params "
         "log-level=none:keyint=30:bframes=4:b-adapt=2:b-pyramid=1 -pix_fmt yuv420p "
         "-c:a aac -ar 48000 -ac 1"},
        {"h264_aac_mov_29_97fps", "mov", h264 + "-c:a aac -ar 48000 -ac 1", "320x240",
         "30000/1001"},
    };
}

// The list is built once, so the reference returned stays valid for the life of the program. An
// unknown name throws std::logic_error rather than returning an empty format.
const ClipFormat& CameraFormat(const std::string& name) {
    static const std::vector<ClipFormat> formats = CameraFormats();
    for (const ClipFormat& f : formats) {
        if (f.name == name) {
            return f;
        }
    }
    throw std::logic_error("no format " + name);
}

// Wraps the path in single quotes and turns each embedded quote into '\'' (close the quote,
// escaped quote, reopen). For example, a'b becomes 'a'\''b'.
std::string Quote(const fs::path& p) {
    std::string out = "'";
    for (char c : p.string()) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

std::string Output(const std::string& command) {
    // The deleter closes the pipe only if an exception leaves early; release() below hands it to
    // an explicit pclose, so it is never closed twice.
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
    // pclose returns the command's wait status; anything other than 0 throws, so the output of a
    // failed command is never returned.
    if (::pclose(pipe.release()) != 0) {
        throw std::runtime_error("failed: " + command);
    }
    return out;
}

int ExitStatus(const std::string& command) {
    const int status = std::system(command.c_str());
    // Returns -1 when the shell did not exit normally, for example when it was killed by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The file name holds every parameter that changes the clip, so different clips never share a
// cache entry. For example, h264_aac_mov with testsrc2 for 6 s becomes
// h264_aac_mov_testsrc2_320x240_30_sine_60.mov, and the 29.97 format puts "30000_1001" in place of
// "30".
fs::path HealthyClip(const ClipFormat& format, double seconds, const std::string& pattern) {
    const fs::path folder = fs::path(TAVOLIX_REPAIR_CORPUS) / "healthy";
    fs::create_directories(folder);
    std::string rate = format.rate;
    std::replace(rate.begin(), rate.end(), '/', '_');
    const std::string sound = format.sound.substr(0, format.sound.find('='));
    const std::string name = format.name + "_" + pattern + "_" + format.size + "_" + rate + "_" +
                             sound + "_" + std::to_string(static_cast<int>(seconds * 10)) + "." +
                             format.extension;
    const fs::path path = folder / name;
    if (fs::exists(path)) {
        return path;
    }
    // ffmpeg writes to a name that holds the process id, and the file is renamed only after Output
    // returns without throwing. So a half-made clip never sits under the cached name, and parallel
    // test processes do not write the same temporary file.
    const fs::path temp = folder / ("part" + std::to_string(::getpid()) + "_" + name);
    const std::string duration = std::to_string(seconds);
    Output("ffmpeg -nostdin -y -v error -f lavfi -i " + pattern + "=size=" + format.size +
           ":rate=" + format.rate + ":duration=" + duration + " -f lavfi -i " + format.sound +
           ":sample_rate=48000:duration=" + duration + " " + format.codecArgs + " -shortest " +
           Quote(temp));
    fs::rename(temp, path);
    return path;
}

fs::path RowFolder(const std::string& name) {
    const fs::path folder = fs::path(TAVOLIX_REPAIR_CORPUS) / "rows" / name;
    // Anything left from an earlier run is removed, so each row starts from an empty folder.
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

TopAtomPlace FindTopAtom(const fs::path& file, const std::string& type) {
    repair::FileSource source(file);
    // Returns the first top-level atom whose four-character type matches, or an empty place when
    // none does.
    for (const AtomHeader& a : repair::TopLevelAtoms(source).atoms) {
        if (FourCcText(a.type) == type) {
            return {a.offset, a.size};
        }
    }
    return {};
}

void CopyHead(const fs::path& source, const fs::path& target, uint64_t bytes) {
    std::ifstream in(source, std::ios::binary);
    // The buffer is sized to the bytes asked for. If the source is shorter, gcount limits the
    // write to what was actually read.
    std::vector<char> data(bytes);
    in.read(data.data(), static_cast<std::streamsize>(bytes));
    std::ofstream out(target, std::ios::binary);
    out.write(data.data(), in.gcount());
}

std::vector<Packet> Packets(const fs::path& file) {
    std::istringstream lines(
        Output("ffprobe -v error -show_entries packet=stream_index,pos,size,pts_time,duration_time,"
               "flags -of csv=p=0 " +
               Quote(file)));
    std::vector<Packet> packets;
    std::string line;
    while (std::getline(lines, line)) {
        Packet p;
        char comma;
        std::string flags;
        std::istringstream fields(line);
        // ffprobe's field order: stream_index, pts_time, duration_time, size, pos, flags
        fields >> p.stream >> comma >> p.pts >> comma >> p.duration >> comma >> p.size >> comma >>
            p.pos >> comma >> flags;
        // A line that does not parse fully is skipped instead of adding a partly filled packet. A
        // packet is key when its flags contain 'K'.
        if (!fields.fail()) {
            p.key = flags.find('K') != std::string::npos;
            packets.push_back(p);
        }
    }
    return packets;
}

std::vector<Packet> WholeBefore(const std::vector<Packet>& packets, int stream, uint64_t offset) {
    std::vector<Packet> whole;
    for (const Packet& p : packets) {
        // A packet counts only when it ends at or before the offset. With pos 1000 and size 500 it
        // is kept for offset 1500 and dropped for offset 1499.
        if (p.stream == stream && p.pos + p.size <= offset) {
            whole.push_back(p);
        }
    }
    return whole;
}

std::vector<std::string> PictureMd5s(const fs::path& file) {
    std::vector<std::string> md5s;
    for (const Picture& p : Pictures(file)) {
        md5s.push_back(p.md5);
    }
    return md5s;
}

std::vector<Picture> Pictures(const fs::path& file) {
    // framemd5 prints each picture's time in its stream's time base.
    std::istringstream lines(
        Output("ffmpeg -nostdin -v error -i " + Quote(file) + " -map 0:v:0 -f framemd5 -"));
    std::vector<Picture> pictures;
    double timeBase = 0;
    std::string line;
    while (std::getline(lines, line)) {
        // Only stream 0's time base is read, because -map 0:v:0 gives framemd5 a single stream.
        // With "#tb 0: 1/30" a pts of 45 becomes 1.5 s.
        if (line.rfind("#tb 0: ", 0) == 0) {
            int num = 0;
            int den = 1;
            std::sscanf(line.c_str() + 7, "%d/%d", &num, &den);
            timeBase = static_cast<double>(num) / den;
        } else if (!line.empty() && line[0] != '#') {
            long long stream = 0, dts = 0, pts = 0;
            std::sscanf(line.c_str(), "%lld, %lld, %lld", &stream, &dts, &pts);
            pictures.push_back(
                {static_cast<double>(pts) * timeBase, line.substr(line.rfind(',') + 2)});
        }
    }
    return pictures;
}

std::vector<int16_t> SoundSamples(const fs::path& file) {
    const std::string raw = Output("ffmpeg -nostdin -v error -i " + Quote(file) +
                                   " -map 0:a:0 -ac 1 -ar 48000 -f s16le -");
    // ffmpeg writes raw 16-bit samples; they are copied byte for byte, and an odd trailing byte
    // would be dropped by the halving.
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

double Duration(const fs::path& file, const std::string& kind) {
    // An empty kind asks for the container's duration; otherwise the duration of the first stream
    // of that kind is asked for. std::stod throws if ffprobe prints no number.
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
    // The names are sorted, so two listings compare equal whatever order the directory returns
    // them in.
    std::sort(names.begin(), names.end());
    return names;
}

std::string Atom(const std::string& type, const std::string& payload) {
    // The 32-bit big-endian size counts the 8-byte header, so a 10-byte payload gives 18, written
    // as 00 00 00 12. The type is expected to be four characters.
    const auto size = static_cast<uint32_t>(payload.size() + 8);
    std::string s = {char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
    return s + type + payload;
}

void WithAtomsAmongSamples(const fs::path& source, const fs::path& target, size_t every,
                           const std::function<std::string(size_t n)>& makeAtom) {
    std::string file;
    {
        std::ifstream in(source, std::ios::binary);
        // The whole source is read into memory, and every span below points into this string.
        file.assign(std::istreambuf_iterator<char>(in), {});
    }
    const auto bytes = std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    std::optional<Box> mdat;
    std::optional<Box> moov;
    for (const Box& b : ChildBoxes(bytes)) {
        if (b.type == FourCc("mdat")) {
            mdat = b;
        } else if (b.type == FourCc("moov")) {
            moov = b;
        }
    }
    // The media data must have an 8-byte header and come before the index. The rebuild below
    // rewrites the media data first and relies on the index lying after it.
    if (!mdat || !moov || mdat->whole.size() - mdat->payload.size() != 8 ||
        moov->whole.data() < mdat->whole.data()) {
        throw std::runtime_error("expected media data with an 8-byte header before the index");
    }
    // Turns a span into its byte offset within the file.
    const auto at = [&](std::span<const uint8_t> s) {
        return static_cast<size_t>(s.data() - bytes.data());
    };
    // The chunks of every track (where their offsets are written), and
    // those of the video track, before which the atoms go.
    struct Entry {
        size_t place;
        bool wide;
        uint64_t offset;
    };
    std::vector<Entry> entries;
    std::vector<uint64_t> videoChunks;
    for (const Box& trak : ChildBoxes(moov->payload)) {
        const auto hdlr = FindPath(trak.payload, {FourCc("mdia"), FourCc("hdlr")});
        const auto stbl = FindPath(trak.payload, {FourCc("mdia"), FourCc("minf"), FourCc("stbl")});
        if (trak.type != FourCc("trak") || !hdlr || !stbl) {
            continue;
        }
        // In a handler atom the handler type follows 4 bytes of version and flags and 4 bytes of
        // pre_defined, so it starts at payload offset 8.
        const bool video = Be32(hdlr->payload.data() + 8) == FourCc("vide");
        for (const Box& table : ChildBoxes(stbl->payload)) {
            const bool wide = table.type == FourCc("co64");
            if (table.type != FourCc("stco") && !wide) {
                continue;
            }
            // The entry count follows 4 bytes of version and flags, and the entries start at
            // payload offset 8.
            const uint32_t count = Be32(table.payload.data() + 4);
            for (uint32_t i = 0; i < count; ++i) {
                const size_t place = at(table.payload) + 8 + i * (wide ? 8u : 4u);
                const uint64_t offset =
                    wide ? Be64(bytes.data() + place) : Be32(bytes.data() + place);
                entries.push_back({place, wide, offset});
                if (video) {
                    videoChunks.push_back(offset);
                }
            }
        }
    }
    // Sorting puts the inserts in file order; the splicing loop needs that, since `pos` only moves
    // forward.
    std::sort(videoChunks.begin(), videoChunks.end());
    std::vector<std::pair<uint64_t, std::string>> inserts; // before the offset
    // An atom is inserted before every `every`-th video chunk, with n counting 0, 1, 2 and so on.
    // With every = 2 and chunks at 100, 200 and 300, atoms go before 100 and before 300.
    for (size_t i = 0; i < videoChunks.size(); i += every) {
        inserts.emplace_back(videoChunks[i], makeAtom(inserts.size()));
    }
    // The shift is the total size of the atoms inserted at or before the offset, because an atom
    // placed right before a chunk pushes that chunk too. With 20-byte atoms before 100 and 300,
    // offset 100 moves by 20, 200 by 20 and 300 by 40.
    const auto shiftOf = [&](uint64_t offset) {
        uint64_t shift = 0;
        for (const auto& [before, atom] : inserts) {
            shift += before <= offset ? atom.size() : 0;
        }
        return shift;
    };
    // The index keeps its size, since offset fields are patched in place at the same width, so its
    // header needs no change.
    std::string index(file, at(moov->whole), moov->whole.size());
    for (const Entry& e : entries) {
        const uint64_t moved = e.offset + shiftOf(e.offset);
        const size_t place = e.place - at(moov->whole);
        for (size_t b = 0, n = e.wide ? 8 : 4; b < n; ++b) {
            // Writes the moved offset big-endian into the n bytes of its field.
            index[place + b] = static_cast<char>(moved >> (8 * (n - 1 - b)));
        }
    }
    std::string media;
    size_t pos = at(mdat->payload);
    for (const auto& [before, atom] : inserts) {
        // Each step copies the media bytes up to the next chunk that takes an atom, then the atom.
        // The copy starts at the payload, just after the 8-byte media header.
        media.append(file, pos, static_cast<size_t>(before) - pos);
        media += atom;
        pos = static_cast<size_t>(before);
    }
    // Copies the rest of the original media data, up to the end of the media atom.
    media.append(file, pos, at(mdat->whole) + mdat->whole.size() - pos);
    const fs::path temp = target.string() + ".part" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary);
        // The output is the bytes before the media data, the media data under a new header sized
        // by Atom, the bytes between the media data and the index, the patched index, and whatever
        // follows it.
        out << file.substr(0, at(mdat->whole)) << Atom("mdat", media)
            << file.substr(at(mdat->whole) + mdat->whole.size(),
                           at(moov->whole) - at(mdat->whole) - mdat->whole.size())
            << index << file.substr(at(moov->whole) + moov->whole.size());
    }
    // The file is written under a temporary name and renamed when complete, so the target is never
    // seen half written.
    fs::rename(temp, target);
}

} // namespace tavolix::test
