// The checks every export makes before it writes: the target against the
// recordings read, a recording given twice, and whether the recordings make
// one drive.
#include "export/stretch_joins.h"
#include "export/write_target.h"
#include "export_fixture.h"
#include "platform/file_handle.h"
#include "telemetry/date_time.h"

#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tavolix::exporting {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Builds a card folder holding recordings and a telemetry text file that sits beside
// 1600_0001.AVI, plus a file no test reads, a nested scratch folder, and a symbolic and a hard
// link to A.MP4. Each test can then reach one file under several names.
class WriteTarget : public ::testing::Test {
protected:
    void SetUp() override {
        WriteBytes(dir_ / "card/A.MP4", "recording a");
        WriteBytes(dir_ / "card/1600_0001.AVI", "recording b");
        WriteBytes(dir_ / "card/1600_0001.txt", "its telemetry");
        // 1601_0002.AVI has no text file yet, so a target with that name must be refused before
        // the file exists.
        WriteBytes(dir_ / "card/1601_0002.AVI", "a recording without telemetry yet");
        WriteBytes(dir_ / "other.mp4", "not read");
        fs::create_directories(dir_ / "program/temp/deeper");
        fs::create_symlink(dir_ / "card/A.MP4", dir_ / "link.mp4");
        fs::create_hard_link(dir_ / "card/A.MP4", dir_ / "hard.mp4");
    }
    // The text file is not among the inputs. It is refused only because it pairs with
    // 1600_0001.AVI by name, which is why readWith names it.
    std::vector<std::string> Inputs() const {
        return {dir_ / "card/A.MP4", dir_ / "card/1600_0001.AVI", dir_ / "card/1601_0002.AVI"};
    }
    ScratchDir dir_;
};

TEST_F(WriteTarget, RefusesWhatIsReadByAnyNameAndAsksBeforeReplacing) {
    struct Case {
        std::string target;
        bool replace;
        TargetRefusal refusal;
        // The case 1601_0002.TXT expects the lowercase name here, so the reported text file is the
        // name a reader would look for, not the spelling that was typed.
        std::string readWith; // the file read with a recording it is
    };
    const std::string card = dir_ / "card";
    // Only Exists depends on the replace flag: other.mp4 is refused without it and passes with it.
    // Inputs, folders and scratch targets are refused even when replacing is allowed. A folder is
    // refused with or without a trailing slash.
    const std::vector<Case> cases = {
        {card + "/A.MP4", true, TargetRefusal::IsInput, ""},
        {card + "/./A.MP4", true, TargetRefusal::IsInput, ""},
        {card + "/../card/A.MP4", false, TargetRefusal::IsInput, ""},
        {dir_ / "link.mp4", true, TargetRefusal::IsInput, ""},
        {dir_ / "hard.mp4", true, TargetRefusal::IsInput, ""},
        {card + "/1600_0001.txt", true, TargetRefusal::IsInput, card + "/1600_0001.txt"},
        // Not there yet, but a reader would take it for the AVI's telemetry.
        {card + "/1601_0002.txt", true, TargetRefusal::IsInput, card + "/1601_0002.txt"},
        {card + "/1601_0002.TXT", true, TargetRefusal::IsInput, card + "/1601_0002.txt"},
        {card + "/A.txt", false, TargetRefusal::None, ""},
        {dir_ / "other.mp4", false, TargetRefusal::Exists, ""},
        {dir_ / "other.mp4", true, TargetRefusal::None, ""},
        {card, true, TargetRefusal::IsFolder, ""},
        {card + "/", true, TargetRefusal::IsFolder, ""},
        {dir_ / "program/temp/clip.mp4", true, TargetRefusal::InScratch, ""},
        {dir_ / "program/temp/deeper/clip.mp4", true, TargetRefusal::InScratch, ""},
        {dir_ / "program/clip.mp4", false, TargetRefusal::None, ""},
        {dir_ / "new.mp4", false, TargetRefusal::None, ""},
    };
    // The scratch folder is spelled with "..". The InScratch cases, including the deeper
    // subfolder, expect it to match after normalising, while program/clip.mp4 just outside it
    // passes.
    const std::string scratch = dir_ / "program/../program/temp";
    for (const auto& c : cases) {
        const TargetCheck check = CheckWriteTarget(c.target, Inputs(), {c.replace, scratch});
        EXPECT_EQ(check.refusal, c.refusal) << c.target;
        EXPECT_EQ(check.readWith, c.readWith) << c.target;
        // A TargetCheck converts to true exactly when it carries a refusal, so callers can test it
        // like an error.
        EXPECT_EQ(static_cast<bool>(check), c.refusal != TargetRefusal::None) << c.target;
        if (check.refusal == TargetRefusal::IsInput) {
            EXPECT_NE(DescribeRefusal(check, c.target).find("not written over"), std::string::npos);
        }
    }
    // None of the checks touches a file: the recording keeps its bytes.
    EXPECT_EQ(ReadBytes(dir_ / "card/A.MP4"), "recording a");
}

TEST_F(WriteTarget, StandardOutputAndRecordingsGivenTwice) {
    // The descriptor is opened through the hard link. InputOpenAs still answers with the input's
    // listed path, so it matches by file identity rather than by name. The text file beside an
    // input is also recognised, and an unrelated file gives nullopt.
    const UniqueFd appended(::open((dir_ / "hard.mp4").c_str(), O_WRONLY | O_APPEND));
    ASSERT_TRUE(appended);
    EXPECT_EQ(InputOpenAs(appended.get(), Inputs()), dir_ / "card/A.MP4");
    const UniqueFd sidecar(::open((dir_ / "card/1600_0001.txt").c_str(), O_RDONLY));
    EXPECT_EQ(InputOpenAs(sidecar.get(), Inputs()), dir_ / "card/1600_0001.txt");
    const UniqueFd other(::open((dir_ / "other.mp4").c_str(), O_RDONLY));
    EXPECT_EQ(InputOpenAs(other.get(), Inputs()), std::nullopt);

    using Pair = std::optional<std::pair<std::size_t, std::size_t>>;
    // RepeatedInput gives the indices of the first two entries that are one file. For example, A
    // and its symbolic link at 0 and 2 give {0, 2}, and the hard link and "./A.MP4" give {1, 2}.
    EXPECT_EQ(RepeatedInput(Inputs()), Pair{});
    EXPECT_EQ(RepeatedInput({dir_ / "card/A.MP4", dir_ / "other.mp4", dir_ / "link.mp4"}),
              (Pair{{0, 2}}));
    // Two identical names of a missing file give no pair, so equal strings alone do not count as a
    // repeat.
    EXPECT_EQ(RepeatedInput({dir_ / "other.mp4", dir_ / "hard.mp4", dir_ / "card/./A.MP4"}),
              (Pair{{1, 2}}));
    // Files that are not there are not the same file.
    EXPECT_EQ(RepeatedInput({dir_ / "gone.mp4", dir_ / "gone.mp4"}), Pair{});
}

// A fix of the given second of 2023-04-01 12:30:00 plus `offset`.
TGPSDATA FixAt(int offset) {
    TGPSDATA g;
    g.wYear = 23;
    g.wMonth = 4;
    g.wDay = 1;
    g.wHour = 12;
    // Carries minutes but not hours, so offsets must stay below 1800 (30 + 29 = 59 minutes). For
    // example, offset 121 gives 12:32:01.
    g.wMinute = 30 + offset / 60;
    g.wSecond = offset % 60;
    return g;
}

// Gives one fix per second starting at firstFix. With fixes 0 there is no fix and hence no start
// time.
route::FileTelemetry Recording(const std::string& file, int firstFix, int fixes,
                               const std::string& model = "KX640T") {
    route::FileTelemetry t;
    t.file = file;
    t.model = model;
    for (int i = 0; i < fixes; ++i) {
        t.entry.arrGPSDATA.push_back(FixAt(firstFix + i));
    }
    return t;
}

TEST(StretchJoins, StartsOrderAndJoinsFromTheTelemetry) {
    // EncodeDateTime counts days, so multiplying by 86400 puts every expected time in seconds.
    const double base = *EncodeDateTime(2023, 4, 1, 12, 30, 0) * 86400;
    // The first fixes without a date (no satellites yet) place the recording
    // by the first one that has one.
    route::FileTelemetry late = Recording("late", 60, 8);
    // The first dated fix is index 2, at 12:31:02. The expected start of base + 60 shows the start
    // is taken from that fix minus one second for each undated fix before it.
    late.entry.arrGPSDATA[0] = TGPSDATA{};
    late.entry.arrGPSDATA[1] = TGPSDATA{};
    EXPECT_DOUBLE_EQ(*TelemetryStart(late), base + 60);
    EXPECT_EQ(TelemetryStart(Recording("none", 0, 0)), std::nullopt);

    struct Case {
        std::vector<route::FileTelemetry> given;
        std::vector<std::size_t> order;
        std::vector<JoinKind> joins; // of the recordings in order
        std::vector<long> seconds;
    };
    // Each fix lasts a second. In the first case b covers 60 to 120 and c starts at 121, and that
    // one-second step is still one drive. In the gap case a ends at 8 and b starts at 60, giving
    // 52 s. In the overlap case a ends at 60 and b starts at 30, giving 30 s. A change of model is
    // reported with 0 s.
    const std::vector<Case> cases = {
        // One drive: each starts as the one before ends (to a second).
        {{Recording("a", 0, 60), Recording("b", 60, 60), Recording("c", 121, 60)},
         {0, 1, 2},
         {},
         {}},
        // Given backwards: put in order.
        {{Recording("b", 60, 60), Recording("a", 0, 60)}, {1, 0}, {}, {}},
        {{Recording("a", 0, 8), Recording("b", 60, 8)}, {0, 1}, {JoinKind::Gap}, {52}},
        {{Recording("a", 0, 60), Recording("b", 30, 60)}, {0, 1}, {JoinKind::Overlap}, {30}},
        {{Recording("a", 0, 8), Recording("b", 8, 8, "PV750")},
         {0, 1},
         {JoinKind::OtherModel},
         {0}},
        // A recording without a time: the order given, no gap to be known.
        {{Recording("b", 60, 8), Recording("x", 0, 0), Recording("a", 0, 8)}, {0, 1, 2}, {}, {}},
    };
    for (const auto& c : cases) {
        std::vector<RecordingSpan> spans;
        for (const auto& t : c.given) {
            spans.push_back(TelemetrySpan(t));
        }
        // RecordingOrder returns indices into spans. A span without a time keeps the order as
        // given.
        EXPECT_EQ(RecordingOrder(spans), c.order) << c.given[0].file;
        std::vector<RecordingSpan> ordered;
        for (const std::size_t i : RecordingOrder(spans)) {
            ordered.push_back(spans[i]);
        }
        std::vector<JoinKind> kinds;
        std::vector<long> seconds;
        // Joins are checked only between neighbours in the sorted order, one warning per join that
        // breaks the drive.
        for (const auto& w : CheckJoins(ordered)) {
            kinds.push_back(w.kind);
            seconds.push_back(std::lround(w.seconds));
            EXPECT_FALSE(DescribeJoin(w, ordered).empty());
        }
        EXPECT_EQ(kinds, c.joins) << c.given[0].file;
        EXPECT_EQ(seconds, c.seconds) << c.given[0].file;
    }
    const std::vector<RecordingSpan> gap = {TelemetrySpan(Recording("A.MP4", 0, 8)),
                                            TelemetrySpan(Recording("B.MP4", 60, 8))};
    EXPECT_EQ(DescribeJoin(CheckJoins(gap).at(0), gap),
              "a gap of 52 s between A.MP4 and B.MP4: they are not one drive");
}

} // namespace
} // namespace tavolix::exporting
