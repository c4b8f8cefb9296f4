// The sample card as later tests and the viewer's set-up use it.
#include "telemetry/catalogue.h"
#include "telemetry/detect_model.h"
#include "telemetry/fixture.h"
#include "telemetry/reader_dispatch.h"

#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace tavolix {
namespace {

namespace fs = std::filesystem;

class SampleCard : public ::testing::Test {
protected:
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
    void SetUp() override {
        if (dir_ == nullptr) {
            GTEST_SKIP() << "the ffmpeg program is not installed";
        }
        ASSERT_EQ(status_, 0);
    }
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
        // the model folder is the first one below the card
        const auto rel = fs::relative(p, dir_->path() / "card");
        const std::string folder = rel.begin()->string();
        EXPECT_EQ(DetectModel(p, ""), folder) << p;
        ++perModel[folder];
    }
    for (const char* m : {"KX310P", "KX520MOV", "KX520AVI", "KX640T", "PV750"}) {
        EXPECT_GE(perModel[m], 3) << m;
    }
}

TEST_F(SampleCard, TelemetryIsAMovingDrive) {
    for (const auto& p : Recordings()) {
        const std::string model = DetectModel(p, "");
        TelemetryCatalogue cat;
        cat.Append(test::Entry(p));
        RunModelReader(model, p, 0, ReaderContext{cat, std::nullopt, std::nullopt});
        const auto e = *cat.Snapshot(0);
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
        const auto rel = fs::relative(p, dir_->path() / "card").string();
        const std::string name = p.filename().string();
        const std::string model = rel.substr(0, rel.find('/'));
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

} // namespace
} // namespace tavolix
