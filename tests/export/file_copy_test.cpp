// Saving a copy of the recording: the target path, the copy itself, the
// target that is the source, large files and failures; the files copied
// with a recording, and the copy as a job on a thread of its own.
#include "export/file_copy.h"
#include "export/file_copy_job.h"
#include "export_fixture.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavolix;
using namespace tavolix::test;

namespace {

// symlink_status does not follow links, so a dangling link still counts as existing.
bool Exists(const std::string& path) {
    return std::filesystem::exists(std::filesystem::symlink_status(path));
}

// Runs `body` in a child process (for limits and rights that the test
// process itself must keep) and returns its exit code.
int InChild(const std::function<int()>& body) {
    // The child runs body and leaves with _exit, which skips the test process's exit handlers and
    // static destructors; the parent only waits.
    const pid_t pid = ::fork();
    if (pid == 0) {
        int rc = 99;
        try {
            rc = body();
        } catch (...) {
            // 98 marks an exception that escaped body, since an exception cannot cross the process
            // boundary.
            rc = 98;
        }
        ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal reports 100 plus the signal number, so SIGKILL (9) gives 109.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Yields the text of a CopyError, or an empty string when f returns normally; any other exception
// is not caught here.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const CopyError& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(CopyTargetPath, FolderSeparatorAndTheSourcesName) {
    EXPECT_EQ(CopyTargetPath("/media/usb", "/rec/EVT_0101.MOV"), "/media/usb/EVT_0101.MOV");
    // The folder and the source's file name are joined with "/" as given, with no merging of
    // separators, so a root or a trailing separator yields a doubled slash.
    EXPECT_EQ(CopyTargetPath("/", "/rec/EVT_0101.MOV"),
              "//EVT_0101.MOV"); // a root lands in the root
    EXPECT_EQ(CopyTargetPath("/media/usb/", "/rec/a b.mp4"), "/media/usb//a b.mp4");
    EXPECT_EQ(CopyTargetPath("/x", "name.avi"), "/x/name.avi");
}

TEST(CopyFileToFolder, CopiesByteForByteAndReplacesAnOldFile) {
    ScratchDir d;
    // The name holds a space, a semicolon and $( ), so any rewriting or shell reading of the path
    // would make the copy miss it.
    const std::string src = d / "rec/REC 01;$(x).MOV";
    // The sizes sit around one buffer's edges: empty, one byte, one under, exactly one, one over,
    // and several buffers plus a partial one.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, kCopyBufferSize - 1, kCopyBufferSize,
                             kCopyBufferSize + 1, 3 * kCopyBufferSize + 12345}) {
        const std::string bytes = Pattern(size, static_cast<unsigned>(size));
        WriteBytes(src, bytes);
        // The old target is five buffers of 'x', longer than any source, so a copy that only
        // overwrote without truncating would leave a tail and fail the comparison.
        WriteBytes(d / "out/REC 01;$(x).MOV", std::string(5 * kCopyBufferSize, 'x'));
        EXPECT_EQ(CopyFileToFolder(d / "out", src), CopyResult::Copied);
        EXPECT_EQ(ReadBytes(d / "out/REC 01;$(x).MOV"), bytes) << size;
    }
    // A folder given with its separator works the same.
    EXPECT_EQ(CopyFileToFolder(d / "out/", src), CopyResult::Copied);
    EXPECT_EQ(ReadBytes(d / "out/REC 01;$(x).MOV"), ReadBytes(src));
}

TEST(CopyFileToFolder, NeverWritesOntoTheSourceWhateverPathReachesIt) {
    ScratchDir d;
    const std::string bytes = Pattern(2 * kCopyBufferSize + 7);
    const std::string src = d / "rec/EVT_0101.MOV";
    WriteBytes(src, bytes);
    // The setup gives four ways to reach the source: a symlinked folder, a hard link (a second
    // name for the same file), a symlink to the file, and a path through "..".
    std::filesystem::create_symlink(d / "rec", d / "linked");
    std::filesystem::create_directories(d / "hard");
    std::filesystem::create_hard_link(src, d / "hard/EVT_0101.MOV");
    std::filesystem::create_directories(d / "sym");
    std::filesystem::create_symlink(src, d / "sym/EVT_0101.MOV");

    for (const std::string& folder :
         {d / "rec", d / "rec/", d / "linked", d / "rec/../rec", d / "hard", d / "sym"}) {
        // A hard link is a different path to the same file, so the copy must recognise the source
        // by the file it reaches, not by its path text.
        EXPECT_EQ(CopyFileToFolder(folder, src), CopyResult::TargetIsSource) << folder;
        EXPECT_EQ(ReadBytes(src), bytes) << folder;
    }
    // The source reached through the symlinked folder, copied into its own folder.
    EXPECT_EQ(CopyFileToFolder(d / "rec", d / "linked/EVT_0101.MOV"), CopyResult::TargetIsSource);
    EXPECT_EQ(ReadBytes(src), bytes);
}

TEST(CopyFileToFolder, SparseFileOverFourGibibytesCopiesByteForByte) {
    ScratchDir d;
    const std::string src = d / "big.mp4";
    // The length is 4 GiB plus three buffers plus 5 bytes, so offsets go past 32 bits and the end
    // is not buffer-aligned.
    const off_t size = (off_t{4} << 30) + 3 * off_t(kCopyBufferSize) + 5;
    struct Piece {
        off_t at;
        std::string bytes;
    };
    const std::vector<Piece> pieces = {
        {0, Pattern(1000, 1)},
        {(off_t{4} << 30) - 600, Pattern(1200, 2)}, // across the 4 GiB mark
        {(off_t{2} << 30) + 12345, Pattern(3 * kCopyBufferSize, 3)},
        {size - 777, Pattern(777, 4)}, // to the last byte
    };
    {
        const int fd = ::open(src.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // ftruncate sets the full length without writing data; only the pieces written by pwrite
        // below hold data, and the rest reads as zeros.
        ASSERT_EQ(::ftruncate(fd, size), 0);
        for (const Piece& p : pieces) {
            ASSERT_EQ(::pwrite(fd, p.bytes.data(), p.bytes.size(), p.at),
                      static_cast<ssize_t>(p.bytes.size()));
        }
        ::close(fd);
    }
    std::filesystem::create_directories(d / "out");
    // The holes skipped count as copied: the progress reaches the size.
    uint64_t lastCopied = 0;
    CopyWatch watch;
    // total must be the whole file size, and copied must never go back.
    watch.progress = [&](uint64_t copied, uint64_t total) {
        EXPECT_EQ(total, static_cast<uint64_t>(size));
        EXPECT_GE(copied, lastCopied);
        lastCopied = copied;
    };
    ASSERT_EQ(CopyFileToFolder(d / "out", src, watch), CopyResult::Copied);
    EXPECT_EQ(lastCopied, static_cast<uint64_t>(size));
    const std::string dst = d / "out/big.mp4";
    ASSERT_EQ(static_cast<off_t>(std::filesystem::file_size(dst)), size);

    const int a = ::open(src.c_str(), O_RDONLY), b = ::open(dst.c_str(), O_RDONLY);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // Both files compared around every written piece and in windows spread
    // over the whole length (reading all 4 GiB of holes twice takes long).
    auto same = [&](off_t at, std::size_t length) {
        // Windows are clipped to the file, so a piece starting near 0 or ending at the last byte
        // is still compared.
        at = std::clamp<off_t>(at, 0, size - 1);
        length = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(length), size - at));
        // The two buffers start with different bytes, so a short or failed read can never compare
        // equal by chance.
        std::string x(length, '\0'), y(length, '\1');
        return ::pread(a, x.data(), length, at) == static_cast<ssize_t>(length) &&
               ::pread(b, y.data(), length, at) == static_cast<ssize_t>(length) && x == y;
    };
    for (const Piece& p : pieces) {
        // Each piece is checked with 4 KiB on either side, covering the edges between data and
        // holes.
        const off_t from = p.at - 4096, to = p.at + static_cast<off_t>(p.bytes.size()) + 4096;
        EXPECT_TRUE(same(from, static_cast<std::size_t>(to - from))) << p.at;
    }
    // One 64 KiB window every 64 MiB, started 4093 bytes in so the windows do not line up with
    // pages or buffers.
    for (off_t at = 0; at < size; at += 64 << 20) {
        EXPECT_TRUE(same(at + 4093, 65536)) << at;
    }
    // The comparison above only checks that the two files agree; this reads the pieces back from
    // the copy against the bytes written.
    for (const Piece& p : pieces) {
        std::string got(p.bytes.size(), '\0');
        ASSERT_EQ(::pread(b, got.data(), got.size(), p.at), static_cast<ssize_t>(got.size()));
        EXPECT_EQ(got, p.bytes) << p.at;
    }
    ::close(a);
    ::close(b);
}

TEST(CopyFileToFolder, MissingFolderOrSourceIsAnErrorAndCreatesNothing) {
    ScratchDir d;
    WriteBytes(d / "rec/a.avi", "abc");
    // The error text must name the full target path, and the missing parent folders must not have
    // been created.
    std::string error = ErrorOf([&] { CopyFileToFolder(d / "no/such", d / "rec/a.avi"); });
    EXPECT_NE(error.find("Cannot create"), std::string::npos) << error;
    EXPECT_NE(error.find("no/such/a.avi"), std::string::npos) << error;
    EXPECT_FALSE(Exists(d / "no"));

    error = ErrorOf([&] { CopyFileToFolder(d / "out", d / "rec/gone.avi"); });
    EXPECT_NE(error.find("Cannot open"), std::string::npos) << error;

    // A folder given as the recording: refused before anything is created.
    std::filesystem::create_directories(d / "out");
    // A folder passed as the recording gives a CopyError and no entry of its name in the target.
    error = ErrorOf([&] { CopyFileToFolder(d / "out", d / "rec"); });
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(Exists(d / "out/rec"));
}

TEST(CopyFileToFolder, ReadOnlyFolderIsAnError) {
    ScratchDir d;
    WriteBytes(d / "rec/a.avi", Pattern(5000));
    std::filesystem::create_directories(d / "ro");
    ::chmod((d / "ro").c_str(), 0555);
    ::chmod(d.Path().c_str(), 0755);
    ::chmod((d / "rec").c_str(), 0755);
    ::chmod((d / "rec/a.avi").c_str(), 0644);
    // As a user without rights on the folder (the tests may run as root).
    const struct passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // Root passes permission checks, so the child drops to nobody first; the group is set before
    // the user, since after setuid the process can no longer change its group.
    const int rc = InChild([&] {
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
            return 97;
        }
        const std::string error = ErrorOf([&] { CopyFileToFolder(d / "ro", d / "rec/a.avi"); });
        return error.find("Permission denied") != std::string::npos ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);
    // Checked in the parent, after the child has ended: no partial file is left in the read-only
    // folder.
    EXPECT_FALSE(Exists(d / "ro/a.avi"));
}

TEST(CopyFileToFolder, FailurePartWayLeavesTheFolderAsItWas) {
    ScratchDir d;
    WriteBytes(d / "rec/long.mov", Pattern(3 * kCopyBufferSize));
    // An older copy of that name would be replaced by a whole copy; a failing
    // copy leaves it as it was, and nothing beside it.
    WriteBytes(d / "out/long.mov", "older copy");
    const int rc = InChild([&] {
        // Writes past 1.5 MiB fail: the copy stops in its second block.
        ::signal(SIGXFSZ, SIG_IGN);
        // The limit of one and a half buffers lets the first block be written and makes the second
        // fail.
        const rlimit limit{kCopyBufferSize + kCopyBufferSize / 2,
                           kCopyBufferSize + kCopyBufferSize / 2};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return 97;
        }
        const std::string error = ErrorOf([&] { CopyFileToFolder(d / "out", d / "rec/long.mov"); });
        if (error.find("Cannot write") == std::string::npos) {
            return 1;
        }
        return 0;
    });
    EXPECT_EQ(rc, 0);
    // The older copy is untouched and is the folder's only entry, so no temporary or partial file
    // was left beside it.
    EXPECT_EQ(ReadBytes(d / "out/long.mov"), "older copy");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d / "out"),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_EQ(ReadBytes(d / "rec/long.mov").size(), 3 * kCopyBufferSize);
}

TEST(CopyFileToFolder, ProgressReachesTheSizeAndCancelLeavesNothing) {
    ScratchDir d;
    WriteBytes(d / "rec/long.mov", Pattern(3 * kCopyBufferSize + 17));
    std::filesystem::create_directories(d / "out");
    std::vector<uint64_t> seen;
    CopyWatch watch;
    watch.progress = [&](uint64_t copied, uint64_t total) {
        EXPECT_EQ(total, 3 * kCopyBufferSize + 17);
        seen.push_back(copied);
    };
    EXPECT_EQ(CopyFileToFolder(d / "out", d / "rec/long.mov", watch), CopyResult::Copied);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 3 * kCopyBufferSize + 17);

    std::filesystem::create_directories(d / "again");
    // The first progress report raises the cancel flag, so the copy must stop after its first
    // block.
    std::atomic<bool> cancel{false};
    CopyWatch cancelling;
    cancelling.cancel = &cancel;
    cancelling.progress = [&](uint64_t, uint64_t) { cancel.store(true); };
    EXPECT_THROW(CopyFileToFolder(d / "again", d / "rec/long.mov", cancelling), CopyCancelled);
    // Cancelling leaves the target folder empty.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d / "again"),
                            std::filesystem::directory_iterator()),
              0);
}

namespace {

void SetModificationTime(const std::string& path, std::time_t when) {
    // Both the access and the modification time are set to when.
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A recording of a model that keeps its telemetry in a text beside it.
struct RecordingWithSidecar {
    ScratchDir d;
    std::string recording = d / "rec/0101_120000.AVI";
    std::string sidecar = d / "rec/0101_120000.txt";
    std::string out = d / "out";
    // The default size is two buffers plus 3 bytes, so the recording spans more than one block.
    RecordingWithSidecar(std::size_t recordingSize = 2 * kCopyBufferSize + 3) {
        WriteBytes(recording, Pattern(recordingSize, 5));
        WriteBytes(sidecar, "$GPRMC,120000,A,3532.1,N,13942.5,E,35.0,90.0,010124\n");
        std::filesystem::create_directories(out);
    }
    // Joins with "/" the way CopyTargetPath does for a folder given without a trailing separator.
    std::string Target(const std::string& name) const { return out + "/" + name; }
};

} // namespace

TEST(PlanRecordingCopy, TheRecordingAndTheFilesItsTelemetryIsReadFrom) {
    RecordingWithSidecar r;
    WriteBytes(r.d / "rec/0102_120100.MP4", "no sidecar");
    // A folder carrying a sidecar's name must not be planned as a sidecar.
    std::filesystem::create_directories(r.d / "rec/0103_120200.txt"); // a folder, not a sidecar
    WriteBytes(r.d / "rec/0103_120200.AVI", "folder beside");
    WriteBytes(r.Target("0101_120000.txt"), "an older copy");
    struct Case {
        std::string recording;
        std::vector<std::string> sources;
        std::vector<std::string> existing;
    };
    // Each case gives the expected sources in order (recording first, then its sidecar) and which
    // targets already exist.
    const std::vector<Case> cases = {
        {r.recording, {r.recording, r.sidecar}, {r.Target("0101_120000.txt")}},
        {r.d / "rec/0102_120100.MP4", {r.d / "rec/0102_120100.MP4"}, {}},
        {r.d / "rec/0103_120200.AVI", {r.d / "rec/0103_120200.AVI"}, {}},
    };
    for (const Case& c : cases) {
        const CopyPlan plan = PlanRecordingCopy(r.out, c.recording);
        std::vector<std::string> sources;
        for (const CopyItem& item : plan.items) {
            sources.push_back(item.source);
            EXPECT_EQ(item.target, CopyTargetPath(r.out, item.source));
        }
        EXPECT_EQ(sources, c.sources) << c.recording;
        EXPECT_EQ(plan.ExistingTargets(), c.existing) << c.recording;
        EXPECT_FALSE(plan.OntoSource());
    }
    // When the target folder is the recording's own folder, the plan reports OntoSource.
    EXPECT_TRUE(PlanRecordingCopy(r.d / "rec", r.recording).OntoSource());
}

TEST(CopyPlannedFiles, CopiesEveryFileWithItsOwnTimeAndReplacesWhatWasThere) {
    RecordingWithSidecar r;
    // Different times for the two files show that each target gets its own source's time.
    SetModificationTime(r.recording, 1'600'000'000);
    SetModificationTime(r.sidecar, 1'600'000'100);
    WriteBytes(r.Target("0101_120000.AVI"), "an older copy");
    std::vector<uint64_t> seen;
    CopyWatch watch;
    watch.progress = [&](uint64_t copied, uint64_t total) {
        // total covers the whole plan, the sum of both files, not one file at a time.
        EXPECT_EQ(total,
                  std::filesystem::file_size(r.recording) + std::filesystem::file_size(r.sidecar));
        seen.push_back(copied);
    };
    EXPECT_EQ(CopyPlannedFiles(PlanRecordingCopy(r.out, r.recording), watch), CopyResult::Copied);
    EXPECT_EQ(ReadBytes(r.Target("0101_120000.AVI")), ReadBytes(r.recording));
    EXPECT_EQ(ReadBytes(r.Target("0101_120000.txt")), ReadBytes(r.sidecar));
    EXPECT_EQ(ModificationTime(r.Target("0101_120000.AVI")), 1'600'000'000);
    EXPECT_EQ(ModificationTime(r.Target("0101_120000.txt")), 1'600'000'100);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(),
              std::filesystem::file_size(r.recording) + std::filesystem::file_size(r.sidecar));
    // Only the two finished names remain, so nothing temporary is left behind.
    EXPECT_EQ(Names(r.out), (std::vector<std::string>{"0101_120000.AVI", "0101_120000.txt"}));
}

TEST(CopyPlannedFiles, AFailureOrCancelInAnyFileLeavesNoneOfThem) {
    // The sidecar is the larger file here, so a write limit stops the copy
    // in the second file, after the recording is whole.
    RecordingWithSidecar r(5000);
    // The recording, at 5000 bytes, fits under the write limit; the sidecar, at three buffers,
    // does not, so the failure comes in the second file.
    WriteBytes(r.sidecar, Pattern(3 * kCopyBufferSize, 6));
    WriteBytes(r.Target("0101_120000.AVI"), "an older copy");
    const CopyPlan plan = PlanRecordingCopy(r.out, r.recording);
    const auto unchanged = [&] {
        EXPECT_EQ(Names(r.out), std::vector<std::string>{"0101_120000.AVI"});
        EXPECT_EQ(ReadBytes(r.Target("0101_120000.AVI")), "an older copy");
    };

    const int rc = InChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{kCopyBufferSize + kCopyBufferSize / 2,
                           kCopyBufferSize + kCopyBufferSize / 2};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return 97;
        }
        const std::string error = ErrorOf([&] { CopyPlannedFiles(plan, {}); });
        // The error must name the sidecar's target, which shows that the recording's copy got
        // through before the failure.
        return error.find("Cannot write " + r.Target("0101_120000.txt")) != std::string::npos ? 0
                                                                                              : 1;
    });
    EXPECT_EQ(rc, 0);
    unchanged();

    // Cancelled while the sidecar is copied, or during its last buffer.
    for (const uint64_t cancelAt : {uint64_t{5001}, uint64_t{5000 + 3 * kCopyBufferSize}}) {
        std::atomic<bool> cancel{false};
        CopyWatch watch;
        watch.cancel = &cancel;
        // With cancelAt 5001, reports up to the recording's 5000 bytes leave the flag clear, and
        // the first sidecar report sets it; 5000 plus three buffers is the plan's total, so the
        // flag is first set at the last report.
        watch.progress = [&](uint64_t copied, uint64_t) { cancel.store(copied >= cancelAt); };
        EXPECT_THROW(CopyPlannedFiles(plan, watch), CopyCancelled) << cancelAt;
        unchanged();
    }

    // A source gone since the plan: nothing is written at all.
    std::filesystem::remove(r.sidecar);
    EXPECT_NE(ErrorOf([&] { CopyPlannedFiles(plan, {}); }).find("Cannot open " + r.sidecar),
              std::string::npos);
    unchanged();
}

TEST(CopyPlannedFiles, AFileThatAppearedAtAFreeTargetSinceThePlanIsKept) {
    RecordingWithSidecar r;
    const CopyPlan plan = PlanRecordingCopy(r.out, r.recording);
    ASSERT_TRUE(plan.ExistingTargets().empty());
    // Another program writes the sidecar's name before the copy ends.
    WriteBytes(r.Target("0101_120000.txt"), "written meanwhile");
    const std::string error = ErrorOf([&] { CopyPlannedFiles(plan, {}); });
    EXPECT_NE(error.find("appeared meanwhile"), std::string::npos) << error;
    // The recording's target is not left behind either.
    EXPECT_EQ(Names(r.out), std::vector<std::string>{"0101_120000.txt"});
    EXPECT_EQ(ReadBytes(r.Target("0101_120000.txt")), "written meanwhile");
}

namespace {

// What a job told, kept until its end.
struct JobReports {
    std::mutex mutex;
    std::condition_variable changed;
    // progressCalls and lastCopied are written on the job's thread under mutex.
    int progressCalls = 0;
    uint64_t lastCopied = 0;
    std::vector<CopyJobResult> results;

    FileCopyJob::Callbacks Callbacks(std::function<void()> onFirstProgress = {}) {
        FileCopyJob::Callbacks c;
        // onFirstProgress runs outside the lock, so it may block the job's thread without holding
        // up the test thread's reads of these fields.
        c.progress = [this, onFirstProgress](uint64_t copied, uint64_t) {
            bool first = false;
            {
                std::lock_guard lock(mutex);
                first = progressCalls++ == 0;
                lastCopied = copied;
            }
            if (first && onFirstProgress) {
                onFirstProgress();
            }
        };
        c.finished = [this](const CopyJobResult& r) {
            std::lock_guard lock(mutex);
            results.push_back(r);
            // Wakes Wait, which is blocked on changed until a result arrives.
            changed.notify_all();
        };
        return c;
    }
    // Blocks until the first finished call and returns that result; later results are only
    // counted.
    CopyJobResult Wait() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !results.empty(); });
        return results.front();
    }
};

} // namespace

TEST(ProgressThinning, LetsAReportThroughPerThousandthDone) {
    struct Step {
        uint64_t copied, total;
        bool passes;
    };
    // Thousandths are compared: 999 of a million is 0, like the last pass, so it is held back;
    // 1000 is 1 and passes; the second report of a million does not grow and is held back; 2^50 of
    // 2^51 is 500 thousandths and 2^51-1 is 999.
    const std::vector<std::vector<Step>> runs = {
        // The first report always; then only a grown thousandth.
        {{0, 1'000'000, true},
         {999, 1'000'000, false},
         {1000, 1'000'000, true},
         {1999, 1'000'000, false},
         {5000, 1'000'000, true},
         {1'000'000, 1'000'000, true},
         {1'000'000, 1'000'000, false}},
        // Small totals: every byte is several thousandths.
        {{1, 3, true}, {2, 3, true}, {3, 3, true}},
        // Nothing to copy counts as done; beyond the total as the total.
        {{0, 0, true}, {0, 0, false}},
        {{7, 5, true}, {9, 5, false}},
        // Sizes of many GiB do not overflow.
        {{uint64_t{1} << 50, uint64_t{1} << 51, true},
         {(uint64_t{1} << 51) - 1, uint64_t{1} << 51, true}},
    };
    for (std::size_t r = 0; r < runs.size(); ++r) {
        ProgressThinning thinning;
        for (std::size_t i = 0; i < runs[r].size(); ++i) {
            const Step& s = runs[r][i];
            EXPECT_EQ(thinning.Pass(s.copied, s.total), s.passes) << "run " << r << " step " << i;
        }
    }
}

TEST(FileCopyJob, CopiesOnItsThreadAndTellsItsEndOnce) {
    // An empty recording must still finish as Copied and report progress.
    for (const std::size_t size : {3 * kCopyBufferSize + 5, std::size_t{0}}) {
        RecordingWithSidecar r(size);
        JobReports reports;
        {
            ThreadReaper threads;
            const auto job = FileCopyJob::Start(threads, PlanRecordingCopy(r.out, r.recording),
                                                reports.Callbacks());
            const CopyJobResult result = reports.Wait();
            EXPECT_EQ(result.outcome, CopyOutcome::Copied) << result.error;
            EXPECT_TRUE(job->Finished());
        }
        // Checked after the reaper's scope has ended, so the count of finished calls also covers
        // any made late.
        EXPECT_EQ(reports.results.size(), 1u);
        EXPECT_GE(reports.progressCalls, 1);
        EXPECT_EQ(reports.lastCopied, size + std::filesystem::file_size(r.sidecar));
        EXPECT_EQ(ReadBytes(r.Target("0101_120000.AVI")), ReadBytes(r.recording));
        EXPECT_EQ(ReadBytes(r.Target("0101_120000.txt")), ReadBytes(r.sidecar));
    }
}

TEST(FileCopyJob, CancelAndFailureLeaveNothingAndSayWhy) {
    RecordingWithSidecar r(4 * kCopyBufferSize);
    ThreadReaper threads;
    // Cancelled while its first buffer is told: the copy stops at the next.
    std::shared_ptr<FileCopyJob> job;
    std::promise<void> started, cancelled;
    JobReports reports;
    // The first progress report blocks the job's thread until Cancel has been called, so the
    // cancel is always seen before a second buffer is copied.
    job = FileCopyJob::Start(threads, PlanRecordingCopy(r.out, r.recording), reports.Callbacks([&] {
        started.set_value();
        cancelled.get_future().wait();
    }));
    // Order: wait for the first report, cancel, then release the job's thread.
    started.get_future().wait();
    job->Cancel();
    cancelled.set_value();
    EXPECT_EQ(reports.Wait().outcome, CopyOutcome::Cancelled);
    // Cancel leaves no file, not even the first buffer's.
    EXPECT_TRUE(Names(r.out).empty());

    JobReports failed;
    // The target folder does not exist, so the job ends as Failed with the target path in its
    // error.
    FileCopyJob::Start(threads, PlanRecordingCopy(r.d / "gone", r.recording), failed.Callbacks());
    const CopyJobResult result = failed.Wait();
    EXPECT_EQ(result.outcome, CopyOutcome::Failed);
    EXPECT_NE(result.error.find("Cannot create " + r.d / "gone/0101_120000.AVI"), std::string::npos)
        << result.error;

    JobReports onto;
    // The target folder is the recording's own folder.
    FileCopyJob::Start(threads, PlanRecordingCopy(r.d / "rec", r.recording), onto.Callbacks());
    EXPECT_EQ(onto.Wait().outcome, CopyOutcome::TargetIsSource);
}
