/*
 * Builds benchmark cards on disk from short recordings encoded by the ffmpeg program, each grown
 * to a requested size with random filler and followed by simulated telemetry. PrepareSlowCard
 * takes the per-family paths from Plan and encodes a long and a short clip per family. For each
 * recording, WriteRecording uses PadMov or PadAvi to patch the container's size fields, then
 * writes head, filler, tail and telemetry in that order. PrepareManyRecordingsCard instead copies
 * one tiny recording many times under names spread over days. Both skip all work when a stamp from
 * an earlier complete run matches, and they write that stamp only after everything is written and
 * synced.
 */
#include "slow_card.h"

#include "samplecard/drive.h"
#include "samplecard/telemetry_bytes.h"
#include "telemetry/detect_model.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavolix::bench {

namespace {

namespace fs = std::filesystem;
using samplecard::ByteVector;

constexpr int kLongClipSeconds = 30;
constexpr int kShortClipSeconds = 4;
constexpr int kTelemetrySeconds = 60;
// Part of both stamps, so a card carrying any other stamp is rebuilt.
constexpr const char* kStamp = "slowcard 1";

// Owns a descriptor and closes it on scope exit, so a throw from WriteAll does not leave it open;
// a negative value is never closed.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Runs args[0], looked up through PATH with this environment, and waits for it. Returns true only
// for a normal exit with status 0, and false when the program cannot start, when waitpid fails
// with anything but EINTR, or when it ends by a signal.
bool RunProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A small real recording; MOV and MP4 keep their index in front of the
// media data, so the media data is the last atom and can grow.
fs::path EncodeClip(const fs::path& folder, const std::string& ext, int seconds,
                    const std::string& size = "320x240") {
    // The name carries length and frame size, as in clip30_320x240.mov, so clips sharing one work
    // folder do not overwrite each other.
    const fs::path out = folder / ("clip" + std::to_string(seconds) + "_" + size + "." + ext);
    const std::string dur = std::to_string(seconds);
    std::vector<std::string> args = {
        "ffmpeg",
        "-hide_banner",
        "-loglevel",
        "error",
        "-y",
        "-f",
        "lavfi",
        "-i",
        "testsrc2=size=" + size + ":rate=15:duration=" + dur,
        "-f",
        "lavfi",
        "-i",
        "sine=frequency=440:beep_factor=4:sample_rate=16000:duration=" + dur};
    // AVI gets motion JPEG video and PCM audio. The other containers get H.264 and AAC, and
    // +faststart is what places the index ahead of the media data, as PadMov requires.
    if (ext == "avi") {
        args.insert(args.end(),
                    {"-c:v", "mjpeg", "-q:v", "5", "-pix_fmt", "yuvj420p", "-c:a", "pcm_s16le"});
    } else {
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                 "-c:a", "aac", "-movflags", "+faststart"});
    }
    args.insert(args.end(), {"-shortest", out.string()});
    if (!RunProgram(args)) {
        throw std::runtime_error("ffmpeg could not encode " + out.string() +
                                 " (is the ffmpeg program installed?)");
    }
    return out;
}

ByteVector ReadWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    ByteVector bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened leaves the stream failed without eof, so this throws instead of
    // returning no bytes.
    if (!in.eof() && !in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    return bytes;
}

// These read and write four bytes as big- or little-endian integers with no bounds check; callers
// keep at + 4 within the vector.
uint32_t BE32At(const ByteVector& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 |
           uint32_t(b[at + 3]);
}
uint32_t LE32At(const ByteVector& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
void PutBE32(ByteVector& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
}
void PutLE32(ByteVector& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}
// False near the end of the bytes instead of comparing past it.
bool TagAt(const ByteVector& b, size_t at, const char* tag) {
    return at + 4 <= b.size() && std::memcmp(b.data() + at, tag, 4) == 0;
}

// Where the filler goes into a clip, and the clip's size fields patched for it.
struct Padding {
    ByteVector head;   // the clip up to the end of its media data, sizes patched
    ByteVector filler; // a chunk header in front of the filler (AVI), or nothing
    ByteVector tail;   // the rest of the clip (the AVI index)
};

// Walks the top-level atoms by their big-endian 32-bit sizes and remembers the last mdat. The clip
// must end exactly with that mdat so the filler written right after it falls inside it. Only the
// mdat size changes: an mdat of 1000 bytes and 5000 filler bytes give 6000. Head is the whole
// clip, and filler and tail stay empty.
Padding PadMov(const ByteVector& clip, uint64_t fillerBytes) {
    size_t at = 0;
    size_t mdat = std::string::npos;
    while (at + 8 <= clip.size()) {
        const uint32_t size = BE32At(clip, at);
        // Any size below 8 is rejected, which includes the special values 0 and 1; it also
        // guarantees each step advances at least 8 bytes.
        if (size < 8) {
            throw std::runtime_error("unexpected atom size in the encoded clip");
        }
        if (TagAt(clip, at + 4, "mdat")) {
            mdat = at;
        }
        at += size;
    }
    if (mdat == std::string::npos || mdat + BE32At(clip, mdat) != clip.size()) {
        throw std::runtime_error("the encoded clip does not end with its media data");
    }
    Padding p;
    p.head = clip;
    const uint64_t grown = BE32At(clip, mdat) + fillerBytes;
    // The grown atom must still fit its 32-bit size field.
    if (grown > 0xFFFFFFFFu) {
        throw std::runtime_error("recording too big for a 32-bit media data atom");
    }
    PutBE32(p.head, mdat, static_cast<uint32_t>(grown));
    return p;
}

// Walks the chunks after the 12-byte RIFF header until it finds the movi list. Each chunk is 8
// bytes of tag and little-endian size, plus a pad byte when the size is odd. The filler becomes a
// JUNK chunk at the end of movi, between head (the clip through movi) and tail (what follows).
Padding PadAvi(const ByteVector& clip, uint64_t fillerBytes) {
    if (!TagAt(clip, 0, "RIFF") || !TagAt(clip, 8, "AVI ")) {
        throw std::runtime_error("the encoded clip is not an AVI file");
    }
    size_t at = 12;
    size_t movi = std::string::npos;
    while (at + 8 <= clip.size()) {
        const uint32_t size = LE32At(clip, at + 4);
        if (TagAt(clip, at, "LIST") && TagAt(clip, at + 8, "movi")) {
            movi = at;
            break;
        }
        at += 8 + size + (size & 1);
    }
    if (movi == std::string::npos) {
        throw std::runtime_error("the encoded clip has no movi list");
    }
    const uint32_t moviSize = LE32At(clip, movi + 4);
    // Example: movi at 200 with size 1001 ends at 200 + 8 + 1001 + 1 = 1210.
    const size_t moviEnd = movi + 8 + moviSize + (moviSize & 1);
    // The JUNK chunk's 8-byte header counts toward both the movi list and the RIFF size.
    const uint64_t added = 8 + fillerBytes;
    if (LE32At(clip, 4) + added > 0x7FFFFFFFu) {
        throw std::runtime_error("recording too big for one RIFF list");
    }
    Padding p;
    p.head.assign(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(moviEnd));
    // The old pad byte is folded into movi's new size. The caller keeps fillerBytes even, so no
    // pad byte is needed after the JUNK body.
    PutLE32(p.head, movi + 4, static_cast<uint32_t>(moviSize + (moviSize & 1) + added));
    PutLE32(p.head, 4, static_cast<uint32_t>(LE32At(clip, 4) + added));
    p.filler = {'J', 'U', 'N', 'K', 0, 0, 0, 0};
    PutLE32(p.filler, 4, static_cast<uint32_t>(fillerBytes));
    p.tail.assign(clip.begin() + static_cast<std::ptrdiff_t>(moviEnd), clip.end());
    return p;
}

// write may write fewer bytes than asked, so this loops until all are written. EINTR retries, and
// any other error throws with the file name.
void WriteAll(int fd, const uint8_t* data, size_t size, const fs::path& file) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(errno));
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// Compressed video is close to random bytes. The filler is random too, but
// without the container and telemetry tags: a tag there by chance would
// change what the readers find, and this card measures time, not that.
void WriteFiller(int fd, uint64_t bytes, uint64_t seed, const fs::path& file) {
    static constexpr std::array<const char*, 14> kTags = {"gpsa", "gps0", "gsea", "gsen", "GPS ",
                                                          "free", "moov", "mdat", "RIFF", "LIST",
                                                          "idx1", "movi", "ftyp", "JUNK"};
    // Marks the first byte of each tag, so the scan below compares tags only at the few positions
    // starting with one of those bytes.
    std::array<bool, 256> first{};
    for (const char* t : kTags) {
        first[static_cast<uint8_t>(t[0])] = true;
    }
    // Blocks of 8 MiB, filled 8 bytes per generator step.
    constexpr size_t kBlock = 8 << 20;
    std::vector<uint8_t> block(kBlock);
    // Seeded per recording, so recordings get different filler while a given seed gives the same
    // bytes on every build.
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    while (bytes > 0) {
        for (size_t i = 0; i < kBlock; i += 8) {
            // Shift-and-xor steps advance the state, and a multiply mixes each output word.
            x ^= x >> 12;
            x ^= x << 25;
            x ^= x >> 27;
            const uint64_t v = x * 0x2545F4914F6CDD1Dull;
            std::memcpy(block.data() + i, &v, 8);
        }
        // No tag across blocks: each block starts with bytes no tag starts with.
        block[0] = block[1] = block[2] = 0xFF;
        // A tag found here is broken by flipping the top bit of its second byte. All tag bytes are
        // below 0x80, so the flipped byte can begin or sit inside no tag.
        for (size_t i = 0; i + 4 <= kBlock; ++i) {
            if (!first[block[i]]) {
                continue;
            }
            for (const char* t : kTags) {
                if (std::memcmp(block.data() + i, t, 4) == 0) {
                    block[i + 1] ^= 0x80;
                    break;
                }
            }
        }
        // The last block is cut to what remains; a prefix of a checked block stays tag-free.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(bytes, kBlock));
        WriteAll(fd, block.data(), n, file);
        bytes -= n;
    }
}

// Sets access and modification times to the drive's start plus the clip length. mktime reads the
// fields as local time and carries seconds past 59 into minutes.
void SetFileTime(const fs::path& file, const samplecard::DriveStart& s, int seconds) {
    std::tm tm{};
    tm.tm_year = s.year - 1900;
    tm.tm_mon = s.month - 1;
    tm.tm_mday = s.day;
    tm.tm_hour = s.hour;
    tm.tm_min = s.minute;
    tm.tm_sec = s.second + seconds;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm) & ~std::time_t{1}; // FAT keeps even seconds
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    utimensat(AT_FDCWD, file.c_str(), times, 0);
}

std::string TwoDigits(int v) {
    char s[16];
    std::snprintf(s, sizeof s, "%02d", v);
    return s;
}

// Each family gets its own hour, and each recording's minute is firstMinute plus its index.
struct FamilyPlan {
    CardFamily family;
    std::string container; // mov, mp4, avi
    int hour;
    int firstMinute;
};

// Builds each family's kRecordingsPerFamily paths in the naming its model expects. The sequence is
// zero-padded to four digits, so index 6 gives 0007. At hour 11 the same index gives the time part
// 1106.
std::vector<FamilyPlan> Plan(const fs::path& root) {
    std::vector<FamilyPlan> plans = {
        {{"KX520MOV", "KX520MOV", root / "KX520MOV", {}}, "mov", 9, 0},
        {{"KX520AVI", "KX520AVI", root / "KX520AVI", {}}, "avi", 10, 0},
        {{"freeGPS MOV (KX310P)", "KX310P", root / "KX310P", {}}, "mov", 11, 0},
        {{"freeGPS MP4 (KX640T)", "KX640T", root / "KX640T", {}}, "mp4", 12, 0},
        {{"PV750 AVI + sidecar", "PV750", root / "PV750", {}}, "avi", 13, 0},
    };
    for (auto& p : plans) {
        for (int i = 0; i < kRecordingsPerFamily; ++i) {
            const std::string n = std::to_string(i + 1);
            const std::string seq = std::string(4 - n.size(), '0') + n;
            const std::string hh = TwoDigits(p.hour), mm = TwoDigits(p.firstMinute + i);
            const auto& m = p.family.model;
            fs::path f;
            if (m == "KX520MOV") {
                f = p.family.folder / ("FILE" + seq + ".MOV");
            } else if (m == "KX520AVI") {
                f = p.family.folder / ("FILE" + seq + ".AVI");
            } else if (m == "KX310P") {
                f = p.family.folder / "NORMAL" / ("20230401_" + hh + mm + "00_" + seq + ".MOV");
            } else if (m == "KX640T") {
                f = p.family.folder / "NORMAL" / ("20230401_" + hh + mm + "00_" + seq + ".MP4");
            } else {
                f = p.family.folder / "230401" / (hh + mm + "_" + seq + ".AVI");
            }
            p.family.files.push_back(f);
        }
    }
    return plans;
}

void WriteRecording(const FamilyPlan& plan, int index, const ByteVector& clip,
                    uint64_t recordingBytes, int clipSeconds) {
    const fs::path& target = plan.family.files[static_cast<size_t>(index)];
    const std::string& model = plan.family.model;
    samplecard::DriveStart start;
    start.hour = plan.hour;
    start.minute = plan.firstMinute + index;
    // The seed comes from hour and index, so each recording gets its own drive position and
    // filler, the same on every run. For example, hour 9 and index 0 give seed 91, moving lat by
    // 0.91.
    start.seed = static_cast<unsigned>(plan.hour * 10 + index + 1);
    start.lat += 0.01 * start.seed;
    start.lon += 0.013 * start.seed;
    const auto drive = samplecard::SimulateDrive(start, kTelemetrySeconds);
    ByteVector telemetry;
    if (model == "KX520MOV") {
        telemetry = samplecard::Kx520MovAtoms(drive);
    } else if (model == "KX520AVI") {
        telemetry = samplecard::Kx520AviChunks(drive);
    } else if (model == "KX310P" || model == "KX640T") {
        telemetry = samplecard::FreeGpsAtoms(drive);
    }
    const bool avi = plan.container == "avi";
    // fixed counts the clip, the telemetry and, for AVI, the JUNK header, and the filler makes up
    // the rest. With recordingBytes 1000001 and fixed 600000, the filler is 400001, rounded down
    // to 400000, giving a 1000000-byte file. When recordingBytes is below fixed, there is no
    // filler and the file is larger than asked.
    const uint64_t fixed = clip.size() + telemetry.size() + (avi ? 8 : 0);
    uint64_t fillerBytes = recordingBytes > fixed ? recordingBytes - fixed : 0;
    fillerBytes &= ~uint64_t{1};
    const Padding p = avi ? PadAvi(clip, fillerBytes) : PadMov(clip, fillerBytes);

    fs::create_directories(target.parent_path());
    FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) {
        throw std::runtime_error("cannot create " + target.string() + ": " + std::strerror(errno));
    }
    WriteAll(fd.get(), p.head.data(), p.head.size(), target);
    WriteAll(fd.get(), p.filler.data(), p.filler.size(), target);
    // The order follows Padding: for MOV the filler extends the final mdat, for AVI it is the JUNK
    // body ahead of the index. The telemetry comes after the container's last byte.
    WriteFiller(fd.get(), fillerBytes, start.seed, target);
    WriteAll(fd.get(), p.tail.data(), p.tail.size(), target);
    WriteAll(fd.get(), telemetry.data(), telemetry.size(), target);
    // This family's telemetry is a text file beside the recording, which gets the same time.
    if (model == "PV750") {
        fs::path sidecar = target;
        sidecar.replace_extension(".txt");
        std::ofstream(sidecar, std::ios::binary) << samplecard::Pv750Sidecar(drive);
        SetFileTime(sidecar, start, clipSeconds);
    }
    // Set last, because the writes above would move the modification time.
    SetFileTime(target, start, clipSeconds);
}

// True when a card made earlier left this stamp: it is complete and of this
// kind, so it is used as it is.
bool StampSays(const fs::path& stampFile, const std::string& stamp) {
    // A missing file gives a line that does not match, so the card is built.
    std::ifstream in(stampFile);
    std::string seen;
    std::getline(in, seen);
    return seen == stamp;
}

} // namespace

std::vector<CardFamily> PrepareSlowCard(const fs::path& root, std::uint64_t recordingBytes) {
    const auto plans = Plan(root);
    std::vector<CardFamily> families;
    for (const auto& p : plans) {
        families.push_back(p.family);
    }
    const fs::path stampFile = root / ".slowcard-complete";
    // The stamp includes recordingBytes, so asking for another size rebuilds the card.
    const std::string stamp = std::string(kStamp) + " " + std::to_string(recordingBytes);
    if (StampSays(stampFile, stamp)) {
        return families;
    }
    // Removed before any writing, so an interrupted run leaves no stamp and the next run starts
    // over.
    fs::remove(stampFile);
    fs::create_directories(root);
    const fs::path work = root / ".encode";
    fs::create_directories(work);
    for (const auto& p : plans) {
        std::cout << "writing " << p.family.folder.string() << " ..." << std::endl;
        // Clips are encoded per family, even for families sharing a container.
        const ByteVector longClip = ReadWhole(EncodeClip(work, p.container, kLongClipSeconds));
        const ByteVector shortClip = ReadWhole(EncodeClip(work, p.container, kShortClipSeconds));
        for (int i = 0; i < kRecordingsPerFamily; ++i) {
            // Only the row kShortClipRow gets the short clip and its shorter file time.
            const bool isShort = i == kShortClipRow;
            WriteRecording(p, i, isShort ? shortClip : longClip, recordingBytes,
                           isShort ? kShortClipSeconds : kLongClipSeconds);
        }
        // The first file of each family must be detected as that family's model, or the card is
        // rejected before its stamp is written.
        const std::string detected = DetectModel(p.family.files.front(), "");
        if (detected != p.family.model) {
            throw std::runtime_error(p.family.files.front().string() + " is detected as '" +
                                     detected + "', not " + p.family.model);
        }
    }
    fs::remove_all(work);
    ::sync();
    std::ofstream(stampFile) << stamp << "\n";
    return families;
}

std::vector<fs::path> PrepareManyRecordingsCard(const fs::path& folder, int count) {
    // A camera driven ten hours a day, a recording a minute: as many days as
    // it takes, each day's recordings named by their start, and the few an
    // impact saved in the read-only folder.
    constexpr int kPerDay = 600;
    constexpr int kClipSeconds = 1;
    constexpr int kDriveSeconds = 10;
    std::vector<fs::path> files;
    std::vector<samplecard::DriveStart> starts;
    files.reserve(static_cast<size_t>(count));
    starts.reserve(static_cast<size_t>(count));
    // Names and start times are computed before the stamp check, so they are returned even when
    // the card is reused.
    for (int i = 0; i < count; ++i) {
        samplecard::DriveStart s;
        std::tm tm{};
        tm.tm_year = 2023 - 1900;
        tm.tm_mon = 3;
        // Example: i = 601 gives day 2, hour 7, minute 1. i = 599 gives minute 599, which mktime
        // carries to 16:59 on day 1.
        tm.tm_mday = 1 + i / kPerDay;
        tm.tm_hour = 7;
        tm.tm_min = i % kPerDay;
        tm.tm_isdst = -1;
        std::mktime(&tm); // carries minutes into hours and days into months
        s.year = tm.tm_year + 1900;
        s.month = tm.tm_mon + 1;
        s.day = tm.tm_mday;
        s.hour = tm.tm_hour;
        s.minute = tm.tm_min;
        // The last four digits of i: i = 42 gives "10042" and then "0042".
        const std::string seq = std::to_string(10000 + i % 10000).substr(1);
        const std::string name = std::to_string(s.year) + TwoDigits(s.month) + TwoDigits(s.day) +
                                 "_" + TwoDigits(s.hour) + TwoDigits(s.minute) + "00_" + seq +
                                 ".MOV";
        // Every hundredth recording, at i = 99, 199 and so on, goes into RO.
        files.push_back(folder / (i % 100 == 99 ? "RO" : "NORMAL") / name);
        starts.push_back(s);
    }
    const fs::path stampFile = folder / ".many-complete";
    const std::string stamp = std::string(kStamp) + " many " + std::to_string(count);
    if (StampSays(stampFile, stamp)) {
        return files;
    }
    // The whole folder is removed, so recordings left from another count do not remain.
    fs::remove_all(folder);
    const fs::path work = folder / ".encode";
    fs::create_directories(work);
    fs::create_directories(folder / "NORMAL");
    fs::create_directories(folder / "RO");
    std::cout << "writing " << count << " small recordings into " << folder.string() << " ..."
              << std::endl;
    // One small recording, its telemetry after its media data, copied for all.
    ByteVector recording = ReadWhole(EncodeClip(work, "mov", kClipSeconds, "96x64"));
    // The telemetry is simulated once from the first start, and every copy carries the same bytes.
    const ByteVector telemetry =
        samplecard::FreeGpsAtoms(samplecard::SimulateDrive(starts.front(), kDriveSeconds));
    recording.insert(recording.end(), telemetry.begin(), telemetry.end());
    for (size_t i = 0; i < files.size(); ++i) {
        FileDescriptor fd(::open(files[i].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (fd.get() < 0) {
            throw std::runtime_error("cannot create " + files[i].string() + ": " +
                                     std::strerror(errno));
        }
        WriteAll(fd.get(), recording.data(), recording.size(), files[i]);
        SetFileTime(files[i], starts[i], kClipSeconds);
    }
    // Only the first file is checked, since all files hold identical bytes.
    const std::string detected = DetectModelFromStructure(files.front(), "");
    if (detected != "KX310P") {
        throw std::runtime_error(files.front().string() + " is detected from its structure as '" +
                                 detected + "', not KX310P");
    }
    fs::remove_all(work);
    ::sync();
    std::ofstream(stampFile) << stamp << "\n";
    return files;
}

} // namespace tavolix::bench
