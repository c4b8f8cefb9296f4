/*
 * Checks how DetectModel picks a model id for a recording from its extension, a few tags in its
 * bytes, a sidecar text file beside it and the model chosen before. Also checks that
 * RunModelReader runs a reader only for an id spelled exactly like a model's. Each case writes its
 * own file into a fresh TempDir, so cases share nothing.
 */
#include "fixture.h"
#include "telemetry/detect_model.h"
#include "telemetry/models.h"
#include "telemetry/reader_dispatch.h"

#include <gtest/gtest.h>

namespace tavolix {
namespace {

using namespace test;

struct DetectCase {
    const char* name;
    std::string file;
    std::string content;
    bool sidecar;
    std::string previous;
    std::string expected;
};
class DetectModelTable : public ::testing::TestWithParam<DetectCase> {};
TEST_P(DetectModelTable, DecidesFromExtensionAndContent) {
    const auto& c = GetParam();
    TempDir dir;
    // The sidecar takes the recording's stem plus .txt, so a.AVI gets a.txt beside it; its content
    // does not vary between cases.
    auto file = dir.WriteText(c.file, c.content);
    if (c.sidecar) {
        dir.WriteText(std::filesystem::path(c.file).stem().string() + ".txt", "1,2,3\n");
    }
    EXPECT_EQ(DetectModel(file, c.previous), c.expected) << c.name;
}
// The rows fix the order of the rules. A MOV with the exact-case tag freeGPS gives KX310P, and any
// other MOV gives KX520MOV whatever came before. An MP4 always gives KX640T. An AVI gives KX520AVI
// when gps0 follows a gpsa or appears with no gpsa, then PV750 when a sidecar exists, else the
// previous model (empty on a first load). Other extensions keep the previous model.
INSTANTIATE_TEST_SUITE_P(
    Table, DetectModelTable,
    ::testing::Values(
        DetectCase{"mov with freeGPS", "a.MOV", "xxxxfreeGPSxx", false, "", "KX310P"},
        DetectCase{"lower-case ext", "a.mov", "xxfreeGPS", false, "", "KX310P"},
        DetectCase{"mixed-case ext", "a.Mov", "nothing", false, "", "KX520MOV"},
        DetectCase{"mov without anything", "a.MOV", "", false, "PV750", "KX520MOV"},
        DetectCase{"mov freegps lower", "a.MOV", "freegps", false, "", "KX520MOV"},
        DetectCase{"mp4 whatever", "a.mp4", "freeGPS gps0", false, "", "KX640T"},
        DetectCase{"avi gps0 after gpsa", "a.AVI", "RIFFgpsa..gps0", false, "", "KX520AVI"},
        DetectCase{"avi gps0 without gpsa", "a.avi", "RIFF..gps0", false, "", "KX520AVI"},
        DetectCase{"avi gps0 only before gpsa", "a.AVI", "gps0..gpsa", false, "KX640T", "KX640T"},
        DetectCase{"avi gps0 before, sidecar", "a.AVI", "gps0..gpsa", true, "", "PV750"},
        DetectCase{"avi sidecar", "a.AVI", "RIFF", true, "KX310P", "PV750"},
        DetectCase{"avi nothing keeps previous", "a.AVI", "RIFF", false, "KX520MOV", "KX520MOV"},
        DetectCase{"avi nothing at first load", "a.AVI", "RIFF", false, "", ""},
        DetectCase{"other extension", "a.mkv", "freeGPS", false, "KX640T", "KX640T"}));

TEST(DetectModel, UnopenableFileRaises) {
    TempDir dir;
    EXPECT_THROW(DetectModel(dir.path() / "gone.MOV", "X"), std::runtime_error);
    EXPECT_THROW(DetectModel(dir.path() / "gone.AVI", "X"), std::runtime_error);
    // The MP4 result needs no bytes, so a missing MP4 still gives KX640T, while MOV and AVI are
    // opened to look for tags.
    EXPECT_EQ(DetectModel(dir.path() / "gone.MP4", "X"), "KX640T");
}

TEST(ReaderDispatch, UnknownOrEmptyModelsCallNothing) {
    TempDir dir;
    auto file = dir.Write("a.MOV", Bytes().Append(FreeGpsBytes(Block{})));
    TelemetryCatalogue cat;
    cat.Append(Entry(file));
    const ReaderContext ctx{cat, std::nullopt, std::nullopt};
    // Lower case, a trailing space and a shorter prefix all fail, and the entry stays New, so no
    // reader touched it.
    for (const char* id : {"", "kx310p", "KX310P ", "KX520"}) {
        EXPECT_FALSE(RunModelReader(id, file, 0, ctx)) << id;
        EXPECT_EQ(cat.State(0), EntryState::New) << id;
    }
    EXPECT_TRUE(RunModelReader("KX310P", file, 0, ctx));
    EXPECT_EQ(cat.State(0), EntryState::Complete);
    EXPECT_EQ(cat.Snapshot(0)->arrGPSDATA.size(), 1u);
}

} // namespace
} // namespace tavolix
