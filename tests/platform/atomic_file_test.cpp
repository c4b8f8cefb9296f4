// Files written under a temporary name and renamed whole onto their target,
// and the positioned reads every reader shares.
#include "platform/atomic_file.h"
#include "platform/file_handle.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tavolix {
namespace {
namespace fs = std::filesystem;

// A fresh, empty folder for each test under the system temp folder. It is removed with everything
// in it when the Folder goes out of scope.
struct Folder {
    fs::path path;
    Folder() {
        // The process id keeps two runs at once apart, and the rising counter keeps two folders of
        // one run apart. The remove_all clears a folder left behind by an earlier process that had
        // the same id.
        static int counter = 0;
        path = fs::temp_directory_path() /
               ("tavolix-atomic-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Folder() {
        std::error_code ec;
        // Owner rights are added back first because a test may have made the folder read-only, and
        // without write rights remove_all could not delete its entries. The error_code overloads
        // keep the destructor from throwing.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    // Sorted entry names, so a test can compare the whole listing, including any leftover
    // temporary, against an exact list.
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(path)) {
            out.push_back(e.path().filename().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Reads the whole file in binary. A missing file gives an empty string.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Put(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// The target must not exist before Commit, and afterwards the folder holds only the target, so no
// temporary is left next to it.
TEST(AtomicFile, CommitPutsTheWholeFileUnderItsNameAndNothingElse) {
    Folder dir;
    {
        AtomicFile out(dir.path / "clip.mp4");
        EXPECT_EQ(out.TemporaryPath().parent_path(), dir.path);
        out.Write(std::string("first "));
        EXPECT_FALSE(fs::exists(dir.path / "clip.mp4")) << "visible before the commit";
        out.Write(std::string("second"));
        out.Commit();
    }
    EXPECT_EQ(Slurp(dir.path / "clip.mp4"), "first second");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"clip.mp4"});
}

TEST(AtomicFile, AWriterThatEndsWithoutCommitLeavesNothingAndTheOldFileAlone) {
    Folder dir;
    Put(dir.path / "conf.ini", "old");
    {
        AtomicFile out(dir.path / "conf.ini");
        out.Write(std::string("half of the new"));
    }
    EXPECT_EQ(Slurp(dir.path / "conf.ini"), "old");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"conf.ini"});
}

TEST(AtomicFile, ReplacingOrKeepingAnExistingTarget) {
    struct Case {
        AtomicFile::Existing existing;
        bool committed;
        std::string after;
    };
    // With Replace, an existing target is overwritten. With KeepAndFail, Commit throws a
    // system_error with EEXIST, the old content stays and Committed() remains false.
    for (const Case& c : {Case{AtomicFile::Existing::Replace, true, "new"},
                          Case{AtomicFile::Existing::KeepAndFail, false, "old"}}) {
        Folder dir;
        Put(dir.path / "a.MOV", "old");
        AtomicFile out(dir.path / "a.MOV");
        out.Write(std::string("new"));
        try {
            out.Commit(c.existing);
            EXPECT_TRUE(c.committed);
        } catch (const std::system_error& e) {
            EXPECT_FALSE(c.committed) << e.what();
            EXPECT_EQ(e.code().value(), EEXIST);
        }
        EXPECT_EQ(out.Committed(), c.committed);
        EXPECT_EQ(Slurp(dir.path / "a.MOV"), c.after);
    }
}

TEST(AtomicFile, ALongTargetNameStillGetsATemporaryBesideIt) {
    Folder dir;
    // 250 bytes with a multibyte character across the cut.
    std::string name = std::string(230, 'x') + "é" + std::string(14, 'y') + ".mp4";
    ASSERT_EQ(name.size(), 250u);
    AtomicFile out(dir.path / name);
    EXPECT_LE(out.TemporaryPath().filename().string().size(), 255u);
    out.Write(std::string("clip"));
    out.Commit();
    EXPECT_EQ(Slurp(dir.path / name), "clip");
}

TEST(AtomicFile, AFolderThatTakesNoFileIsAnErrorAtOnce) {
    // Root ignores the folder's permission bits, so the expected failure could not happen.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    Folder dir;
    fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
    // The constructor itself throws, before any Write is attempted.
    EXPECT_THROW(AtomicFile(dir.path / "x.gpx"), std::system_error);
}

TEST(AtomicFile, TheSignalCleanupRemovesEveryLiveTemporary) {
    Folder dir;
    AtomicFile a(dir.path / "a.mp4");
    AtomicFile b(dir.path / "b.gpx");
    // Both writers are still alive here, and the cleanup alone must remove their temporaries.
    AtomicFile::RemoveLiveTemporaries();
    EXPECT_TRUE(dir.Names().empty());
}

TEST(FileHandle, ReadAtReadsWhatLiesAtTheOffsetAndStopsAtTheEnd) {
    Folder dir;
    Put(dir.path / "f", "0123456789");
    UniqueFd fd = OpenForReading(dir.path / "f");
    ASSERT_TRUE(fd);
    struct Case {
        uint64_t offset;
        size_t count;
        std::string want;
    };
    // A read near the end returns only what remains: from offset 6, four bytes. At or past offset
    // 10 it returns zero, and buf is resized to the count actually read.
    for (const Case& c :
         {Case{0, 4, "0123"}, Case{6, 10, "6789"}, Case{10, 4, ""}, Case{400, 4, ""}}) {
        std::string buf(c.count, '\0');
        buf.resize(ReadAt(fd.get(), c.offset, buf.data(), c.count));
        EXPECT_EQ(buf, c.want) << c.offset;
    }
    EXPECT_EQ(SizeOfOpenFile(fd.get()), 10u);
    // A missing file yields an empty handle, which tests false.
    EXPECT_FALSE(OpenForReading(dir.path / "missing"));
}

} // namespace
} // namespace tavolix
