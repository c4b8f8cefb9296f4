// The encoder's command for picture extraction and the texts around it.
#include "export/frame_extraction.h"

#include <gtest/gtest.h>

using namespace tavolix;

// The base name is the file name up to its first point: "0101.A.MOV" gives "0101", a name starting
// with a point gives "", and a point in a folder name is ignored.
TEST(ExtractionBaseName, NameUpToItsFirstPoint) {
    const struct {
        const char* source;
        const char* base;
    } cases[] = {
        {"/rec/EVT_0101.MOV", "EVT_0101"},
        {"/rec/0101.A.MOV", "0101"},
        {"/rec.d/NOEXT", "NOEXT"},
        {"/rec/.hidden.mov", ""},
        {"", ""},
        {"/rec/a b;$(c).mp4", "a b;$(c)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractionBaseName(c.source), c.base) << c.source;
    }
}

TEST(ExtractionCommand, TextAndArgumentsForARecording) {
    const ExtractionCommand c =
        BuildExtractionCommand("/opt/tavolix/", "/rec/EVT_0101.MOV", "/pics");
    // The expected text has two spaces before -qscale, while the argument list below holds no
    // empty element.
    EXPECT_EQ(c.innerText, "/opt/tavolix/env/ffmpeg -i /rec/EVT_0101.MOV -map 0:0 -ss 1 -t 60 -f "
                           "image2  -qscale 0 -vcodec mjpeg /pics/FRONT_EVT_0101_%03d.jpg -y");
    // commandText wraps innerText in /bin/sh -c and double quotes.
    EXPECT_EQ(c.commandText, "/bin/sh -c \"" + c.innerText + "\"");
    EXPECT_EQ(c.program, "/opt/tavolix/env/ffmpeg");
    const std::vector<std::string> args = {"-i",
                                           "/rec/EVT_0101.MOV",
                                           "-map",
                                           "0:0",
                                           "-ss",
                                           "1",
                                           "-t",
                                           "60",
                                           "-f",
                                           "image2",
                                           "-qscale",
                                           "0",
                                           "-vcodec",
                                           "mjpeg",
                                           "/pics/FRONT_EVT_0101_%03d.jpg",
                                           "-y"};
    EXPECT_EQ(c.arguments, args);
}

TEST(ExtractionCommand, PathsStayWholeArgumentsWhateverTheyHold) {
    // The source and folder hold spaces, quotes, ;, &, $( ), ~ and %, and each must stay one
    // argument.
    const std::string source = "/rec/my clip; rm -rf ~ & $(touch x) 'q\" 50%.MP4";
    const std::string folder = "/out/a b;$(id)&%d";
    const ExtractionCommand c = BuildExtractionCommand("/p/", source, folder);
    ASSERT_EQ(c.arguments.size(), 16u);
    // Index 1 is the value after -i and index 14 the output pattern.
    EXPECT_EQ(c.arguments[1], source);
    // The encoder reads "%" in an output name as its counter: a literal one is doubled.
    EXPECT_EQ(c.arguments[14], "/out/a b;$(id)&%%d/FRONT_my clip; rm -rf ~ & $(touch x) 'q\" "
                               "50%%_%03d.jpg");
    // The text shows the paths as they are.
    EXPECT_NE(c.innerText.find(" -i " + source + " -map"), std::string::npos);
    // innerText shows the folder undoubled, while arguments[14] has each % doubled.
    EXPECT_NE(c.innerText.find(" mjpeg " + folder + "/FRONT_"), std::string::npos);
}

TEST(ExtractionCommand, OnlyTheThreeRecordingKindsAnyCase) {
    for (const char* source : {"/r/a.mov", "/r/a.Avi", "/r/a.MP4"}) {
        EXPECT_FALSE(BuildExtractionCommand("/p/", source, "/o").program.empty()) << source;
    }
    // Only the file name's last extension counts: "a.mov.txt" ends in txt, and "/r.mov/a" has
    // none; a refused source still gives the sh wrapper around an empty text.
    for (const char* source : {"/r/a.mkv", "/r/a", "", "/r/a.mov.txt", "/r.mov/a"}) {
        const ExtractionCommand c = BuildExtractionCommand("/p/", source, "/o");
        EXPECT_TRUE(c.program.empty()) << source;
        EXPECT_TRUE(c.arguments.empty()) << source;
        EXPECT_EQ(c.innerText, "") << source;
        EXPECT_EQ(c.commandText, "/bin/sh -c \"\"") << source;
    }
}

TEST(ExtractionCommand, NamesThatLookLikeOptionsAreNotOptions) {
    const ExtractionCommand c = BuildExtractionCommand("/p/", "-x.mov", "-out");
    // A leading "-" gets "./" put before it, so the encoder reads the path as a file and not an
    // option; the base name keeps its "-".
    EXPECT_EQ(c.arguments[1], "./-x.mov");
    EXPECT_EQ(c.arguments[14], "./-out/FRONT_-x_%03d.jpg");
}

TEST(ExtractionStatusText, ByLanguage) {
    EXPECT_EQ(ExtractionStatusText("ENG"), "Extract continous images from current movie...");
    EXPECT_EQ(ExtractionStatusText("KOR"), "파일에서 이미지 추출중...");
    EXPECT_EQ(ExtractionStatusText("JAP"), "ビデオファイルからイメージを抽出します。");
    // A language other than the three gives an empty text, as does an empty code.
    EXPECT_EQ(ExtractionStatusText("DEU"), "");
    EXPECT_EQ(ExtractionStatusText(""), "");
}

// Pairs are taken from the left: "\r\r\r" makes its first pair one \r and keeps the third, giving
// "\r\r"; four give two; a lone \r stays.
TEST(CollapseDoubleCarriageReturns, PairsBecomeOneFromTheLeft) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"frame= 1\r\r\nframe= 2\r\r\n", "frame= 1\r\nframe= 2\r\n"},
        {"\r", "\r"},
        {"\r\r\r", "\r\r"},
        {"\r\r\r\r", "\r\r"},
        {"a\rb\n", "a\rb\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CollapseDoubleCarriageReturns(c.in), c.out);
    }
}
