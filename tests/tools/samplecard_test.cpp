// The sample card as later tests and the viewer's set-up use it.
#include "catalogue/event_class.h"
#include "catalogue/listing.h"
#include "telemetry/catalogue.h"
#include "telemetry/detect_model.h"
#include "telemetry/fixture.h"
#include "telemetry/reader_dispatch.h"
#include "telemetry/trip.h"

#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace tavolix {
namespace {

namespace fs = std::filesystem;

class SampleCard : public ::testing::Test {
protected:
    // Builds the sample card once for the whole suite. Without ffmpeg dir_ stays null and SetUp
    // skips every test; otherwise the generator's raw system() status is kept for SetUp to check,
    // so a failed build fails each test rather than the suite set-up.
    static void SetUpTestSuite() {
        if (std::system("command -v ffmpeg > /dev/null 2>&1") != 0) {
            return;
        }
        dir_ = new test::TempDir();
        const std::string cmd = std::string("'") + TAVOLIX_SAMPLECARD_PATH + "' '" +
                                dir_->path().string() + "/card' > /dev/null";
        status_ = std::system(cmd.c_str());
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Runs before each test: skips when the card was never built, fails when the generator did not
    // return 0.
    void SetUp() override {
        if (dir_ == nullptr) {
            GTEST_SKIP() << "the ffmpeg program is not installed";
        }
        ASSERT_EQ(status_, 0);
    }
    // The model folder: the first one below the card, or below DRIVE.
    static std::string ModelFolder(const fs::path& recording) {
        // The path below card/; its first part names the model, or its second when the first is
        // DRIVE, so card/DRIVE/KX310P/a.MP4 gives KX310P.
        const auto rel = fs::relative(recording, dir_->path() / "card");
        auto part = rel.begin();
        if (part->string() == "DRIVE") {
            ++part;
        }
        return part->string();
    }
    // Every recording with an upper-case .MOV, .MP4 or .AVI extension anywhere below card/, sorted
    // so each run visits them in the same order.
    static std::vector<fs::path> Recordings() {
        std::vector<fs::path> out;
        for (const auto& e : fs::recursive_directory_iterator(dir_->path() / "card")) {
            const auto ext = e.path().extension().string();
            if (ext == ".MOV" || ext == ".MP4" || ext == ".AVI") {
                out.push_back(e.path());
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    static inline test::TempDir* dir_ = nullptr;
    static inline int status_ = -1;
};

TEST_F(SampleCard, EveryModelIsDetectedFromItsOwnFolder) {
    std::map<std::string, int> perModel;
    for (const auto& p : Recordings()) {
        const std::string folder = ModelFolder(p);
        // An empty second argument leaves detection to the file alone, and the result must agree
        // with the folder.
        EXPECT_EQ(DetectModel(p, ""), folder) << p;
        ++perModel[folder];
    }
    for (const char* m : {"KX310P", "KX520MOV", "KX520AVI", "KX640T", "PV750"}) {
        // perModel[m] reads 0 for a model that produced no files, so a missing model fails here.
        EXPECT_GE(perModel[m], 3) << m;
    }
}

TEST_F(SampleCard, TelemetryIsAMovingDrive) {
    for (const auto& p : Recordings()) {
        const std::string model = DetectModel(p, "");
        TelemetryCatalogue cat;
        // A one-row catalogue; the reader writes its telemetry into row 0.
        cat.Append(test::Entry(p));
        RunModelReader(model, p, 0, ReaderContext{cat, std::nullopt, std::nullopt});
        const auto e = *cat.Snapshot(0);
        // A plausible drive: at least five fixes, no fewer g-sensor samples than fixes, a start
        // within 0.3 degrees of 37.6, 127.0, a latitude that changes and some speed above 10.
        ASSERT_GE(e.arrGPSDATA.size(), 5u) << p;
        EXPECT_GE(e.arrGSENDATA.size(), e.arrGPSDATA.size()) << p;
        const auto& first = e.arrGPSDATA.front();
        const auto& last = e.arrGPSDATA.back();
        EXPECT_NEAR(first.dwLat, 37.6, 0.3) << p;
        EXPECT_NEAR(first.dwLon, 127.0, 0.3) << p;
        EXPECT_NE(first.dwLat, last.dwLat) << p;
        int maxSpeed = 0;
        for (const auto& g : e.arrGPSDATA) {
            maxSpeed = std::max(maxSpeed, g.usSpeed);
        }
        EXPECT_GT(maxSpeed, 10) << p;
    }
}

TEST_F(SampleCard, NamesFollowTheCatalogueRules) {
    for (const auto& p : Recordings()) {
        const std::string name = p.filename().string();
        const std::string model = ModelFolder(p);
        if (model == "KX310P" || model == "KX640T") {
            // YYYYMMDD_HHMMSS + four characters + extension
            EXPECT_EQ(name.size(), 24u) << name;
            EXPECT_EQ(name[8], '_') << name;
        } else if (model == "PV750") {
            // the folder ends in YMMDD; the name starts with HHMM unless SOS
            EXPECT_EQ(p.parent_path().filename().string().size(), 6u);
            EXPECT_TRUE(name.rfind("SOS", 0) == 0 || std::isdigit(name[0])) << name;
            fs::path sidecar = p;
            sidecar.replace_extension(".txt");
            EXPECT_TRUE(fs::exists(sidecar)) << sidecar;
        } else {
            const std::string prefix = name.substr(0, 4);
            EXPECT_TRUE(prefix == "FILE" || prefix == "EMER" || prefix == "MANU" ||
                        prefix == "PARK")
                << name;
        }
        struct stat st {};
        ASSERT_EQ(stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime % 2, 0) << name; // FAT file times are even
    }
}

TEST_F(SampleCard, TheDriveIsOneTripWithAHardBrakingAndAnImpact) {
    ListingOptions options;
    const CatalogueListing listing =
        ListFolderCatalogue((dir_->path() / "card" / "DRIVE").string(), options);
    ASSERT_EQ(listing.rows.size(), 6u);
    EXPECT_EQ(listing.model, "KX310P");
    TelemetryCatalogue cat;
    // The catalogue must hold the rows before any reader fills row i.
    cat.Replace(listing.rows);
    std::vector<TripRecording> rows;
    for (int i = 0; i < cat.Size(); ++i) {
        const TFileData& row = listing.rows[static_cast<std::size_t>(i)];
        // Each row's event class comes from its file name and its folder.
        rows.push_back(
            TripRecordingOf(row, listing.model,
                            RecordingClassOfKey(EventClassKey(row.FileName, FolderOf(row.Dir)))));
    }
    TripBook book;
    // The book gets all rows first; telemetry is then added row by row in listing order.
    book.Reset(rows);
    for (int i = 0; i < cat.Size(); ++i) {
        const std::string& path = listing.rows[static_cast<std::size_t>(i)].Dir;
        RunModelReader(listing.model, path, i, ReaderContext{cat, std::nullopt, std::nullopt});
        book.SetTelemetry(i, *cat.Snapshot(i));
    }
    ASSERT_EQ(book.TripCount(), 1);
    const Trip trip = book.BuildTrip(0);
    // 120 points spanning 119 seconds, and six recordings give five joins.
    EXPECT_EQ(trip.points.size(), 120u);
    EXPECT_EQ(trip.joins.size(), 5u);
    EXPECT_EQ(trip.summary.durationSeconds, 119);
    EXPECT_GT(trip.summary.distanceMetres, 800);
    EXPECT_LT(trip.summary.distanceMetres, 3000);
    ASSERT_EQ(trip.events.size(), 2u);
    EXPECT_EQ(trip.events[0].kind, EventKind::HardBraking);
    EXPECT_EQ(trip.events[0].row, 1);
    EXPECT_EQ(trip.events[1].kind, EventKind::ImpactRecording);
    EXPECT_EQ(trip.events[1].row, 3);
    // The impact falls between seconds 8 and 9 of row 3.
    EXPECT_GE(trip.events[1].second, 8);
    EXPECT_LT(trip.events[1].second, 9);
    EXPECT_NE(listing.rows[3].Dir.find("/RO/"), std::string::npos);
}

} // namespace
} // namespace tavolix
