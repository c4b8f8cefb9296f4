/*
 * Checks EventClassKey, which maps a file name and its folder to an event key, against a table of
 * cases. Upper-case EMER and SOS prefixes and an exact RO path segment give Emergency, and MANU
 * and PARK prefixes win even inside RO. Lower-case prefixes, a lower-case ro, an RO without a
 * trailing separator, and PRO do not count.
 */
#include "catalogue/event_class.h"

#include <gtest/gtest.h>

using namespace tavolix;

TEST(EventClass, RulesInOrderLaterOnesWin) {
    struct Case {
        const char* name;
        const char* folder;
        int key;
    } cases[] = {
        {"0101.MOV", "/card/DCIM/", kEventNormalKey},
        {"FILE0101.MOV", "/card/DCIM/", kEventNormalKey},
        {"EMER0101.MOV", "/card/DCIM/", kEventEmergencyKey},
        {"SOS_0101.MOV", "/card/DCIM/", kEventEmergencyKey},
        {"sos_0101.MOV", "/card/DCIM/", kEventNormalKey},
        {"emer0101.MOV", "/card/DCIM/", kEventNormalKey},
        {"FILE0101.MOV", "/card/RO/", kEventEmergencyKey},
        {"0101.MOV", "/card/RO/sub/", kEventEmergencyKey},
        {"MANU0101.MOV", "/card/RO/", kEventManualKey},
        {"MANU0101.MOV", "/card/", kEventManualKey},
        {"PARK0101.MOV", "/card/RO/", kEventParkingKey},
        {"PARK0101.MOV", "/card/", kEventParkingKey},
        {"0101.MOV", "/card/ro/", kEventNormalKey},
        {"0101.MOV", "/card/RO", kEventNormalKey},
        {"0101.MOV", "/card/PRO/", kEventNormalKey},
        // The single-file source passes the full path as the folder.
        {"0101", "/card/RO/0101.MOV", kEventEmergencyKey},
        {"", "", kEventNormalKey},
    };
    // The name and the folder in each failure message show which rule misfired.
    for (const auto& c : cases) {
        EXPECT_EQ(EventClassKey(c.name, c.folder), c.key) << c.name << " in " << c.folder;
    }
}
