/*
 * Tests turning a kernel release string into major.minor text, reading that text from the running
 * kernel, and the text comparison behind CloseTakesNormalEnd.
 */
#include "platform/os_version.h"

#include <gtest/gtest.h>

using namespace tavolix;

// Only the leading numbers count: leading zeros drop (01 gives 1), a missing minor becomes 0, and
// text without a leading number gives an empty result.
TEST(OsVersion, ReleaseStringsGiveMajorDotMinor) {
    struct Case {
        const char* release;
        const char* text;
    } cases[] = {
        {"6.1.0-13-amd64", "6.1"},
        {"5.10.0-28-cloud-amd64", "5.10"},
        {"10.0", "10.0"},
        {"4", "4.0"},
        {"6.01.2", "6.1"},
        {"", ""},
        {"abc", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VersionTextFromRelease(c.release), c.text) << c.release;
    }
}

TEST(OsVersion, RunningKernelGivesAVersion) {
    const std::string v = GetOSVersionText();
    ASSERT_FALSE(v.empty());
    EXPECT_NE(v.find('.'), std::string::npos);
}

TEST(OsVersion, CloseRuleComparesAsText) {
    // Ordinal comparison: "10.0" sorts before "5.1", "6.1" after it.
    EXPECT_TRUE(CloseTakesNormalEnd("5.1"));
    EXPECT_TRUE(CloseTakesNormalEnd("10.0"));
    EXPECT_TRUE(CloseTakesNormalEnd("5.0"));
    EXPECT_FALSE(CloseTakesNormalEnd("6.1"));
    EXPECT_FALSE(CloseTakesNormalEnd("5.10"));
}
