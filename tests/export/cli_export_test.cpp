// tavolix-cli export as a user runs it.
#include "clip_media.h"
#include "export_fixture.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tavolix {
namespace {

using namespace test;

int Export(const std::string& args) {
    return RunCommand(Quoted(TAVOLIX_CLI_PATH) + " export " + args).status;
}

TEST(CliExport, StretchWithOverlayAndExitStatuses) {
    ScratchDir dir;
    const std::string a = dir / "A.mp4";
    const std::string b = dir / "B.mp4";
    ASSERT_TRUE(MakeRecording(a, "testsrc", 2, 440));
    ASSERT_TRUE(MakeRecording(b, "testsrc2", 2, 660));
    const std::string clip = dir / "clip.mp4";
    const std::string files = " " + Quoted(a) + " " + Quoted(b);
    ASSERT_EQ(Export("--from " + Quoted(a + "@1") + " --to " + Quoted(b + "@1") +
                     " --overlay time,speed --size 720p --out " + Quoted(clip) + files),
              0);
    EXPECT_EQ(StreamEntry(clip, "v:0", "nb_frames"), "50");
    EXPECT_EQ(StreamEntry(clip, "v:0", "height"), "720");

    struct Case {
        std::string args;
        int status;
    };
    const std::string out = " --out " + Quoted(dir / "x.mp4");
    const std::vector<Case> cases = {
        {"--help", 0},
        {files, 2},                                             // no --out
        {"--overlay speed,altitude" + out + files, 2},          // unknown field
        {"--size 4k" + out + files, 2},                         // unknown size
        {"--from " + Quoted(dir / "C.mp4@1") + out + files, 2}, // mark outside the list
        {"--from " + Quoted(b + "@1") + " --to " + Quoted(a + "@1") + out + files, 2},
        {out + " " + Quoted(dir / "missing.mp4"), 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Export(c.args), c.status) << c.args;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "x.mp4"));
}

} // namespace
} // namespace tavolix
