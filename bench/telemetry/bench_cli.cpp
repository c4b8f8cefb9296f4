// Whole-process telemetry reading against a plain read of the same file:
// "tavolix-cli telemetry FILE" (model detected) vs "cat FILE > /dev/null",
// warm page cache, on ~200 MB recordings of every model written into a
// temporary folder: as the cameras write them (telemetry outside the media
// data) and cut short by one byte (the structure no longer leads to the end
// of the file, so the whole file is searched). Also the bytes the reading
// takes from the file (/proc/self/io rchar) against the file's size.
// Usage: tavolix_bench_cli TAVOLIX_CLI [MEGABYTES]
#include "telemetry/catalogue.h"
#include "telemetry/reader_dispatch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Passed to posix_spawnp so each child gets this process's environment, including the PATH used to
// find cat and the cli.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Runs argv with stdout and stderr to /dev/null; the exit status or -1.
int Spawn(const std::vector<std::string>& args) {
    // The pointers point into the strings of args, so args must outlive the spawn; argv ends with
    // the nullptr that posix_spawnp requires.
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's stdout and stderr go to /dev/null, so the timing does not include writing output
    // to a terminal.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    // posix_spawnp looks up argv[0] in PATH when it has no slash, and it returns an error number
    // instead of setting errno.
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) {
        return -1;
    }
    // A child killed by a signal gives -1, the same as a failed spawn.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Wall time for spawning the child, running it and reaping it; the exit status is discarded, so a
// failing run still counts as a time.
double Seconds(const std::vector<std::string>& args) {
    const auto a = Clock::now();
    Spawn(args);
    return std::chrono::duration<double>(Clock::now() - a).count();
}

// Takes a copy and returns the upper middle value; with the 9 runs in main that is index 4, the
// fifth smallest. It needs a non-empty vector.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// /proc/self/io has lines of the form "key: value", read here as pairs; rchar counts every byte
// this process has received from read calls, page cache hits included; -1 if the key is absent.
int64_t ReadChars() {
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return -1;
}

// --- recordings as the cameras write them, around random media data

void BE32(Bytes& b, uint32_t v) {
    // Most significant byte first: 264 (0x108) appends 00 00 01 08.
    for (int i = 3; i >= 0; --i) {
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}
// Least significant byte first: 264 appends 08 01 00 00.
void LE32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}
// No terminator is appended, so "moov" adds exactly 4 bytes.
void Text(Bytes& b, const char* t) {
    b.insert(b.end(), t, t + std::strlen(t));
}
void Put(Bytes& b, const Bytes& more) {
    const size_t at = b.size();
    b.resize(at + more.size());
    std::memcpy(b.data() + at, more.data(), more.size());
}

// Each record is 32 bytes: host-order doubles at 0 and 8, latitude rising by 0.01 per record,
// fixed bytes at 20 and 22 to 25, and zeros elsewhere; 100 records give 3200 bytes.
Bytes GpsRecords(int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) {
        double lat = 3735.125 + i * 0.01, lon = 12700.5;
        uint8_t rec[32] = {};
        std::memcpy(rec, &lat, 8);
        std::memcpy(rec + 8, &lon, 8);
        rec[20] = 42;
        rec[22] = 23;
        rec[23] = 4;
        rec[24] = 1;
        rec[25] = 12;
        b.insert(b.end(), rec, rec + 32);
    }
    return b;
}

// The big-endian size covers the 8-byte header, so a 3200-byte payload gives 3208. The type must
// be 4 characters to keep that layout.
Bytes Atom(const char* type, const Bytes& payload) {
    Bytes b;
    BE32(b, static_cast<uint32_t>(payload.size() + 8));
    Text(b, type);
    Put(b, payload);
    return b;
}

// The little-endian size counts only the data, and odd data gets one pad byte: 3 data bytes give
// size 3 and 12 bytes in all.
Bytes Chunk(const char* id, const Bytes& data) {
    Bytes b;
    Text(b, id);
    LE32(b, static_cast<uint32_t>(data.size()));
    Put(b, data);
    if (data.size() % 2 != 0) {
        b.push_back(0);
    }
    return b;
}

struct Recording {
    std::string model;
    fs::path path;
    bool cut; // one byte short: the whole file is searched
};

// Owns a per-process temporary folder and one block of media bytes that every written file shares;
// the destructor deletes the folder.
class Card {
public:
    Card(size_t megabytes)
        : root_(fs::temp_directory_path() / ("tavolix-bench-" + std::to_string(::getpid()))) {
        fs::create_directories(root_);
        // 200 megabytes gives 209,715,200 bytes.
        media_.resize(megabytes << 20);
        // The fixed seed makes every run write identical media.
        std::mt19937_64 rng(1);
        // Fills 8 bytes per step; a size of whole megabytes is a multiple of 8, so every byte is
        // filled.
        for (size_t i = 0; i + 8 <= media_.size(); i += 8) {
            const uint64_t v = rng();
            std::memcpy(media_.data() + i, &v, 8);
        }
    }
    // The error_code overload reports failure without throwing from the destructor.
    ~Card() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    // Each tail is built once and reused. The result holds 9 recordings: four models whole, the
    // same four cut, and PV750 whole.
    std::vector<Recording> Write() {
        const int seconds = 100;
        // 100 seconds × 10 × 3 = 3000 bytes, each of value 7.
        Bytes samples(seconds * 10 * 3, 7);
        // KX520MOV: ftyp, mdat, moov, then the gpsa and gsea atoms
        Bytes gsen;
        // The gsen payload is 4 zero bytes and then the samples, 3004 bytes in all.
        LE32(gsen, 0);
        Put(gsen, samples);
        // The moov atom has 100000 filler bytes and is 100008 bytes long.
        Bytes movTail = Atom("moov", Bytes(100000, 0x55));
        Put(movTail, Atom("gpsa", Atom("gps0", GpsRecords(seconds))));
        Put(movTail, Atom("gsea", Atom("gsen", gsen)));
        // KX310P / KX640T: one "free" atom per second whose payload begins "GPS "
        Bytes freeGps = Atom("moov", Bytes(100000, 0x55));
        for (int i = 0; i < seconds; ++i) {
            Bytes payload;
            Text(payload, "GPS ");
            // Each payload is 248 bytes, so each free atom is 256 and the 100 of them add 25600
            // bytes.
            payload.resize(256 - 8, 0);
            const float lat = 3735.125f, lon = 12700.5f; // at 72 and 76 from "free"
            std::memcpy(payload.data() + 68, &lat, 4);
            std::memcpy(payload.data() + 72, &lon, 4);
            Put(freeGps, Atom("free", payload));
        }
        std::vector<Recording> out;
        for (bool cut : {false, true}) {
            out.push_back(Mov("KX520MOV", "FILE0001.MOV", movTail, cut));
            out.push_back(Mov("KX310P", "20230401_092000_0001.MOV", freeGps, cut));
            out.push_back(Mov("KX640T", "20230401_093000_0001.MP4", freeGps, cut));
            out.push_back(Avi("KX520AVI", "FILE0001.AVI", true, cut));
        }
        // PV750 keeps its telemetry in a .txt file beside the AVI instead of inside it, and is
        // written only whole.
        out.push_back(Avi("PV750", "0940_0001.AVI", false, false));
        return out;
    }

private:
    // Writes head, then the shared media, then the tail; cut drops the last byte of the tail.
    void WriteFile(const fs::path& p, const Bytes& head, const Bytes& tail, bool cut) {
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(head.data()),
                  static_cast<std::streamsize>(head.size()));
        out.write(reinterpret_cast<const char*>(media_.data()),
                  static_cast<std::streamsize>(media_.size()));
        out.write(reinterpret_cast<const char*>(tail.data()),
                  static_cast<std::streamsize>(tail.size() - (cut ? 1 : 0)));
    }

    Recording Mov(const std::string& model, const std::string& name, const Bytes& tail, bool cut) {
        // The "cut-" prefix lets the whole and cut files of one model share the folder.
        const fs::path p = root_ / ((cut ? "cut-" : "") + name);
        Bytes head = Atom("ftyp", Bytes{'q', 't', ' ', ' ', 0, 0, 2, 0, 'q', 't', ' ', ' '});
        // A size of 1 means a 64-bit size follows the type, so an mdat larger than 4 GiB can still
        // be described.
        BE32(head, 1);
        Text(head, "mdat");
        // The 16 bytes are the size word, the type and the 64-bit size: 200 MB of media gives
        // 209,715,216, so the high word is 0.
        const uint64_t size = media_.size() + 16;
        BE32(head, static_cast<uint32_t>(size >> 32));
        BE32(head, static_cast<uint32_t>(size));
        WriteFile(p, head, tail, cut);
        return {model, p, cut};
    }

    Recording Avi(const std::string& model, const std::string& name, bool kx520, bool cut) {
        const fs::path p = root_ / ((cut ? "cut-" : "") + name);
        Bytes hdrl = Chunk("avih", Bytes(56, 0x55));
        // "hdrl" plus the 64-byte avih chunk is 68 bytes.
        Bytes listHdrl;
        Text(listHdrl, "hdrl");
        Put(listHdrl, hdrl);
        const Bytes idx1 = Chunk("idx1", Bytes(48000, 0x55));
        // RIFF: "AVI ", LIST hdrl, LIST movi (00dc + media), idx1
        const uint64_t moviSize = 4 + 8 + media_.size();
        // "AVI " plus each LIST with its 8-byte header plus idx1, whose header is already in it.
        // The gpsa and gsea chunks added to the tail are not counted.
        const uint64_t riffSize = 4 + (8 + listHdrl.size()) + (8 + moviSize) + idx1.size();
        Bytes head;
        Text(head, "RIFF");
        LE32(head, static_cast<uint32_t>(riffSize));
        Text(head, "AVI ");
        Put(head, Chunk("LIST", listHdrl));
        // The movi header is written by hand because the media goes straight from media_ in
        // WriteFile.
        Text(head, "LIST");
        LE32(head, static_cast<uint32_t>(moviSize));
        Text(head, "movi00dc");
        LE32(head, static_cast<uint32_t>(media_.size()));
        Bytes tail = idx1;
        if (kx520) {
            Put(tail, Chunk("gpsa", Chunk("gps0", GpsRecords(100))));
            Put(tail, Chunk("gsea", Chunk("gsen", Bytes(3000, 7))));
        } else {
            // The sidecar has the same stem with .txt, e.g. 0940_0001.txt, and holds 100 CRLF
            // lines.
            fs::path sidecar = p;
            sidecar.replace_extension(".txt");
            std::ofstream s(sidecar, std::ios::binary);
            for (int i = 0; i < 100; ++i) {
                s << "12,30," << i % 60 << ",A,0,3735.125,N,12700.5,42.5,E,23,4,1,-5,10,100\r\n";
            }
        }
        WriteFile(p, head, tail, cut);
        return {model, p, cut};
    }

    fs::path root_;
    Bytes media_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "Usage: tavolix_bench_cli TAVOLIX_CLI [MEGABYTES]\n");
        return 2;
    }
    const std::string cli = argv[1];
    // atoi gives 0 for text that is not a number, which leaves the media empty.
    const size_t megabytes = argc > 2 ? static_cast<size_t>(std::atoi(argv[2])) : 200;
    Card card(megabytes);
    const std::vector<Recording> recordings = card.Write();
    std::printf("%-34s %-9s %8s %9s %9s %8s %12s %8s %6s\n", "file", "model", "MB", "cat s",
                "cli s", "cli/cat", "bytes read", "of size", "fixes");
    double worst = 0;
    for (const auto& r : recordings) {
        const std::string file = r.path.string();
        const double mb = static_cast<double>(fs::file_size(r.path)) / 1e6;
        Spawn({"cat", file}); // warm the page cache
        // One untimed cli run before the timed ones.
        Spawn({cli, "telemetry", file});
        std::vector<double> cat, read;
        // cat and the cli take turns, so a drift in machine load reaches both series.
        for (int i = 0; i < 9; ++i) {
            cat.push_back(Seconds({"cat", file}));
            read.push_back(Seconds({cli, "telemetry", file}));
        }
        // The same reading in this process, for the bytes it reads.
        tavolix::TelemetryCatalogue catalogue;
        tavolix::TFileData entry;
        entry.Dir = file;
        catalogue.Append(entry);
        // The difference counts everything this process reads between the two calls.
        const int64_t before = ReadChars();
        const std::string model = tavolix::ReadRecordingTelemetry(
            file, 0, tavolix::ReaderContext{catalogue, std::nullopt, std::nullopt}, "");
        const int64_t bytes = ReadChars() - before;
        // Index 0 is the one entry appended above.
        const size_t fixes = catalogue.Snapshot(0)->arrGPSDATA.size();
        const double ratio = Median(read) / Median(cat);
        worst = std::max(worst, ratio);
        // mb is in units of 1e6 bytes, so bytes / (mb × 1e6) is the share of the file that was
        // read.
        std::printf("%-34s %-9s %8.1f %9.4f %9.4f %8.2f %12lld %8.4f %6zu%s\n",
                    r.path.filename().string().c_str(), model.c_str(), mb, Median(cat),
                    Median(read), ratio, static_cast<long long>(bytes),
                    static_cast<double>(bytes) / (mb * 1e6), fixes,
                    model == r.model ? "" : "  (model differs!)");
    }
    // Exits 0 whatever the worst ratio is.
    std::printf("worst cli/cat: %.2f (aim 1.2)\n", worst);
    return 0;
}
