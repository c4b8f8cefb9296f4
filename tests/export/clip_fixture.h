#pragma once
// Two consecutive recordings made once per test suite, read-only as on a
// locked card; a fresh output folder per test.
#include "clip_media.h"
#include "export/clip_export.h"
#include "export_fixture.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace tavolix::exporting {

using namespace test;
namespace fs = std::filesystem;

inline constexpr int kWidth = 160;
inline constexpr int kHeight = 120;

// Lossless H.264, so the clip's pictures can be compared with the sources'.
inline ClipOptions Lossless() {
    ClipOptions o;
    o.crf = 0;
    o.preset = "ultrafast";
    return o;
}

inline std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class ClipExport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<ScratchDir>();
        // Two consecutive recordings of three seconds, read-only as on a
        // locked card.
        ASSERT_TRUE(MakeRecording(*dir_ / "A.mp4", "testsrc", 3, 440));
        ASSERT_TRUE(MakeRecording(*dir_ / "B.mp4", "testsrc2", 3, 660));
        for (const auto* name : {"A.mp4", "B.mp4"}) {
            fs::permissions(*dir_ / name, fs::perms::owner_read | fs::perms::group_read);
        }
    }
    static void TearDownTestSuite() { dir_.reset(); }

    std::string A() const { return *dir_ / "A.mp4"; }
    std::string B() const { return *dir_ / "B.mp4"; }

    static inline std::unique_ptr<ScratchDir> dir_;
    ScratchDir out_;
    std::atomic<bool> cancel_{false};
};

} // namespace tavolix::exporting
