#include "catalogue_fixture.h"
#include "cli/cli_catalogue.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace tavolix;
using namespace tavolix::test;

namespace {
struct CliRun {
    int status;
    std::string out, err;
};
CliRun Cli(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int status = cli::RunCatalogueCommand(args, out, err);
    return {status, out.str(), err.str()};
}
} // namespace

TEST(CliCatalogue, FolderRowsInDisplayOrderTabSeparated) {
    TreeDir t;
    t.File("20230102_101112_EVT.MP4", 1234567, Local(2024, 1, 1, 0, 0, 0));
    t.File("RO/20230101_101112_EVT.MP4", 10, Local(2024, 1, 2, 0, 0, 0));
    t.File(".hidden.MP4", 10, Local(2024, 1, 2, 0, 0, 0));
    const CliRun r = Cli({t.Folder()});
    EXPECT_EQ(r.status, 0) << r.err;
    // Detected from the files: KX640T, whose names carry the dates.
    const std::string sep = ",";
    EXPECT_EQ(r.out, "20230101_101112_EVT.MP4\t2023-01-01 10:11:12\t0 k\tEmergency\t" + t.Folder() +
                         "RO/20230101_101112_EVT.MP4\n"
                         "20230102_101112_EVT.MP4\t2023-01-02 10:11:12\t1" +
                         sep + "206 k\tNormal\t" + t.Folder() + "20230102_101112_EVT.MP4\n");
}

TEST(CliCatalogue, ModelLanguageAndSingleFile) {
    TreeDir t;
    const auto f = t.File("20230102_101112_EVT.MP4", 10, Local(2024, 1, 1, 0, 0, 0));
    CliRun r = Cli({"--model", "KX520MOV", "--lang=KOR", t.Folder()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "20230102_101112_EVT.MP4\t2024-01-01 00:00:00\t0 k\t\xEC\x83\x81\xEC\x8B\x9C\t" +
                  f.string() + "\n");
    r = Cli({"--lang", "JAP", f.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "20230102_101112_EVT\t2024-01-01 00:00:00\t0 k\t\xE5\xB8\xB8\xE6\x99\x82\t" +
                         f.string() + "\n");
}

TEST(CliCatalogue, UsageErrorsAndUnreadableSources) {
    TreeDir t;
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{}, 2},
        {{"--model"}, 2},
        {{"--model", "X1", t.Folder()}, 2},
        {{"--lang", "FRA", t.Folder()}, 2},
        {{"--bogus", t.Folder()}, 2},
        {{t.Folder(), t.Folder()}, 2},
        {{(t.Path() / "gone").string()}, 1},
        {{(t.Path() / "gone.MOV").string()}, 1},
        {{t.Folder()}, 0},
        {{"--help"}, 0},
        {{"--", t.Folder()}, 0},
    };
    for (const auto& c : cases) {
        const CliRun r = Cli(c.args);
        EXPECT_EQ(r.status, c.status) << (c.args.empty() ? "" : c.args.back()) << r.err;
        if (c.status != 0) {
            EXPECT_FALSE(r.err.empty());
            EXPECT_TRUE(r.out.empty());
        }
    }
}

TEST(CliCatalogue, SpecialCharactersInNamesAreEscaped) {
    TreeDir t;
    t.File("a\tb\\c.avi", 1, Local(2024, 1, 1, 0, 0, 0));
    const CliRun r = Cli({"--model", "KX520AVI", t.Folder()});
    EXPECT_EQ(r.out.substr(0, 11), "a\\tb\\\\c.avi");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\t'), 4);
}
