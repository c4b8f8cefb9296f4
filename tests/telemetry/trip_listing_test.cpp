// A listed card as the rows of its trips: event classes, models and file
// times as the listing gives them.
#include "catalogue/event_class.h"
#include "catalogue/listing.h"
#include "fixture.h"
#include "telemetry/trip.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tavolix {
namespace {

// Five entries across the card root and an RO folder. The FILE prefix inside RO still reads as
// Impact, so the folder takes part in the class through FolderOf.
TEST(TripListing, RowsOfAListedCard) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "RO");
    struct Case {
        const char* name;
        RecordingClass recordingClass;
    } cases[] = {
        {"FILE0001.MOV", RecordingClass::Normal},    {"EMER0002.MOV", RecordingClass::Impact},
        {"MANU0003.MOV", RecordingClass::Manual},    {"PARK0004.MOV", RecordingClass::Parking},
        {"RO/FILE0005.MOV", RecordingClass::Impact},
    };
    // Each file's access and modification times are set one minute apart. The rows must come back
    // in this order, with file times 60 s apart, because TripRecordingOf parses each row's
    // sDateTime.
    std::time_t t = 1680350400; // a minute apart, in listing order
    for (const auto& c : cases) {
        const auto path = dir.WriteText(c.name, "not a recording");
        const struct timespec times[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        t += 60;
    }
    ListingOptions options;
    options.model = "KX520MOV";
    // With modelFixed set, listing.model is the given model, and every row's recording carries it.
    options.modelFixed = true;
    const CatalogueListing listing = ListFolderCatalogue(dir.path().string(), options);
    ASSERT_EQ(listing.rows.size(), std::size(cases));
    std::optional<int64_t> before;
    for (std::size_t i = 0; i < listing.rows.size(); ++i) {
        const TFileData& row = listing.rows[i];
        const TripRecording r =
            TripRecordingOf(row, listing.model,
                            RecordingClassOfKey(EventClassKey(row.FileName, FolderOf(row.Dir))));
        EXPECT_EQ(r.path, row.Dir);
        EXPECT_EQ(r.model, "KX520MOV");
        EXPECT_EQ(r.recordingClass, cases[i].recordingClass) << row.Dir;
        ASSERT_TRUE(r.fileTime) << row.sDateTime;
        if (before) {
            EXPECT_EQ(*r.fileTime - *before, 60) << row.sDateTime;
        }
        before = r.fileTime;
    }
    // Both key 0 and kEventNormalKey map to Normal.
    EXPECT_EQ(RecordingClassOfKey(0), RecordingClass::Normal);
    EXPECT_EQ(RecordingClassOfKey(kEventNormalKey), RecordingClass::Normal);
}

} // namespace
} // namespace tavolix
