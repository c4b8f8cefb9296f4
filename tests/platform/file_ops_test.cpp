/*
 * Tests the file helpers: mask matching with * and ?, deleting the files of one folder that match
 * a mask, and appending text lines to a file. Each filesystem test works in a folder of its own
 * that TempDir creates and removes, so the tests leave nothing behind.
 */
#include "platform/file_ops.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;
using namespace tavolix;

namespace {
// The folder name joins the process id and this object's address, so two live TempDirs in one
// process, or two test processes at once, get different folders.
struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("tavolix-test-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(path);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};
// Writes one character so the file exists and is not empty.
void Touch(const fs::path& p) {
    std::ofstream(p) << "x";
}
// Reads in binary so line endings come back unchanged, which the CRLF check depends on.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

// Per the cases, matching ignores case, must cover the whole name (a.avix fails *.avi), and *.*
// also matches a name without a dot.
TEST(MatchesMask, Table) {
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    } cases[] = {
        {"a.avi", "*.avi", true},
        {"A.AVI", "*.avi", true},
        {"a.avix", "*.avi", false},
        {"noext", "*.*", true},
        {"DebugFile.txt", "DebugFile.txt", true},
        {"debugfile.TXT", "DebugFile.txt", true},
        {"xDebugFile.txt", "DebugFile.txt", false},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"aXbXc", "a*b*c", true},
        {"a", "*", true},
        {"", "*.avi", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " vs " << c.mask;
    }
}

// Only the folder's own entries are deleted: the sub folder and the .tmp file inside it survive
// even the *.* mask.
TEST(PrDeleteFiles, DeletesMatchingFilesOnlyAndKeepsSubFolders) {
    TempDir t;
    Touch(t.path / "one.tmp");
    Touch(t.path / "two.txt");
    fs::create_directories(t.path / "sub");
    Touch(t.path / "sub" / "inner.tmp");
    prDeleteFiles(t.path, "*.tmp");
    EXPECT_FALSE(fs::exists(t.path / "one.tmp"));
    EXPECT_TRUE(fs::exists(t.path / "two.txt"));
    EXPECT_TRUE(fs::exists(t.path / "sub" / "inner.tmp"));

    prDeleteFiles(t.path, "*.*");
    EXPECT_FALSE(fs::exists(t.path / "two.txt"));
    EXPECT_TRUE(fs::is_directory(t.path / "sub"));
    EXPECT_TRUE(fs::exists(t.path / "sub" / "inner.tmp"));
}

TEST(PrDeleteFiles, MissingFolderIsNoOp) {
    TempDir t;
    EXPECT_NO_THROW(prDeleteFiles(t.path / "absent", "*.*"));
}

TEST(PrWriteTextDebug, CreatesThenAppendsLinesWithCrLf) {
    TempDir t;
    const fs::path file = t.path / "trace.txt";
    // The first call creates the file and the second appends to it, each line ending in \r\n.
    prWriteTextDebug("종료", file);
    prWriteTextDebug("second", file);
    EXPECT_EQ(Slurp(file), "종료\r\nsecond\r\n");
}

TEST(PrWriteTextDebug, UnwritableTargetThrows) {
    TempDir t;
    // The missing parent folder makes the open fail, which is reported as std::runtime_error.
    EXPECT_THROW(prWriteTextDebug("x", t.path / "no-such-folder" / "f.txt"), std::runtime_error);
}
