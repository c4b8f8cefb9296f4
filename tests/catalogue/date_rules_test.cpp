#include "catalogue/date_rules.h"

#include <gtest/gtest.h>

using namespace tavolix;

namespace {
const LocalDateTime kFileTime{2021, 7, 9, 8, 5, 42};
const char* kFileTimeText = "2021-07-09 08:05:42";
} // namespace

TEST(DateRules, ByModelNameAndFolder) {
    struct Case {
        const char* model;
        const char* name;
        const char* folder;
        int year;
        const char* expected;
    } cases[] = {
        // KX640T / KX310P: date digits before the last four characters ahead of the dot.
        {"KX640T", "20230102_101112_EVT.MP4", "/card/", 2026, "2023-01-02 10:11:12"},
        {"KX310P", "20230102_101112abcd.MOV", "/card/", 2026, "2023-01-02 10:11:12"},
        {"KX640T", "2023_0102_1011_12_NOR.MP4", "/card/", 2026, "2023-01-02 10:11:12"},
        // Fewer than 14 digits, impossible dates and a missing dot take the file time.
        {"KX640T", "20230102_10111_EVT.MP4", "/card/", 2026, kFileTimeText},
        {"KX640T", "20231302_101112_EVT.MP4", "/card/", 2026, kFileTimeText},
        {"KX640T", "20230229_101112_EVT.MP4", "/card/", 2026, kFileTimeText},
        {"KX640T", "20240229_101112_EVT.MP4", "/card/", 2026, "2024-02-29 10:11:12"},
        {"KX640T", "20230102_241112_EVT.MP4", "/card/", 2026, kFileTimeText},
        {"KX640T", "20230102_106012_EVT.MP4", "/card/", 2026, kFileTimeText},
        {"KX640T", "20230102_101112_EVT", "/card/", 2026, kFileTimeText},
        {"KX640T", ".MP4", "/card/", 2026, kFileTimeText},
        {"KX640T", "", "/card/", 2026, kFileTimeText},
        // The single-file source passes the name without extension: file time.
        {"KX640T", "20230102_101112_EVT", "/card/", 2026, kFileTimeText},
        // PV750: one-digit year, month and day from the folder; the decade from today.
        {"PV750", "1011.AVI", "/card/DCIM/30105/", 2026, "2023-01-05 10:11"},
        {"PV750", "1011.AVI", "/card/DCIM/30105/", 2020, "2023-01-05 10:11"},
        {"PV750", "1011.AVI", "/card/DCIM/30105/", 2029, "2023-01-05 10:11"},
        {"PV750", "1011.AVI", "/card/DCIM/30105/", 2033, "2033-01-05 10:11"},
        {"PV750", "1011.AVI", "30105/", 2026, "2023-01-05 10:11"},
        // "SOS" anywhere in the name: the hour and minute of the file time.
        {"PV750", "1011SOS.AVI", "/card/30105/", 2026, "2023-01-05 08:05"},
        {"PV750", "1011sos.AVI", "/card/30105/", 2026, "2023-01-05 10:11"},
        {"PV750", "2511.AVI", "/card/30105/", 2026, kFileTimeText},
        {"PV750", "1011.AVI", "/card/31305/", 2026, kFileTimeText},
        {"PV750", "1011.AVI", "/card/", 2026, kFileTimeText},
        {"PV750", "1011.AVI", "", 2026, kFileTimeText},
        // Models without a name rule, and no model: the file time.
        {"KX520MOV", "20230102_101112_EVT.MOV", "/card/30105/", 2026, kFileTimeText},
        {"KX520AVI", "20230102_101112_EVT.AVI", "/card/30105/", 2026, kFileTimeText},
        {"", "20230102_101112_EVT.MP4", "/card/30105/", 2026, kFileTimeText},
        {"kx640t", "20230102_101112_EVT.MP4", "/card/", 2026, kFileTimeText},
        // The family id's rule: four prefix characters, then YYMMDD-HHMMSS.
        {"KX520", "EVT_230102-101112.AVI", "/card/", 2026, "2023-01-02 10:11:12"},
        {"KX520", "EVT_231402-101112.AVI", "/card/", 2026, kFileTimeText},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileDateTimeText(c.name, kFileTime, c.folder, c.model, c.year), c.expected)
            << c.model << " " << c.name << " " << c.folder << " " << c.year;
    }
}

TEST(DateRules, NamePositionsCountCharactersNotBytes) {
    // Four characters before the dot, one of them two bytes long: the date
    // digits end where the characters say.
    EXPECT_EQ(FileDateTimeText("2023010210111\xC3\xA9"
                               "abc.MP4",
                               kFileTime, "/", "KX640T", 2026),
              kFileTimeText);
    EXPECT_EQ(FileDateTimeText("20230102101112\xC3\xA9"
                               "abc.MP4",
                               kFileTime, "/", "KX640T", 2026),
              "2023-01-02 10:11:12");
    // A byte that is not UTF-8 counts as one character and the name still works.
    EXPECT_EQ(FileDateTimeText("20230102101112\xFF"
                               "abc.MP4",
                               kFileTime, "/", "KX640T", 2026),
              "2023-01-02 10:11:12");
    EXPECT_EQ(FileDateTimeText("1011.AVI", kFileTime,
                               "/card/\xC3\xA9"
                               "30105/",
                               "PV750", 2026),
              "2023-01-05 10:11");
}

TEST(DateRules, DateTextValidity) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"2023-01-02 10:11:12", true},
        {"2023-01-02 10:11", true},
        {"2023-12-31 23:59:59", true},
        {"2023-02-29 10:11", false},
        {"2000-02-29 00:00", true},
        {"1900-02-29 00:00", false},
        {"2023-00-10 10:11", false},
        {"2023-04-31 10:11", false},
        {"2023-01-02 10:11:", false},
        {"2023-01-02 10:11:1", false},
        {"2023-01-02 10:60", false},
        {"2023-01-02 10:11:60", false},
        {"202A-01-02 10:11", false},
        {"2023/01/02 10:11", false},
        {"", false},
        {"0000-01-02 10:11", false},
        {"2023-01-02T10:11:12", false},
        {"2023-01-02 -1:11", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsDateTimeText(c.text), c.valid) << c.text;
    }
}

TEST(DateRules, FileTimeIsLocalAtTwoSecondResolution) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // 2023-01-02 10:11:13 UTC
    const LocalDateTime t = LocalFileTime(1672654273);
    EXPECT_EQ(FormatDateTime(t), "2023-01-02 10:11:12");
    EXPECT_EQ(FormatDateTime(LocalFileTime(1672654274)), "2023-01-02 10:11:14");
    ::setenv("TZ", "Asia/Seoul", 1);
    ::tzset();
    EXPECT_EQ(FormatDateTime(LocalFileTime(1672654273)), "2023-01-02 19:11:12");
    ::unsetenv("TZ");
    ::tzset();
    // Afternoon hours on the 24-hour clock.
    EXPECT_EQ(FormatDateTime({2023, 5, 6, 17, 4, 2}), "2023-05-06 17:04:02");
}
