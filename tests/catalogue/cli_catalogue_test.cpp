/*
 * Runs the catalogue command in-process with argument lists and checks its exit status and its
 * tab-separated output. Each output row holds a name, a date, a size, an event type and a full
 * path. Each test builds a throwaway tree with the fixture's TreeDir, runs Cli, and compares the
 * captured output and error text exactly. The optional sample-card test also runs an external card
 * generator into the tree and splits the rows back into fields with Lines.
 */
#include "catalogue_fixture.h"
#include "cli/cli_catalogue.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

using namespace tavolix;
using namespace tavolix::test;

namespace {
// Result of one run: the exit status and everything written to the output and error streams.
struct CliRun {
    int status;
    std::string out, err;
};
// String streams stand in for the console, so both streams can be compared byte for byte and no
// process is started.
CliRun Cli(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int status = cli::RunCatalogueCommand(args, out, err);
    return {status, out.str(), err.str()};
}
} // namespace

TEST(CliCatalogue, FolderRowsInDisplayOrderTabSeparated) {
    TreeDir t;
    // Its name dates this file 2023-01-02, while the RO file's name dates it 2023-01-01. The RO
    // row therefore comes first even though its file time is later. The dot-prefixed file gets no
    // row at all.
    t.File("20230102_101112_EVT.MP4", 1234567, Local(2024, 1, 1, 0, 0, 0));
    t.File("RO/20230101_101112_EVT.MP4", 10, Local(2024, 1, 2, 0, 0, 0));
    t.File(".hidden.MP4", 10, Local(2024, 1, 2, 0, 0, 0));
    const CliRun r = Cli({t.Folder()});
    EXPECT_EQ(r.status, 0) << r.err;
    // Detected from the files: KX640T, whose names carry the dates.
    const std::string sep = ",";
    // Sizes are whole kilobytes with a thousands separator: 1234567 / 1024 = 1205.6 shows as 1,206
    // k, and 10 bytes shows as 0 k. The RO folder makes a row Emergency, and the path column joins
    // the searched folder with the relative name.
    EXPECT_EQ(r.out, "20230101_101112_EVT.MP4\t2023-01-01 10:11:12\t0 k\tEmergency\t" + t.Folder() +
                         "RO/20230101_101112_EVT.MP4\n"
                         "20230102_101112_EVT.MP4\t2023-01-02 10:11:12\t1" +
                         sep + "206 k\tNormal\t" + t.Folder() + "20230102_101112_EVT.MP4\n");
}

TEST(CliCatalogue, ModelLanguageAndSingleFile) {
    TreeDir t;
    const auto f = t.File("20230102_101112_EVT.MP4", 10, Local(2024, 1, 1, 0, 0, 0));
    // A forced model without a name rule dates the row by its file time, 2024-01-01 00:00:00. The
    // type column comes out in the requested language, given here in the --lang=VALUE form.
    CliRun r = Cli({"--model", "KX520MOV", "--lang=KOR", t.Folder()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "20230102_101112_EVT.MP4\t2024-01-01 00:00:00\t0 k\t\xEC\x83\x81\xEC\x8B\x9C\t" +
                  f.string() + "\n");
    // A file path instead of a folder lists just that file, with the language given as a separate
    // argument. Without --model the model comes from detection, so the name's date applies again.
    r = Cli({"--lang", "JAP", f.string()});
    EXPECT_EQ(r.status, 0);
    // Named and dated as the folder's row of it is: its own name, the date
    // its name carries.
    EXPECT_EQ(r.out,
              "20230102_101112_EVT.MP4\t2023-01-02 10:11:12\t0 k\t\xE5\xB8\xB8\xE6\x99\x82\t" +
                  f.string() + "\n");
}

TEST(CliCatalogue, UsageErrorsAndUnreadableSources) {
    TreeDir t;
    // Status 2 is a usage error: a missing option value, an unknown model, language or option, or
    // two sources. Status 1 is a source that cannot be read. Status 0 covers success, help, and a
    // source placed after --.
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
        // The last argument labels the failing case, and the error text shows the command's own
        // reason.
        EXPECT_EQ(r.status, c.status) << (c.args.empty() ? "" : c.args.back()) << r.err;
        // On any failure nothing may reach standard output and the error stream must not be empty.
        if (c.status != 0) {
            EXPECT_FALSE(r.err.empty());
            EXPECT_TRUE(r.out.empty());
        }
    }
}

TEST(CliCatalogue, SpecialCharactersInNamesAreEscaped) {
    TreeDir t;
    // The name holds a real tab and a backslash, either of which would break the row if written
    // raw.
    t.File("a\tb\\c.avi", 1, Local(2024, 1, 1, 0, 0, 0));
    const CliRun r = Cli({"--model", "KX520AVI", t.Folder()});
    // The nine-character name grows to eleven characters: the tab becomes backslash-t and the
    // backslash becomes two backslashes.
    EXPECT_EQ(r.out.substr(0, 11), "a\\tb\\\\c.avi");
    // Four tabs in the whole output means one row of exactly five fields; an unescaped tab in the
    // name would make it five tabs.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\t'), 4);
}

#ifdef TAVOLIX_SAMPLECARD
namespace {
// Splits text into rows at newlines and each row into fields at tabs. getline yields no empty
// field after a trailing tab.
std::vector<std::vector<std::string>> Lines(const std::string& text) {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream l(line);
        std::string f;
        while (std::getline(l, f, '\t')) {
            fields.push_back(f);
        }
        out.push_back(fields);
    }
    return out;
}
} // namespace

// Builds the card with the generator path given at build time. The single quotes keep a path with
// spaces as one shell argument, and a nonzero status stops the test.
TEST(CliCatalogue, SampleCardOfEveryModel) {
    TreeDir t;
    const std::string cmd =
        std::string(TAVOLIX_SAMPLECARD) + " '" + t.Path().string() + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    struct Case {
        const char* folder;
        std::vector<std::vector<std::string>> rows; // name, date ("" = file time), type
    } cases[] = {
        {"KX640T",
         {{"20230401_150000_0001.MP4", "2023-04-01 15:00:00", "Normal"},
          {"20230401_150100_0002.MP4", "2023-04-01 15:01:00", "Normal"},
          {"20230401_150200_0003.MP4", "2023-04-01 15:02:00", "Emergency"}}},
        {"KX310P",
         {{"20230401_140000_0001.MOV", "2023-04-01 14:00:00", "Normal"},
          {"20230401_140100_0002.MOV", "2023-04-01 14:01:00", "Normal"},
          {"20230401_140200_0003.MOV", "2023-04-01 14:02:00", "Emergency"}}},
        {"PV750/230401",
         {{"1600_0001.AVI", "2023-04-01 16:00", "Normal"},
          {"1601_0002.AVI", "2023-04-01 16:01", "Normal"},
          {"SOS_1602.AVI", "", "Emergency"}}},
    };
    for (const auto& c : cases) {
        // Rows are looked up by name, not by position, so only the set of names, each row's date
        // and its type are checked, never their order.
        const CliRun r = Cli({(t.Path() / c.folder).string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto lines = Lines(r.out);
        ASSERT_EQ(lines.size(), c.rows.size()) << c.folder << "\n" << r.out;
        std::vector<std::string> names;
        for (size_t i = 0; i < lines.size(); ++i) {
            // Every row must split into exactly five fields: name, date, size, type and path.
            ASSERT_EQ(lines[i].size(), 5u);
            names.push_back(lines[i][0]);
        }
        for (const auto& want : c.rows) {
            const auto it = std::find(names.begin(), names.end(), want[0]);
            ASSERT_NE(it, names.end()) << want[0];
            const auto& got = lines[static_cast<size_t>(it - names.begin())];
            // An empty expected date means a file-time date, whose exact value depends on when the
            // generator wrote the file.
            if (!want[1].empty()) {
                EXPECT_EQ(got[1], want[1]) << want[0];
            } else {
                EXPECT_EQ(got[1].size(), 16u) << got[1]; // "yyyy-MM-dd hh:nn" from the file time
            }
            EXPECT_EQ(got[3], want[2]) << want[0];
        }
    }
    // The families without a name rule: file times, classes from the name prefix.
    const auto avi = Lines(Cli({(t.Path() / "KX520AVI").string()}).out);
    ASSERT_EQ(avi.size(), 3u);
    std::map<std::string, std::string> types;
    for (const auto& l : avi) {
        types[l[0]] = l[3];
        // Nineteen characters is a full date with seconds, the form a file time takes under a
        // model without a name rule.
        EXPECT_EQ(l[1].size(), 19u);
    }
    EXPECT_EQ(types["FILE0001.AVI"], "Normal");
    EXPECT_EQ(types["MANU0002.AVI"], "Manual");
    EXPECT_EQ(types["PARK0003.AVI"], "Parking");
    // A single file inside the model's folder takes its type from the EMER prefix of its name.
    const auto mov = Lines(Cli({(t.Path() / "KX520MOV" / "EMER0003.MOV").string()}).out);
    ASSERT_EQ(mov.size(), 1u);
    EXPECT_EQ(mov[0][0], "EMER0003.MOV");
    EXPECT_EQ(mov[0][3], "Emergency");
}
#endif
