/*
 * Tests finding a process id from an executable path or name, against the live /proc and against a
 * fake process tree that is built in a temporary folder and passed in as the root.
 */
#include "platform/processes.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tavolix;

TEST(GetProcessIdByExeName, FindsOwnProcessByFullPath) {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    // CTest may run another test of this same program meanwhile: whichever
    // is found, it runs this executable.
    const std::uint32_t found = GetProcessIdByExeName(self.string());
    // 0 means no process matched.
    ASSERT_NE(found, 0u);
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(found) + "/exe", ec), self)
        << "process " << found << " (this one is " << ::getpid() << ")";
}

TEST(GetProcessIdByExeName, FakeTreeByPathNameAndCase) {
    const fs::path root =
        fs::temp_directory_path() / ("tavolix-proc-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same pid left behind, so create_symlink does not fail on
    // an existing link.
    fs::remove_all(root);
    auto proc = [&](int pid, const std::string& exe, const std::string& comm) {
        fs::create_directories(root / std::to_string(pid));
        if (!exe.empty()) {
            fs::create_symlink(exe, root / std::to_string(pid) / "exe");
        }
        std::ofstream(root / std::to_string(pid) / "comm") << comm << "\n";
    };
    proc(40, "/opt/Other/other", "other");
    proc(7, "/opt/App/Tavolix", "Tavolix");
    proc(90, "", "hidden"); // executable not readable: compared by name only
    // A self entry like the one in the real /proc, which none of the lookups below returns.
    fs::create_directories(root / "self");

    // The path differs from 7's exe link only in case and still finds it.
    EXPECT_EQ(GetProcessIdByExeName("/opt/app/tavolix", root.string()), 7u);
    // A bare name is compared with comm regardless of case: OTHER finds 40.
    EXPECT_EQ(GetProcessIdByExeName("OTHER", root.string()), 40u);
    EXPECT_EQ(GetProcessIdByExeName("hidden", root.string()), 90u);
    EXPECT_EQ(GetProcessIdByExeName("/nowhere/none", root.string()), 0u);
    // A root that does not exist gives 0, not an error.
    EXPECT_EQ(GetProcessIdByExeName("x", (root / "missing").string()), 0u);
    fs::remove_all(root);
}
