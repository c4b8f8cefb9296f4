// Saving a copy of the recording: the target path, the copy itself, the
// target that is the source, large files and failures.
#include "export/file_copy.h"
#include "export_fixture.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavolix;
using namespace tavolix::test;

namespace {

bool Exists(const std::string& path) {
    return std::filesystem::exists(std::filesystem::symlink_status(path));
}

// Runs `body` in a child process (for limits and rights that the test
// process itself must keep) and returns its exit code.
int InChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int rc = 99;
        try {
            rc = body();
        } catch (...) {
            rc = 98;
        }
        ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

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
    EXPECT_EQ(CopyTargetPath("/", "/rec/EVT_0101.MOV"),
              "//EVT_0101.MOV"); // a root lands in the root
    EXPECT_EQ(CopyTargetPath("/media/usb/", "/rec/a b.mp4"), "/media/usb//a b.mp4");
    EXPECT_EQ(CopyTargetPath("/x", "name.avi"), "/x/name.avi");
}

TEST(CopyFileToFolder, CopiesByteForByteAndReplacesAnOldFile) {
    ScratchDir d;
    const std::string src = d / "rec/REC 01;$(x).MOV";
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, kCopyBufferSize - 1, kCopyBufferSize,
                             kCopyBufferSize + 1, 3 * kCopyBufferSize + 12345}) {
        const std::string bytes = Pattern(size, static_cast<unsigned>(size));
        WriteBytes(src, bytes);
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
    std::filesystem::create_symlink(d / "rec", d / "linked");
    std::filesystem::create_directories(d / "hard");
    std::filesystem::create_hard_link(src, d / "hard/EVT_0101.MOV");
    std::filesystem::create_directories(d / "sym");
    std::filesystem::create_symlink(src, d / "sym/EVT_0101.MOV");

    for (const std::string& folder :
         {d / "rec", d / "rec/", d / "linked", d / "rec/../rec", d / "hard", d / "sym"}) {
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
        ASSERT_EQ(::ftruncate(fd, size), 0);
        for (const Piece& p : pieces) {
            ASSERT_EQ(::pwrite(fd, p.bytes.data(), p.bytes.size(), p.at),
                      static_cast<ssize_t>(p.bytes.size()));
        }
        ::close(fd);
    }
    std::filesystem::create_directories(d / "out");
    ASSERT_EQ(CopyFileToFolder(d / "out", src), CopyResult::Copied);
    const std::string dst = d / "out/big.mp4";
    ASSERT_EQ(static_cast<off_t>(std::filesystem::file_size(dst)), size);

    const int a = ::open(src.c_str(), O_RDONLY), b = ::open(dst.c_str(), O_RDONLY);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // Both files compared around every written piece and in windows spread
    // over the whole length (reading all 4 GiB of holes twice takes long).
    auto same = [&](off_t at, std::size_t length) {
        at = std::clamp<off_t>(at, 0, size - 1);
        length = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(length), size - at));
        std::string x(length, '\0'), y(length, '\1');
        return ::pread(a, x.data(), length, at) == static_cast<ssize_t>(length) &&
               ::pread(b, y.data(), length, at) == static_cast<ssize_t>(length) && x == y;
    };
    for (const Piece& p : pieces) {
        const off_t from = p.at - 4096, to = p.at + static_cast<off_t>(p.bytes.size()) + 4096;
        EXPECT_TRUE(same(from, static_cast<std::size_t>(to - from))) << p.at;
    }
    for (off_t at = 0; at < size; at += 64 << 20) {
        EXPECT_TRUE(same(at + 4093, 65536)) << at;
    }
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
    std::string error = ErrorOf([&] { CopyFileToFolder(d / "no/such", d / "rec/a.avi"); });
    EXPECT_NE(error.find("Cannot create"), std::string::npos) << error;
    EXPECT_NE(error.find("no/such/a.avi"), std::string::npos) << error;
    EXPECT_FALSE(Exists(d / "no"));

    error = ErrorOf([&] { CopyFileToFolder(d / "out", d / "rec/gone.avi"); });
    EXPECT_NE(error.find("Cannot open"), std::string::npos) << error;

    // A folder given as the recording: refused before anything is created.
    std::filesystem::create_directories(d / "out");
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
    const int rc = InChild([&] {
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
            return 97;
        }
        const std::string error = ErrorOf([&] { CopyFileToFolder(d / "ro", d / "rec/a.avi"); });
        return error.find("Permission denied") != std::string::npos ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);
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
    std::atomic<bool> cancel{false};
    CopyWatch cancelling;
    cancelling.cancel = &cancel;
    cancelling.progress = [&](uint64_t, uint64_t) { cancel.store(true); };
    EXPECT_THROW(CopyFileToFolder(d / "again", d / "rec/long.mov", cancelling), CopyCancelled);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d / "again"),
                            std::filesystem::directory_iterator()),
              0);
}
