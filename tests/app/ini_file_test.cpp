/*
 * Tests TIniFile against files in a temporary folder. The lookup cases check case-insensitive
 * names, first match winning, trimming, removal of quotes and the caller's decimal separator, and
 * the parse cases check integer and float text. The write cases check that a write changes only
 * the one key line and keeps line endings and unrelated bytes. A failed write must name the path
 * and leave the file and folder untouched, and a write must go through a symbolic link.
 */
#include "settings/ini_file.h"
#include "test_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tavolix;
using namespace tavolix::test;

TEST(IniFile, ReadsAsTheProfileServicesDo) {
    TempDir t;
    const auto file = t.path / "conf.ini";
    // CRLF endings, a SPEED key repeated with different case, a second [CONF] section, and a comma
    // decimal in LAT.
    WriteFile(file,
              "; settings\r\n[conf]\r\n  speed = 2 \r\nSpeed=9\r\n[Lang]\r\nDefault=\"ENG\"\r\n"
              "[CONF]\r\nEXTRA=1\r\n[DEF_LATLON]\r\nLAT=37,5\r\nLON=127.25\r\n");
    TIniFile ini(file);
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> value;
    } cases[] = {
        {"CONF", "SPEED", "2"},          // case-insensitive names, trimmed value, first key wins
        {"LANG", "DEFAULT", "ENG"},      // quotes removed
        {"CONF", "EXTRA", std::nullopt}, // only the first section of a name counts
        {"NONE", "X", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ini.ReadValue(c.section, c.key), c.value) << c.section << "/" << c.key;
    }
    EXPECT_EQ(ini.ReadInteger("CONF", "SPEED", 0), 2);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("DEF_LATLON", "LON", -1, '.'), 127.25);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("DEF_LATLON", "LAT", -1, ','), 37.5);
    // With '.' as the separator, "37,5" is rejected whole and the default -1 comes back; "127.25"
    // fails the same way with ','.
    EXPECT_DOUBLE_EQ(ini.ReadFloat("DEF_LATLON", "LAT", -1, '.'), -1); // "37,5" is no number here
    EXPECT_DOUBLE_EQ(ini.ReadFloat("DEF_LATLON", "LON", -1, ','), -1);
}

TEST(IniFile, UnparsableNumbersGiveTheDefault) {
    struct Case {
        const char* text;
        std::optional<int> value;
    } cases[] = {
        {"64", 64},
        {" -5 ", -5},
        {"+7", 7},
        {"$10", 16},
        {"0x1F", 31},
        {"", std::nullopt},
        {"12abc", std::nullopt},
        {"1.5", std::nullopt},
        {"99999999999", std::nullopt},
        {"-", std::nullopt},
    };
    // "$10" and "0x1F" read as hexadecimal (16 and 31). Trailing text, decimals, an empty string
    // and a value past the int range give nullopt rather than a partial number.
    for (const auto& c : cases) {
        EXPECT_EQ(ParseIniInteger(c.text), c.value) << c.text;
    }
    // "nan" and a value that overflows to infinity are rejected like text.
    EXPECT_EQ(ParseLocaleFloat("nan", '.'), std::nullopt);
    EXPECT_EQ(ParseLocaleFloat("1e999", '.'), std::nullopt);
    EXPECT_EQ(ParseLocaleFloat("-33.5", '.'), -33.5);
}

TEST(IniFile, MissingFileReadsDefaults) {
    TempDir t;
    TIniFile ini(t.path / "absent.ini");
    EXPECT_FALSE(ini.FileExists());
    EXPECT_EQ(ini.ReadString("LANG", "DEFAULT", "JAP"), "JAP");
    EXPECT_EQ(ini.ReadInteger("USER", "VOLUME", 64), 64);
}

TEST(IniFile, WritesKeepEveryOtherLineByteForByte) {
    struct Case {
        const char* name;
        std::string before;
        const char* section;
        const char* key;
        const char* value;
        std::string after;
    } cases[] = {
        {"replace in place, CRLF kept", "; top\r\n[USER]\r\nvolume=5\r\nOther = x \r\n", "user",
         "VOLUME", "64", "; top\r\n[USER]\r\nVOLUME=64\r\nOther = x \r\n"},
        {"add to existing section before its blank lines", "[A]\nx=1\n\n[B]\ny=2\n", "a", "z", "3",
         "[A]\nx=1\nz=3\n\n[B]\ny=2\n"},
        {"append new section", "[A]\nx=1\n", "LANG", "DEFAULT", "ENG",
         "[A]\nx=1\n[LANG]\nDEFAULT=ENG\n"},
        {"no final newline", "[A]\nx=1", "A", "y", "2", "[A]\nx=1\ny=2\n"},
        {"empty file", "", "CONF", "SPEED", "0", "[CONF]\nSPEED=0\n"},
        {"junk lines stay", "\x01\x02garbage\n[A]\n=\nnovalue\n", "A", "k", "v",
         "\x01\x02garbage\n[A]\n=\nnovalue\nk=v\n"},
    };
    // A new key goes after the section's last line but before its trailing blank lines. A file
    // with no final newline gets one before the new line.
    for (const auto& c : cases) {
        TempDir t;
        const auto file = t.path / "conf.ini";
        WriteFile(file, c.before);
        TIniFile ini(file);
        ini.WriteString(c.section, c.key, c.value);
        EXPECT_EQ(ReadFile(file), c.after) << c.name;
        EXPECT_EQ(ini.ReadValue(c.section, c.key), std::optional<std::string>(c.value)) << c.name;
    }
}

TEST(IniFile, HugeAndBinaryContentIsCopiedButNeverParsed) {
    TempDir t;
    const auto file = t.path / "conf.ini";
    // A 3 MiB line with '=' near its start and 4096 bytes of assorted values sit between the
    // section header and the key. The key must still be found, and everything else copied
    // unchanged.
    std::string huge(3 * 1024 * 1024, 'A');
    huge[10] = '=';
    std::string junk;
    for (int i = 0; i < 4096; ++i) {
        junk.push_back(static_cast<char>(i * 37));
    }
    const std::string before = "[USER]\n\n" + huge + "\n" + junk + "\nVOLUME=7\n";
    WriteFile(file, before);
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadInteger("USER", "VOLUME", 64), 7);
    ini.WriteInteger("USER", "VOLUME", 9);
    std::string expected = before;
    // rfind targets the real key line, even if the junk happens to contain the same text.
    expected.replace(expected.rfind("VOLUME=7"), 8, "VOLUME=9");
    EXPECT_EQ(ReadFile(file), expected);
}

TEST(IniFile, FailedWritesReportThePathAndLeaveTheFileAlone) {
    TempDir t;
    const auto readOnly = t.path / "conf.ini";
    WriteFile(readOnly, "[USER]\nVOLUME=1\n");
    ::chmod(readOnly.c_str(), 0444);
    // chmod 0444 above makes the file read-only, so the write must fail.
    TIniFile ini(readOnly);
    try {
        ini.WriteInteger("USER", "VOLUME", 2);
        FAIL() << "write to a read-only file succeeded";
    } catch (const IniWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + readOnly.string());
    }
    EXPECT_EQ(ReadFile(readOnly), "[USER]\nVOLUME=1\n");

    TIniFile noFolder(t.path / "env" / "conf.ini");
    EXPECT_THROW(noFolder.WriteInteger("USER", "VOLUME", 2), IniWriteError);
    // No temporary file is left behind.
    int entries = 0;
    // Only conf.ini may remain: the failed writes leave no temporary file and create no env
    // folder.
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(t.path)) {
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST(IniFile, WriteGoesThroughASymbolicLink) {
    TempDir t;
    WriteFile(t.path / "real.ini", "[A]\nx=1\n");
    std::filesystem::create_symlink(t.path / "real.ini", t.path / "conf.ini");
    TIniFile ini(t.path / "conf.ini");
    ini.WriteString("A", "x", "2");
    // The link stays a link, and its target receives the new contents.
    EXPECT_TRUE(std::filesystem::is_symlink(t.path / "conf.ini"));
    EXPECT_EQ(ReadFile(t.path / "real.ini"), "[A]\nx=2\n");
}
