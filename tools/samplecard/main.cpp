// tavolix-samplecard: writes a sample memory card with playable recordings
// of every supported recorder model and their telemetry.
#include "samplecard/drive.h"
#include "samplecard/telemetry_bytes.h"
#include "telemetry/detect_model.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

// The process environment, passed to posix_spawnp so that ffmpeg runs with the same variables.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tavolix::samplecard;

struct Options {
    fs::path out;
    bool big = false;
};

// One file of the card: the model it must be detected as, its path below OUTDIR, and the start
// that seeds its telemetry and sets its file time.
struct Recording {
    std::string model;
    fs::path relative; // below OUTDIR
    DriveStart start;
};

// Runs a program with arguments, no shell; true on exit status 0.
bool RunProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid;
    // posix_spawnp looks argv[0] up on PATH; a non-zero return means the program could not be
    // started, which counts as failure.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    // waitpid is retried when a signal interrupts it; any other error counts as failure.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    // A child ended by a signal or exiting with a non-zero status counts as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One encoded recording per container, copied for every file of that type.
fs::path EncodeBase(const fs::path& folder, const std::string& ext, bool big, int seconds) {
    // Each base is encoded once into the work folder and copied for every file of its type, so
    // ffmpeg runs three times, four with DRIVE, however many recordings there are.
    const fs::path out = folder / ("base." + ext);
    const std::string size = big ? "1280x720" : "320x240";
    const std::string rate = big ? "30" : "15";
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
        "testsrc2=size=" + size + ":rate=" + rate + ":duration=" + dur,
        "-f",
        "lavfi",
        "-i",
        "sine=frequency=440:beep_factor=4:sample_rate=16000:duration=" + dur};
    // Small AVI bases use MJPEG video with PCM audio; every other case uses H.264, with PCM audio
    // for AVI and AAC for the others.
    if (ext == "avi" && !big) {
        args.insert(args.end(),
                    {"-c:v", "mjpeg", "-q:v", "5", "-pix_fmt", "yuvj420p", "-c:a", "pcm_s16le"});
    } else {
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
        if (big) {
            args.insert(args.end(), {"-qp", "0"}); // lossless: large files quickly
        }
        args.insert(args.end(), {"-c:a", ext == "avi" ? "pcm_s16le" : "aac"});
    }
    // Both test inputs are given the same duration; -shortest ends the file with the shorter of
    // the two.
    args.insert(args.end(), {"-shortest", out.string()});
    if (!RunProgram(args)) {
        throw std::runtime_error("ffmpeg could not encode " + out.string() +
                                 " (is the ffmpeg program installed?)");
    }
    return out;
}

// Append mode puts the telemetry after the media already in the copied file.
void AppendBytes(const fs::path& file, const ByteVector& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

// Truncates any existing file; used for the PV750 text file beside the video.
void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

// The camera stamps its files with the local time the recording ended.
void SetFileTime(const fs::path& file, const DriveStart& s, int seconds) {
    // mktime reads the fields as local time and normalises overflowing seconds: 12:30:00 plus 8
    // seconds becomes 12:30:08. tm_isdst -1 lets it decide on daylight saving.
    std::tm tm{};
    tm.tm_year = s.year - 1900;
    tm.tm_mon = s.month - 1;
    tm.tm_mday = s.day;
    tm.tm_hour = s.hour;
    tm.tm_min = s.minute;
    tm.tm_sec = s.second + seconds;
    tm.tm_isdst = -1;
    // Clearing the low bit rounds an odd second down: 12:30:09 becomes 12:30:08.
    const std::time_t t = std::mktime(&tm) & ~std::time_t{1}; // FAT keeps even seconds
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    // Access and modification times are both set to that value.
    utimensat(AT_FDCWD, file.c_str(), times, 0);
}

// The viewer must recognise what was written.
void ExpectModel(const fs::path& file, const std::string& model) {
    // A mismatch throws, which main turns into exit status 1.
    const std::string detected = tavolix::DetectModel(file, "");
    if (detected != model) {
        throw std::runtime_error(file.string() + " is detected as '" + detected + "', not " +
                                 model);
    }
}

// Each seed moves the start by 0.01 degrees of latitude and 0.013 of longitude, so the recordings
// lie apart; the date stays the default, matching the 20230401 in Layout's names.
DriveStart Start(int hour, int minute, unsigned seed) {
    DriveStart s;
    s.hour = hour;
    s.minute = minute;
    s.seed = seed;
    s.lat += 0.01 * seed;
    s.lon += 0.013 * seed;
    return s;
}

// The names follow each model's pattern; the hour and minute in each name match its Start, and
// every seed differs, so each recording has a drive of its own.
std::vector<Recording> Layout(bool big) {
    if (big) {
        return {{"KX520MOV", "KX520MOV/FILE0001.MOV", Start(9, 0, 1)},
                {"KX520AVI", "KX520AVI/FILE0001.AVI", Start(9, 10, 2)},
                {"KX310P", "KX310P/NORMAL/20230401_092000_0001.MOV", Start(9, 20, 3)},
                {"KX640T", "KX640T/NORMAL/20230401_093000_0001.MP4", Start(9, 30, 4)},
                {"PV750", "PV750/230401/0940_0001.AVI", Start(9, 40, 5)}};
    }
    return {
        // date from the file time; event class from the name prefix
        {"KX520MOV", "KX520MOV/FILE0001.MOV", Start(12, 30, 1)},
        {"KX520MOV", "KX520MOV/FILE0002.MOV", Start(12, 31, 2)},
        {"KX520MOV", "KX520MOV/EMER0003.MOV", Start(12, 32, 3)},
        {"KX520AVI", "KX520AVI/FILE0001.AVI", Start(13, 0, 4)},
        {"KX520AVI", "KX520AVI/MANU0002.AVI", Start(13, 1, 5)},
        {"KX520AVI", "KX520AVI/PARK0003.AVI", Start(13, 2, 6)},
        // date and time in the name; emergency recordings in the RO folder
        {"KX310P", "KX310P/NORMAL/20230401_140000_0001.MOV", Start(14, 0, 7)},
        {"KX310P", "KX310P/NORMAL/20230401_140100_0002.MOV", Start(14, 1, 8)},
        {"KX310P", "KX310P/RO/20230401_140200_0003.MOV", Start(14, 2, 9)},
        {"KX640T", "KX640T/NORMAL/20230401_150000_0001.MP4", Start(15, 0, 10)},
        {"KX640T", "KX640T/NORMAL/20230401_150100_0002.MP4", Start(15, 1, 11)},
        {"KX640T", "KX640T/RO/20230401_150200_0003.MP4", Start(15, 2, 12)},
        // date in the folder name (YYMMDD), hour and minute in the file name
        {"PV750", "PV750/230401/1600_0001.AVI", Start(16, 0, 13)},
        {"PV750", "PV750/230401/1601_0002.AVI", Start(16, 1, 14)},
        {"PV750", "PV750/230401/SOS_1602.AVI", Start(16, 2, 15)},
    };
}

// One drive recorded by a KX310P in consecutive recordings, with a hard
// braking in one and a collision in the one the camera kept in RO.
constexpr const char* kDriveFolder = "DRIVE";
// Six recordings of 20 seconds make the two-minute drive the usage text describes.
constexpr int kDriveRecordings = 6;
constexpr int kDriveRecordingSeconds = 20;
constexpr int kDriveImpactRecording = 3; // counted from 0
// Seconds of the whole drive: braking at 20 + 9 = 29, second 9 of recording 1, and the collision
// at 3 × 20 + 8 = 68, second 8 of recording 3, the one DriveLayout puts in RO.
constexpr DriveIncidents kDriveIncidents{kDriveRecordingSeconds + 9,
                                         kDriveImpactRecording* kDriveRecordingSeconds + 8};

struct DriveRecording {
    fs::path relative;
    DriveStart start;
    std::vector<DriveSecond> seconds;
};

// One 120-second drive from 2 April 2023, 08:30:00 is simulated and cut into consecutive 20-second
// slices, so each recording's telemetry goes on where the one before it ended.
std::vector<DriveRecording> DriveLayout() {
    DriveStart start;
    start.day = 2;
    start.hour = 8;
    start.seed = 3;
    const auto drive =
        SimulateDrive(start, kDriveRecordings * kDriveRecordingSeconds, kDriveIncidents);
    std::vector<DriveRecording> out;
    for (int r = 0; r < kDriveRecordings; ++r) {
        const auto first = drive.begin() + r * kDriveRecordingSeconds;
        DriveRecording rec;
        rec.seconds.assign(first, first + kDriveRecordingSeconds);
        // Each recording starts at its first fix: recording r = 1 starts at 08:30:20 and is named
        // 20230402_083020_0002.MOV.
        const DriveSecond& s = rec.seconds.front();
        rec.start.year = s.year;
        rec.start.month = s.month;
        rec.start.day = s.day;
        rec.start.hour = s.hour;
        rec.start.minute = s.minute;
        rec.start.second = s.second;
        // The 24-character name fits in 64 bytes.
        char name[64];
        std::snprintf(name, sizeof name, "%04d%02d%02d_%02d%02d%02d_%04d.MOV", s.year, s.month,
                      s.day, s.hour, s.minute, s.second, r + 1);
        rec.relative = fs::path(kDriveFolder) / "KX310P" /
                       (r == kDriveImpactRecording ? "RO" : "NORMAL") / name;
        out.push_back(std::move(rec));
    }
    return out;
}

constexpr const char* kUsage =
    "Usage: tavolix-samplecard OUTDIR [--big]\n"
    "Writes a sample memory card below OUTDIR: short playable recordings of each\n"
    "recorder model (KX520MOV, KX520AVI, KX310P, KX640T, PV750) with a simulated\n"
    "drive in their telemetry, named and foldered as the cameras do, and in DRIVE\n"
    "a two-minute drive in six KX310P recordings with a hard braking and a\n"
    "collision (the camera's impact recording in RO).\n"
    "--big writes one recording of about 200 MB per model instead (benchmarks).\n"
    "Needs the ffmpeg program.\n";

} // namespace

int main(int argc, char** argv) {
    Options opt;
    // Arguments are taken in any order: --big may come before or after OUTDIR. A second operand or
    // any other word starting with a dash ends with status 2.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--big") {
            opt.big = true;
        } else if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::cerr << "tavolix-samplecard: unknown option '" << a << "'\n" << kUsage;
            return 2;
        } else if (opt.out.empty()) {
            opt.out = a;
        } else {
            std::cerr << "tavolix-samplecard: more than one OUTDIR\n" << kUsage;
            return 2;
        }
    }
    if (opt.out.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    try {
        // Normal recordings are 8 seconds long; big ones are 100 seconds of lossless 1280x720
        // video.
        const int seconds = opt.big ? 100 : 8;
        fs::create_directories(opt.out);
        // The bases go to a hidden work folder inside OUTDIR, which is removed at the end only
        // when every step succeeded.
        const fs::path work = opt.out / ".encode";
        fs::create_directories(work);
        const fs::path mov = EncodeBase(work, "mov", opt.big, seconds);
        const fs::path mp4 = EncodeBase(work, "mp4", opt.big, seconds);
        const fs::path avi = EncodeBase(work, "avi", opt.big, seconds);
        for (const auto& r : Layout(opt.big)) {
            const fs::path target = opt.out / r.relative;
            fs::create_directories(target.parent_path());
            // Each recording gets its own drive from its Start, with no incidents.
            const auto drive = SimulateDrive(r.start, seconds);
            const std::string ext = r.relative.extension().string();
            // The base is chosen by the exact upper-case extension; anything other than .MOV or
            // .MP4 gets the AVI base.
            fs::copy_file(ext == ".MOV"   ? mov
                          : ext == ".MP4" ? mp4
                                          : avi,
                          target, fs::copy_options::overwrite_existing);
            // The telemetry layout is chosen per model and appended after the media; PV750 gets a
            // .txt file beside the video instead, with the same file time.
            if (r.model == "KX520MOV") {
                AppendBytes(target, Kx520MovAtoms(drive));
            } else if (r.model == "KX520AVI") {
                AppendBytes(target, Kx520AviChunks(drive));
            } else if (r.model == "KX310P" || r.model == "KX640T") {
                AppendBytes(target, FreeGpsAtoms(drive));
            } else {
                fs::path sidecar = target;
                sidecar.replace_extension(".txt");
                WriteText(sidecar, Pv750Sidecar(drive));
                SetFileTime(sidecar, r.start, seconds);
            }
            // The file time is set after the last write, because appending would change it.
            SetFileTime(target, r.start, seconds);
            // Each file is checked with the viewer's own detection before its path is printed.
            ExpectModel(target, r.model);
            std::cout << target.string() << "\n";
        }
        // DRIVE is written only without --big, from its own 20-second base.
        if (!opt.big) {
            fs::create_directories(work / "drive");
            const fs::path driveBase =
                EncodeBase(work / "drive", "mov", false, kDriveRecordingSeconds);
            for (const auto& r : DriveLayout()) {
                const fs::path target = opt.out / r.relative;
                fs::create_directories(target.parent_path());
                fs::copy_file(driveBase, target, fs::copy_options::overwrite_existing);
                // FreeGpsAtoms gets this recording's 20-second slice of the shared drive, not a
                // drive of its own.
                AppendBytes(target, FreeGpsAtoms(r.seconds));
                SetFileTime(target, r.start, kDriveRecordingSeconds);
                ExpectModel(target, "KX310P");
                std::cout << target.string() << "\n";
            }
        }
        // Reached only when no step threw.
        fs::remove_all(work);
    } catch (const std::exception& e) {
        // Errors from std::filesystem and the runtime_errors thrown above all end here, with
        // status 1.
        std::cerr << "tavolix-samplecard: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
