// No command of tavolix-cli writes over what it reads: every output option
// and standard output, aimed at each input by each of its names.
#include "../export/clip_media.h"
#include "../export/export_fixture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>

namespace tavolix {
namespace {

using namespace test;
namespace fs = std::filesystem;

class CliInputs : public ::testing::Test {
protected:
    void SetUp() override {
        if (RunCommand("command -v ffmpeg").status != 0) {
            GTEST_SKIP() << "the ffmpeg program is not installed";
        }
        // A KX640T recording, a PV750 one with its telemetry beside it, and
        // one whose telemetry file is not there yet.
        ASSERT_TRUE(MakeRecording(card_ / "20230401_123000_0001.MP4", "testsrc", 2, 440));
        ASSERT_TRUE(AppendFreeGps(card_ / "20230401_123000_0001.MP4", 12, 30, 0, 2));
        for (const char* avi : {"1600_0001.AVI", "1601_0002.AVI"}) {
            ASSERT_EQ(RunCommand("ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=15:d=2 "
                                 "-c:v mjpeg -pix_fmt yuvj420p " +
                                 Quoted(card_ / avi))
                          .status,
                      0);
        }
        WriteBytes(card_ / "1600_0001.txt",
                   "16,0,0,u,u,3735.125,u,12700.5,42.5,u,23,4,1,-5,10,100\n"
                   "16,0,1,u,u,3735.250,u,12700.6,43.5,u,23,4,1,-5,10,100\n");
        // A recording left without its index, and a healthy one of the same
        // camera named as its repaired copy would be.
        ASSERT_TRUE(MakeRecording(card_ / "D_repaired.MP4", "testsrc", 2, 440));
        ASSERT_TRUE(MakeRecording(card_ / "D.MP4", "testsrc2", 2, 440));
        const std::string whole = ReadBytes(card_ / "D.MP4");
        WriteBytes(card_ / "D.MP4", whole.substr(0, whole.rfind("moov") - 4));
        for (const auto& e : fs::directory_iterator(card_.Path())) {
            before_[e.path().string()] = ReadBytes(e.path().string());
        }
    }

    // Every name of `file`: as given, through "." and "..", a link, a hard
    // link (made in another folder).
    std::vector<std::string> NamesOf(const std::string& file) {
        const fs::path p(file);
        const std::string name = p.filename().string();
        fs::create_directories(links_.Path() / name);
        const fs::path link = links_.Path() / name / ("link-" + name);
        const fs::path hard = links_.Path() / name / ("hard-" + name);
        if (!fs::exists(link)) {
            fs::create_symlink(p, link);
            fs::create_hard_link(p, hard);
        }
        return {file, (p.parent_path() / "." / name).string(),
                (p.parent_path() / ".." / p.parent_path().filename() / name).string(),
                link.string(), hard.string()};
    }

    int Cli(const std::string& args, const std::string& redirect = "> /dev/null") {
        return RunRedirected(Quoted(TAVOLIX_CLI_PATH) + " " + args, redirect + " 2>/dev/null")
            .status;
    }

    ScratchDir card_;
    ScratchDir links_;
    std::map<std::string, std::string> before_;
};

TEST_F(CliInputs, NoCommandWritesOverWhatItReads) {
    const std::string mp4 = card_ / "20230401_123000_0001.MP4";
    const std::string avi = card_ / "1600_0001.AVI";
    const std::string sidecar = card_ / "1600_0001.txt";
    const std::string bare = card_ / "1601_0002.AVI";
    struct Case {
        std::string args; // OUT stands for a name of `target`
        std::string target;
        bool toStandardOutput; // OUT is where standard output is appended
    };
    const std::vector<Case> cases = {
        {"export --out OUT " + Quoted(mp4), mp4, false},
        {"export --overwrite --out OUT " + Quoted(mp4), mp4, false},
        {"export --overwrite --accept-shortened --out OUT " + Quoted(avi), sidecar, false},
        {"route --format gpx --out OUT " + Quoted(mp4), mp4, false},
        {"route --format gpx --overwrite --out OUT " + Quoted(mp4), mp4, false},
        {"route --format csv --overwrite --out OUT " + Quoted(avi), sidecar, false},
        {"route --format csv --out OUT " + Quoted(avi) + " " + Quoted(mp4), avi, false},
        {"telemetry " + Quoted(mp4), mp4, true},
        {"telemetry --format csv " + Quoted(avi), sidecar, true},
        {"route --format kml " + Quoted(mp4), mp4, true},
        {"catalogue " + Quoted(mp4), mp4, true},
        {"catalogue " + Quoted(card_.Path().string()), mp4, true},
    };
    for (const auto& c : cases) {
        for (const std::string& name : NamesOf(c.target)) {
            std::string args = c.args;
            std::string redirect = "> /dev/null";
            if (c.toStandardOutput) {
                redirect = ">> " + Quoted(name);
            } else {
                args.replace(args.find("OUT"), 3, Quoted(name));
            }
            EXPECT_EQ(Cli(args, redirect), 2) << args << " " << redirect;
        }
    }
    // A telemetry file not there yet is still the AVI's once written.
    EXPECT_EQ(
        Cli("route --format csv --out " + Quoted(card_ / "1601_0002.txt") + " " + Quoted(bare)), 2);
    EXPECT_FALSE(fs::exists(card_ / "1601_0002.txt"));
    // The repair writes its copy under a name of its own.
    EXPECT_EQ(Cli("repair --reference " + Quoted(card_ / "D_repaired.MP4") + " " +
                  Quoted(card_ / "D.MP4")),
              0);
    std::size_t copies = 0;
    for (const auto& e : fs::directory_iterator(card_.Path())) {
        copies += before_.count(e.path().string()) == 0;
    }
    EXPECT_EQ(copies, 1u) << "the repaired copy beside the two it read";

    for (const auto& [file, bytes] : before_) {
        EXPECT_TRUE(ReadBytes(file) == bytes) << file << " was changed";
    }
    for (const auto& e : fs::directory_iterator(card_.Path())) {
        EXPECT_EQ(e.path().string().find(".partial-"), std::string::npos) << e.path();
    }
}

} // namespace
} // namespace tavolix
