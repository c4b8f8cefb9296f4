/*
 * Tests LoadStartupSettings and ClampVolume against a conf.ini in a temporary folder. It checks
 * the defaults, and the file written when none exists; the values read from a file, with defaults
 * for entries that cannot be parsed; clamping to 0..128; and the error raised when the folder is
 * missing.
 */
#include "settings/app_config.h"
#include "test_dir.h"

#include <gtest/gtest.h>

using namespace tavolix;
using namespace tavolix::test;

TEST(StartupSettings, MissingFileWritesDefaults) {
    TempDir t;
    TIniFile ini(t.path / "conf.ini");
    // '.' is the decimal separator used when the latitude is read.
    StartupSettings s = LoadStartupSettings(ini, '.');
    EXPECT_EQ(s.speedUnit, 0);
    EXPECT_EQ(s.lang, "JAP");
    EXPECT_EQ(s.volume, 64);
    EXPECT_EQ(s.defaultLat, 0);
    // Only the SPEED and LANG defaults are written back; volume and latitude are not.
    EXPECT_EQ(ReadFile(t.path / "conf.ini"), "[CONF]\nSPEED=0\n[LANG]\nDEFAULT=JAP\n");
}

TEST(StartupSettings, ValuesFromTheFileAndDefaultsForJunk) {
    struct Case {
        const char* content;
        int unit;
        const char* lang;
        int volume;
        double lat;
    } cases[] = {
        {"[CONF]\nSPEED=2\n[LANG]\nDEFAULT=KOR\n[USER]\nVOLUME=500\n[DEF_LATLON]\nLAT=37.5\n", 2,
         "KOR", 500, 37.5},
        {"[CONF]\nSPEED=x\n[USER]\nVOLUME=-5\n[DEF_LATLON]\nLAT=north\n", 0, "JAP", -5, 0},
        {"\x7f\x01\xff junk without sections", 0, "JAP", 64, 0},
    };
    // Each case gets its own folder, so no earlier file or default write leaks into the next case.
    for (const auto& c : cases) {
        TempDir t;
        WriteFile(t.path / "conf.ini", c.content);
        TIniFile ini(t.path / "conf.ini");
        StartupSettings s = LoadStartupSettings(ini, '.');
        EXPECT_EQ(s.speedUnit, c.unit) << c.content;
        EXPECT_EQ(s.lang, c.lang) << c.content;
        // Loading does not clamp: 500 and -5 come back as written, and clamping is left to
        // ClampVolume.
        EXPECT_EQ(s.volume, c.volume) << c.content;
        EXPECT_DOUBLE_EQ(s.defaultLat, c.lat) << c.content;
    }
}

TEST(StartupSettings, VolumeClampedToTheSlider) {
    EXPECT_EQ(ClampVolume(500), 128);
    EXPECT_EQ(ClampVolume(-5), 0);
    EXPECT_EQ(ClampVolume(77), 77);
}

TEST(StartupSettings, MissingFolderFailsWithTheMessage) {
    TempDir t;
    TIniFile ini(t.path / "env" / "conf.ini");
    try {
        // The env folder does not exist, so writing the defaults must fail with the full path in
        // the message.
        LoadStartupSettings(ini, '.');
        FAIL();
    } catch (const IniWriteError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Unable to write to " + (t.path / "env" / "conf.ini").string());
    }
}
