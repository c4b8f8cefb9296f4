/*
 * Checks that SizeText turns a byte count into whole kilobytes, rounded half up, with the given
 * separator placed between each group of three digits.
 */
#include "catalogue/size_text.h"

#include <gtest/gtest.h>

using namespace tavolix;

TEST(SizeText, KilobytesRoundedAndGrouped) {
    // The separator is a whole string, so a two-byte one is placed intact. Its literal is split in
    // two because a hex escape would otherwise take in the digits after it.
    struct Case {
        int64_t bytes;
        const char* separator;
        const char* expected;
    } cases[] = {
        {1234567, ",", "1,206 k"},
        {1234567, ".", "1.206 k"},
        {1234567, "\xC2\xA0",
         "1\xC2\xA0"
         "206 k"},
        {1234567, "", "1206 k"},
        {0, ",", "0 k"},
        {511, ",", "0 k"},
        {512, ",", "1 k"},
        {1024, ",", "1 k"},
        {1535, ",", "1 k"},
        {1536, ",", "2 k"},
        {1024 * 999, ",", "999 k"},
        {1024 * 1000, ",", "1,000 k"},
        {1024LL * 1234567890, ",", "1,234,567,890 k"},
        {INT64_MAX, ",", "9,007,199,254,740,992 k"},
    };
    for (const auto& c : cases) {
        // A failing case prints its byte count. For example, INT64_MAX / 1024 is just under
        // 9,007,199,254,740,992 and rounds up to it.
        EXPECT_EQ(SizeText(c.bytes, c.separator), c.expected) << c.bytes;
    }
}
