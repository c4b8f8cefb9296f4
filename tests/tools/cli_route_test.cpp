// tavolix-cli route as a user runs it: the fixes of a stretch that runs
// across two recordings, in each format, parsed back.
#include "telemetry/fixture.h"

#include <QXmlStreamReader>
#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>

namespace tavolix {
namespace {

using namespace test;

// The status stays -1 when the command cannot be started or does not exit normally.
struct RouteRun {
    int status = -1;
    std::string out;
};

// Runs the CLI through the shell, with its path in single quotes and its error output discarded.
// It collects standard output in 4096-byte chunks until end of file, then takes the exit code from
// `pclose`.
RouteRun RunRoute(const std::string& args) {
    RouteRun r;
    const std::string cmd =
        std::string("'") + TAVOLIX_CLI_PATH + "' route " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return r;
    }
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) {
        r.out.append(buf.data(), n);
    }
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Points per track (GPX <trkpt> per <trk>, KML coordinates per Placemark).
std::vector<int> PointsPerTrack(const std::string& xml) {
    // A `trk` or `Placemark` start opens a new count. Each `trkpt` adds one to the last count, and
    // a `coordinates` element sets the last count to the number of space-separated tuples in its
    // text.
    std::vector<int> tracks;
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement()) {
            continue;
        }
        const auto name = reader.name();
        if (name == QLatin1String("trk") || name == QLatin1String("Placemark")) {
            tracks.push_back(0);
        } else if (name == QLatin1String("trkpt")) {
            ++tracks.back();
        } else if (name == QLatin1String("coordinates")) {
            tracks.back() = static_cast<int>(
                reader.readElementText().split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
        }
    }
    // Malformed XML fails the test, in addition to returning whatever counts were gathered.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return tracks;
}

class CliRoute : public ::testing::Test {
protected:
    TempDir dir;
    std::string first, second;
    // The files are named 20230401_123045_0001.MP4 and 20230401_123046_0001.MP4. Minute 30 or 31
    // is written into their blocks, and latitude and longitude rise by one each second.
    void SetUp() override {
        // Two consecutive recordings of four seconds, a fix in every second.
        for (int file = 0; file < 2; ++file) {
            Bytes m;
            for (int i = 0; i < 4; ++i) {
                Block b;
                b.mi = 30 + file;
                b.s = i;
                b.lat = 3735.125f + static_cast<float>(i);
                b.lon = 12700.5f + static_cast<float>(i);
                m.Fill(30).Append(FreeGpsBytes(b));
            }
            (file == 0 ? first : second) =
                dir.Write("20230401_12304" + std::to_string(5 + file) + "_0001.MP4", m).string();
        }
    }
    // Each mark is a listed path followed by @ and a second; it is quoted like the file arguments.
    std::string Stretch(const std::string& format) const {
        // From second 1.5 of the first (seconds 1, 2, 3) to second 2.0 of
        // the second recording (seconds 0, 1).
        return "--format " + format + " --from '" + first + "@1.5' --to '" + second + "@2' '" +
               first + "' '" + second + "'";
    }
};

TEST_F(CliRoute, GpxAndKmlHoldTheFixesOfTheStretch) {
    for (const std::string format : {"gpx", "kml"}) {
        const RouteRun r = RunRoute(Stretch(format));
        ASSERT_EQ(r.status, 0) << format;
        // The stretch gives one track per recording: three fixes from the first and two from the
        // second, in both formats.
        EXPECT_EQ(PointsPerTrack(r.out), (std::vector<int>{3, 2})) << format << "\n" << r.out;
    }
    const RouteRun gpx = RunRoute(Stretch("gpx"));
    EXPECT_NE(gpx.out.find("xmlns=\"http://www.topografix.com/GPX/1/1\""), std::string::npos);
}

TEST_F(CliRoute, CsvRowsCarryTheirRecordingSecond) {
    const RouteRun r = RunRoute(Stretch("csv"));
    ASSERT_EQ(r.status, 0);
    std::istringstream in(r.out);
    std::string line;
    std::getline(in, line); // header
    std::vector<std::string> fileAndSecond;
    while (std::getline(in, line)) {
        // The first field is the file path and the second is the recording second. Only the file
        // name is kept, so the test does not depend on the temporary folder.
        const auto fileEnd = line.find(',');
        const auto secondEnd = line.find(',', fileEnd + 1);
        const std::string file = line.substr(0, fileEnd);
        fileAndSecond.push_back(file.substr(file.rfind('/') + 1) + "," +
                                line.substr(fileEnd + 1, secondEnd - fileEnd - 1));
    }
    EXPECT_EQ(fileAndSecond,
              (std::vector<std::string>{"20230401_123045_0001.MP4,1", "20230401_123045_0001.MP4,2",
                                        "20230401_123045_0001.MP4,3", "20230401_123046_0001.MP4,0",
                                        "20230401_123046_0001.MP4,1"}));
}

TEST_F(CliRoute, OutFileAndErrors) {
    const std::string out = (dir.path() / "route.gpx").string();
    // With `--out` the route goes to the file instead of standard output, and the file parses back
    // to the same tracks.
    EXPECT_EQ(RunRoute(Stretch("gpx") + " --out '" + out + "'").status, 0);
    std::ifstream in(out);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(PointsPerTrack(text), (std::vector<int>{3, 2}));

    struct Case {
        std::string args;
        int status;
    };
    // Wrong usage exits with 2, covering a missing or unknown format, a bad mark, and an end mark
    // before the start mark. A file that cannot be read or written exits with 1.
    const std::vector<Case> cases = {
        {"--help", 0},
        {"'" + first + "'", 2},                                   // no format
        {"--format xml '" + first + "'", 2},                      // unknown format
        {"--format gpx --from nowhere.MP4@1 '" + first + "'", 2}, // mark outside the list
        {"--format gpx --from '" + first + "@x' '" + first + "'", 2},
        {"--format gpx --from '" + second + "@1' --to '" + first + "@1' '" + first + "' '" +
             second + "'",
         2}, // out before in
        {"--format gpx '" + (dir.path() / "missing.MP4").string() + "'", 1},
        {"--format gpx --out '" + (dir.path() / "no/such/folder.gpx").string() + "' '" + first +
             "'",
         1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunRoute(c.args).status, c.status) << c.args;
    }
    // A failed write to a missing folder must not create that folder.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "no"));
}

// A camera folder with its class folders: three recordings of one drive
// (the middle one kept in RO after an impact), and one of a later drive.
class CliRouteTrip : public ::testing::Test {
protected:
    TempDir dir;
    std::vector<std::string> files;
    void SetUp() override {
        struct Recording {
            const char* folder;
            int hour, minute, second;
        };
        const Recording recordings[] = {
            {"NORMAL", 12, 30, 0}, {"RO", 12, 30, 4}, {"NORMAL", 12, 30, 8}, {"NORMAL", 13, 0, 0}};
        int n = 0;
        for (const Recording& r : recordings) {
            Bytes m;
            for (int i = 0; i < 4; ++i) {
                Block b;
                b.h = r.hour;
                b.mi = r.minute;
                b.s = r.second + i;
                b.lat = 3735.125f + 0.01f * static_cast<float>(r.second + i);
                b.lon = 12700.5f + 0.01f * static_cast<float>(r.second + i);
                m.Fill(30).Append(FreeGpsBytes(b));
            }
            std::filesystem::create_directories(dir.path() / "CAM" / r.folder);
            char name[64];
            // Builds names such as CAM/RO/20230401_123004_0002.MP4, numbering the recordings 0001
            // to 0004 in the order listed.
            std::snprintf(name, sizeof name, "CAM/%s/20230401_%02d%02d%02d_%04d.MP4", r.folder,
                          r.hour, r.minute, r.second, ++n);
            files.push_back(dir.Write(name, m).string());
        }
    }
};

TEST_F(CliRouteTrip, TheWholeDriveOfARecordingFromItsFolder) {
    struct Case {
        int recording;
        std::vector<int> points; // per track
    };
    // From any recording of the drive, also the one in RO: the three of it,
    // in the order of their times; the later drive on its own.
    for (const Case& c :
         {Case{0, {4, 4, 4}}, Case{1, {4, 4, 4}}, Case{2, {4, 4, 4}}, Case{3, {4}}}) {
        // `--trip` with one recording yields the whole drive that recording belongs to, read from
        // its camera folder.
        const RouteRun r = RunRoute("--format gpx --trip '" + files[c.recording] + "'");
        ASSERT_EQ(r.status, 0) << c.recording;
        EXPECT_EQ(PointsPerTrack(r.out), c.points) << c.recording << "\n" << r.out;
    }
    // The marks still cut the stretch.
    const RouteRun cut = RunRoute("--format gpx --trip '" + files[1] + "' --from '" + files[1] +
                                  "@2' --to '" + files[2] + "@1'");
    ASSERT_EQ(cut.status, 0);
    EXPECT_EQ(PointsPerTrack(cut.out), (std::vector<int>{2, 1}));

    struct Refused {
        std::string args;
        int status;
    };
    // Refused with 2: a second recording beside `--trip`, `--trip` with no file, and an output
    // that names the input. A trip file that does not exist fails with 1.
    const std::vector<Refused> refused = {
        {"--format gpx --trip '" + files[0] + "' '" + files[1] + "'", 2}, // and a RECORDING
        {"--format gpx --trip", 2},
        {"--format gpx --trip '" + files[0] + "' --out '" + files[0] + "' --overwrite", 2},
        {"--format gpx --trip '" + (dir.path() / "CAM/NORMAL/none.MP4").string() + "'", 1},
    };
    for (const Refused& c : refused) {
        EXPECT_EQ(RunRoute(c.args).status, c.status) << c.args;
    }
}

} // namespace
} // namespace tavolix
