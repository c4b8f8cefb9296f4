// tavolix-cli export as a user runs it.
#include "clip_fixture.h"
#include "export/overlay_painter.h"

#include <QImage>
#include <QString>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tavolix {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Runs the export subcommand with `args` appended as they are, so each caller quotes its own
// paths. RunCommand sends standard error to /dev/null, so only the exit status counts.
int Export(const std::string& args) {
    return RunCommand(Quoted(TAVOLIX_CLI_PATH) + " export " + args).status;
}

// Exit status and standard error of a run; `env` goes before the program.
Command ExportWithMessages(const std::string& args, const std::string& env = "") {
    // The space keeps `env` apart from the quoted program path. RunForMessages discards standard
    // output, so Command::out holds what the program wrote to standard error.
    return RunForMessages(env + " " + Quoted(TAVOLIX_CLI_PATH) + " export " + args);
}

// Splits at each newline. A final newline adds no empty line, because getline fails at the end of
// the input.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Two recordings are made once for the whole suite in a static folder, and each test gets a fresh
// output folder.
class CliExport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<ScratchDir>();
        // Each recording is 2 s at the default 25 pictures a second, so it has 50 frames. The
        // different patterns and tones keep the two apart.
        ASSERT_TRUE(MakeRecording(*dir_ / "A.mp4", "testsrc", 2, 440));
        ASSERT_TRUE(MakeRecording(*dir_ / "B.mp4", "testsrc2", 2, 660));
    }
    static void TearDownTestSuite() { dir_.reset(); }
    static std::string A() { return *dir_ / "A.mp4"; }
    static std::string B() { return *dir_ / "B.mp4"; }
    static inline std::unique_ptr<ScratchDir> dir_;
    ScratchDir out_;
};

TEST_F(CliExport, StretchWithOverlayAndExitStatuses) {
    const std::string clip = out_ / "clip.mp4";
    const std::string files = " " + Quoted(A()) + " " + Quoted(B());
    // From 1 s into A to 1 s into B covers A's last second and B's first second, 25 + 25 = 50
    // frames, and the picture is scaled to 720 lines.
    ASSERT_EQ(Export("--from " + Quoted(A() + "@1") + " --to " + Quoted(B() + "@1") +
                     " --overlay time,speed --size 720p --out " + Quoted(clip) + files),
              0);
    EXPECT_EQ(StreamEntry(clip, "v:0", "nb_frames"), "50");
    EXPECT_EQ(StreamEntry(clip, "v:0", "height"), "720");

    // The program's scratch folder, emptied whenever the viewer starts.
    const fs::path scratch = fs::path(TAVOLIX_CLI_PATH).parent_path() / "temp";
    // Created so that an --out inside it points at an existing folder. The process id makes the
    // file name different for each test process.
    fs::create_directories(scratch);
    const fs::path inScratch = scratch / ("clip-" + std::to_string(::getpid()) + ".mp4");
    const std::string existing = out_ / "existing.mp4";
    // Every refused run must leave this file holding its bytes "kept".
    WriteBytes(existing, "kept");
    struct Case {
        std::string args;
        int status;
    };
    const std::string out = " --out " + Quoted(out_ / "x.mp4");
    const std::string dirOfA = fs::path(A()).parent_path().string();
    // Each refused argument is expected to give status 2, and a recording that cannot be read
    // status 1. Paths written with ./ or ../ name A or B again, so they must be compared by the
    // file they reach. A is 2 s long, so both the points @2.5 and @2 lie outside it.
    const std::vector<Case> cases = {
        {"--help", 0},
        {files, 2},                                              // no --out
        {"--overlay speed,altitude" + out + files, 2},           // unknown field
        {"--size 4k" + out + files, 2},                          // unknown size
        {"--from " + Quoted(out_ / "C.mp4@1") + out + files, 2}, // mark outside the list
        {"--from " + Quoted(B() + "@1") + " --to " + Quoted(A() + "@1") + out + files, 2},
        {out + " " + Quoted(out_ / "missing.mp4"), 1},
        // The output is a recording read, by any of its names.
        {"--out " + Quoted(B()) + files, 2},
        {"--out " + Quoted(dirOfA + "/./B.mp4") + " --overwrite" + files, 2},
        {"--out " + Quoted(dirOfA + "/../" + fs::path(dirOfA).filename().string() + "/A.mp4") +
             files,
         2},
        // The same recording twice.
        {out + files + " " + Quoted(dirOfA + "/./A.mp4"), 2},
        {"--out " + Quoted(existing) + files, 2},             // exists, no --overwrite
        {"--out " + Quoted(out_.Path().string()) + files, 2}, // a folder
        {"--out " + Quoted(out_.Path().string() + "/") + files, 2},
        {"--out " + Quoted(inScratch.string()) + files, 2},
        // A point outside its recording, with the recording's length.
        {"--from " + Quoted(A() + "@2.5") + out + files, 2},
        {"--to " + Quoted(B() + "@99") + out + files, 2},
        {"--from " + Quoted(A() + "@2") + out + files, 2},
    };
    // On failure the case's arguments are printed, naming the one that broke.
    for (const auto& c : cases) {
        EXPECT_EQ(Export(c.args), c.status) << c.args;
    }
    // No refused run may leave the shared target, a file in the scratch folder or a changed
    // existing file, and both inputs must still decode to 50 frames.
    EXPECT_FALSE(fs::exists(out_ / "x.mp4"));
    EXPECT_FALSE(fs::exists(inScratch));
    // Removed even when the expectation fails, so nothing is left in the program's scratch folder.
    fs::remove(inScratch);
    EXPECT_EQ(ReadBytes(existing), "kept");
    EXPECT_EQ(FrameMd5s(A()).size(), 50u) << "the recordings are as they were";
    EXPECT_EQ(FrameMd5s(B()).size(), 50u);

    // With --overwrite, the existing file is replaced by the whole of A followed by B, 50 + 50 =
    // 100 frames.
    EXPECT_EQ(Export("--overwrite --out " + Quoted(existing) + files), 0);
    EXPECT_EQ(StreamEntry(existing, "v:0", "nb_frames"), "100");
}

TEST_F(CliExport, MessagesNameWhatIsWrongBriefly) {
    const std::string files = " " + Quoted(A()) + " " + Quoted(B());
    struct Case {
        std::string args;
        std::string said;
    };
    // A 100000-byte overlay value. The message may quote only its start, so the whole of standard
    // error stays under 400 bytes.
    const std::string junk(100000, 'x');
    const std::vector<Case> cases = {
        {"--to " + Quoted(B() + "@99") + " --out x.mp4" + files,
         "the out point 99.000 s lies past the end of " + B() + ", which is 2.000 s long"},
        {"--out " + Quoted(A()) + files, A() + " is one of the recordings read"},
        {"--out x.mp4" + files + " " + Quoted(A()), A() + " is given twice"},
        {"--overlay " + junk + " --out x.mp4" + files, "unknown overlay fields 'xxxx"},
    };
    for (const auto& c : cases) {
        const Command r = ExportWithMessages(c.args);
        EXPECT_EQ(r.status, 2);
        // Only the first 500 bytes are printed on failure, because an echoed value could be very
        // long.
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out.substr(0, 500);
        EXPECT_LT(r.out.size(), 400u) << "a value is not echoed whole";
    }
}

TEST_F(CliExport, OnlyItsOwnMessagesReachStandardError) {
    // A recording cut short, read with the toolkit's runtime folder unset:
    // the media libraries complain of the cut, the toolkit of the folder.
    const std::string whole = out_ / "whole.mp4";
    // faststart places the index ahead of the media data, so cutting the file at half its bytes
    // keeps the index and loses part of the media it lists.
    ASSERT_TRUE(MakeSyncedRecording(whole, 4, 25, "-movflags +faststart"));
    const std::string cut = out_ / "cut.mp4";
    WriteBytes(cut, ReadBytes(whole).substr(0, ReadBytes(whole).size() / 2));
    const std::string args =
        "--overlay all --out " + Quoted(out_ / "clip.mp4") + " " + Quoted(A()) + " " + Quoted(cut);
    // env -u removes XDG_RUNTIME_DIR from the environment of this one run only.
    const Command refused = ExportWithMessages(args, "env -u XDG_RUNTIME_DIR");
    // Without --accept-shortened, a shortened recording ends the run with status 1 and no clip,
    // and the message names the flag that allows it.
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("--accept-shortened"), std::string::npos) << refused.out;
    EXPECT_FALSE(fs::exists(out_ / "clip.mp4"));
    const Command accepted =
        ExportWithMessages("--accept-shortened " + args, "env -u XDG_RUNTIME_DIR");
    EXPECT_EQ(accepted.status, 0);
    EXPECT_NE(accepted.out.find("shorter than the stretch"), std::string::npos) << accepted.out;
    // rfind from position 0 matches only at the start, so this is a starts-with test. Every line,
    // in both runs, must carry the program's prefix, so any library message passed through fails
    // it.
    for (const Command& r : {refused, accepted}) {
        for (const auto& line : Lines(r.out)) {
            EXPECT_EQ(line.rfind("tavolix-cli: ", 0), 0u) << line;
        }
    }
}

TEST_F(CliExport, RecordingsAreJoinedInTheOrderOfTheirTimesAndAGapIsReported) {
    // Two recordings of four seconds a minute apart, given backwards.
    const std::string first = out_ / "20230401_123000_0001.MP4";
    const std::string second = out_ / "20230401_123100_0002.MP4";
    ASSERT_TRUE(MakeRecording(first, "testsrc", 4, 440));
    ASSERT_TRUE(MakeRecording(second, "testsrc2", 4, 660));
    // The fixes start at 12:30:00 and 12:31:00 and run four seconds each. The first ends at
    // 12:30:04, so the gap is 60 − 4 = 56 s.
    ASSERT_TRUE(AppendFreeGps(first, 12, 30, 0, 4));
    ASSERT_TRUE(AppendFreeGps(second, 12, 31, 0, 4));
    const std::string clip = out_ / "clip.mp4";
    // The in point at 3 s of the first recording leaves its last second, 25 frames, followed by
    // all 100 frames of the second.
    const Command r = ExportWithMessages("--quality 0 --from " + Quoted(first + "@3") + " --out " +
                                         Quoted(clip) + " " + Quoted(second) + " " + Quoted(first));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("joined in the order of their times: " + first + ", " + second),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("a gap of 56 s between " + first + " and " + second), std::string::npos)
        << r.out;
    const std::vector<std::string> frames = FrameMd5s(clip);
    const std::vector<std::string> a = FrameMd5s(first);
    const std::vector<std::string> b = FrameMd5s(second);
    ASSERT_EQ(frames.size(), 25u + 100u);
    // Frame 75 is the one at 3 s at 25 pictures a second, so the clip starts exactly at the in
    // point and ends on the second recording's last frame.
    EXPECT_EQ(frames.front(), a[75]);
    EXPECT_EQ(frames.back(), b.back());
}

TEST_F(CliExport, EachPictureShowsTheFixOfTheSecondItLiesIn) {
    const std::string recording = out_ / "20230401_123000_0001.MP4";
    ASSERT_TRUE(MakeRecording(recording, "testsrc", 6, 440));
    ASSERT_TRUE(AppendFreeGps(recording, 12, 30, 0, 6));
    const std::string clip = out_ / "clip.mp4";
    ASSERT_EQ(Export("--quality 0 --overlay time --out " + Quoted(clip) + " " + Quoted(recording)),
              0);
    // Paints the strip alone for one time, saves it as a PNG named by the time's seconds, and
    // returns the row at which it starts in a 120-row picture.
    auto stripOf = [&](const std::string& time) {
        const QImage strip = exporting::PaintOverlayStrip({"2023-04-01 " + time}, 160, 120);
        const std::string png = out_ / ("strip-" + time.substr(6) + ".png");
        EXPECT_TRUE(strip.save(QString::fromStdString(png)));
        return std::pair{png, 120 - strip.height()};
    };
    struct Case {
        int frame;            // at 25 pictures a second
        std::string shown;    // the fix of its second
        std::string notShown; // the one before
    };
    // Frames 124 and 125 lie on either side of the 5 s boundary, and 0 and 25 on either side of
    // the first one. Each must show its own second's fix and not its neighbour's.
    for (const auto& c : {Case{125, "12:30:05", "12:30:04"}, Case{124, "12:30:04", "12:30:05"},
                          Case{25, "12:30:01", "12:30:00"}, Case{0, "12:30:00", "12:30:01"}}) {
        const auto [png, top] = stripOf(c.shown);
        const auto [otherPng, otherTop] = stripOf(c.notShown);
        // Both strips must start on the same row, so that the compared rows match.
        ASSERT_EQ(top, otherTop);
        const std::string shown = FrameRgb(clip, c.frame);
        const std::string expected =
            FrameRgb(recording, c.frame, " -i " + Quoted(png), "[0][1]overlay=0:H-h:format=yuv420");
        const std::string other = FrameRgb(recording, c.frame, " -i " + Quoted(otherPng),
                                           "[0][1]overlay=0:H-h:format=yuv420");
        // The expected picture is the source frame with the PNG laid over its bottom rows by
        // ffmpeg. Fewer than 3 differing pixels allows for rounding, and more than 10 against the
        // other second's strip shows that the text itself differs.
        EXPECT_LT(DifferentPixels(shown, expected, 160, top, 120), 3) << "frame " << c.frame;
        EXPECT_GT(DifferentPixels(shown, other, 160, top, 120), 10) << "frame " << c.frame;
    }
}

TEST_F(CliExport, ANameAsLongAsTheFolderTakes) {
    // 246 + 4 = 250 bytes. The export must succeed and leave exactly this one name in the folder.
    const std::string name = std::string(246, 'n') + ".mp4"; // 250 bytes
    EXPECT_EQ(Export("--to " + Quoted(A() + "@0.5") + " --out " + Quoted(out_ / name) + " " +
                     Quoted(A())),
              0);
    EXPECT_EQ(exporting::Listing(out_.Path()), std::vector<std::string>{name});
}

// The export started as a child, and a signal sent to it once it writes.
struct SignalledExport {
    // The raw status from waitpid, read with WIFSIGNALED and WTERMSIG.
    int status = 0;
    // False when the export ended on its own first or when the deadline passed.
    bool sent = false;
};

// Forks and runs the program directly, with no shell. It polls every 5 ms for a file in `folder`
// whose name contains .partial- and that holds at least `afterBytes` bytes, then sends `signal`.
// After 60 s it gives up.
SignalledExport Interrupt(const std::vector<std::string>& args, const fs::path& folder, int signal,
                          std::size_t afterBytes) {
    // execv takes a null-terminated array of char*. These pointers refer into `args`, which stays
    // alive through the exec.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(TAVOLIX_CLI_PATH));
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    SignalledExport r;
    const pid_t child = ::fork();
    if (child == 0) {
        // Its farewell is not for the test's output.
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDERR_FILENO);
        ::execv(TAVOLIX_CLI_PATH, argv.data());
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!r.sent && std::chrono::steady_clock::now() < deadline) {
        // With WNOHANG, waitpid returns 0 while the child runs. A return of the child's pid means
        // it already ended, so no signal was sent.
        if (::waitpid(child, &r.status, WNOHANG) == child) {
            return r; // ended before it wrote that much
        }
        for (const auto& e : fs::directory_iterator(folder)) {
            std::error_code ec;
            // When the file vanishes between listing and sizing, file_size sets `ec` instead of
            // throwing, and the !ec test skips the entry.
            if (e.path().filename().string().find(".partial-") != std::string::npos &&
                fs::file_size(e.path(), ec) >= afterBytes && !ec) {
                r.sent = ::kill(child, signal) == 0;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Without a delivered signal the child is killed, so the blocking waitpid below returns. The
    // status then shows SIGKILL, not the case's signal.
    if (!r.sent) {
        ::kill(child, SIGKILL);
    }
    ::waitpid(child, &r.status, 0);
    return r;
}

TEST_F(CliExport, EverySignalThatEndsItLeavesNothing) {
    const std::string recording = out_ / "long.mp4";
    // A 20 s recording at 640x480 and 30 pictures a second, long enough for each signal to arrive
    // while the export is still writing.
    ASSERT_EQ(RunCommand("ffmpeg -v error -f lavfi -i testsrc2=size=640x480:rate=30:duration=20 "
                         "-f lavfi -i sine=duration=20 -c:v libx264 -preset ultrafast -c:a aac " +
                         Quoted(recording))
                  .status,
              0);
    const fs::path folder = out_.Path() / "clips";
    fs::create_directories(folder);
    struct Case {
        int signal;
        std::size_t afterBytes; // as soon as the file is there, or once pictures are in it
    };
    // An afterBytes of 0 sends the signal as soon as a partial file exists, and 100000 once it
    // holds that much. SIGUSR1 and SIGALRM are included besides the usual stop signals.
    for (const Case c : {Case{SIGHUP, 0}, Case{SIGINT, 0}, Case{SIGTERM, 100000},
                         Case{SIGINT, 100000}, Case{SIGUSR1, 100000}, Case{SIGALRM, 0}}) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + " after " + std::to_string(c.afterBytes));
        const SignalledExport r = Interrupt(
            {"export", "--overlay", "all", "--out", (folder / "clip.mp4").string(), recording},
            folder, c.signal, c.afterBytes);
        ASSERT_TRUE(r.sent) << "the export ended before it was interrupted";
        // The program must end by that same signal, not by a normal exit.
        EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == c.signal) << r.status;
        // The message after << is evaluated only on failure, when the folder is not empty, so
        // .front() always names the file that was left.
        EXPECT_TRUE(fs::is_empty(folder)) << exporting::Listing(folder).front();
    }
}

} // namespace
} // namespace tavolix
