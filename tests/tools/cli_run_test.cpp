// tavolix-cli run as a user runs it, on recordings written byte by byte.
#include "telemetry/containers.h"
#include "telemetry/fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>
#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace tavolix {
namespace {

using namespace test;

// Outcome of one run: the exit code, or -1 when the program could not be started or did not exit
// normally, and everything it wrote to standard output.
struct Result {
    int status = -1;
    std::string out;
};

// Wraps text in single quotes for the shell; each quote inside becomes '\'' (close, escaped quote,
// reopen), so it's turns into 'it'\''s' and reaches the program as one argument.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// Runs the built tool through the shell with args pasted in exactly as given, so callers must
// quote each path themselves; stderr is thrown away, leaving out with only what the tool printed
// on stdout.
Result RunCli(const std::string& args) {
    Result r;
    const std::string cmd = std::string(Quote(TAVOLIX_CLI_PATH)) + " " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return r;
    }
    std::array<char, 4096> buf;
    size_t n;
    // Reads in 4096-byte chunks until end of file, which comes only when the tool closes stdout;
    // pclose then waits for it to exit and yields the status decoded below.
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) {
        r.out.append(buf.data(), n);
    }
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Splits the output at line breaks and parses each line as one JSON object; a line that does not
// parse fails the test but still adds an empty object, so the size checks that follow still run.
std::vector<QJsonObject> JsonLines(const std::string& out) {
    std::vector<QJsonObject> objects;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        QJsonParseError err{};
        auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &err);
        EXPECT_EQ(err.error, QJsonParseError::NoError) << line;
        objects.push_back(doc.object());
    }
    return objects;
}

class CliRun : public ::testing::Test {
protected:
    TempDir dir;
    std::string mp4, mov, avi, sidecarAvi, unknownAvi;
    // Writes every recording the tests read into a fresh temporary folder. The MP4 and MOV hold
    // identical bytes and names that differ only in extension, so the different models expected
    // for them come from the extension alone.
    void SetUp() override {
        Bytes m;
        // Four blocks, each behind 30 filler bytes; block 2 alone has another longitude, and
        // KX640T drops it while KX310P keeps it, which is how the two reads are told apart in the
        // tests below.
        for (int i = 0; i < 4; ++i) {
            Block b;
            b.s = i;
            b.lat = 3735.125f + static_cast<float>(i);
            b.lon = i == 2 ? 1000.0f : 12700.5f; // a fix inside -50..50 adds no record
            m.Fill(30).Append(FreeGpsBytes(b));
        }
        mp4 = dir.Write("20230401_123045_0001.MP4", m).string();
        mov = dir.Write("20230401_123045_0001.MOV", m).string();
        Bytes a;
        // A RIFF file with a "gpsa"/"gps0" section holding two GPS records and a "gsea"/"gsen"
        // section of six values; the second record is the one later checked for altitude 8 and
        // time 12:30:46.
        a.Raw("RIFF").LE32(0).Raw("AVI ").Raw("gpsa").Raw("gps0").LE32(64);
        a.Append(GpsRecord32(3735.125, 12700.5, 7, {0x2A, 0x00}, {0x17, 4, 1, 12, 30, 45}));
        a.Append(GpsRecord32(3735.5, 12701.0, 8, {0x2B, 0x00}, {0x17, 4, 1, 12, 30, 46}));
        a.Raw("gsea").Raw("gsen").LE32(6).List({1, 2, 3, 4, 5, 6});
        avi = dir.Write("FILE0001.AVI", a).string();
        // Holds only the RIFF tag: its fix comes from the text file of the same base name beside
        // it, while x.AVI below has no such file and so gets no model at all.
        sidecarAvi = dir.Write("1230.AVI", Bytes().Raw("RIFF")).string();
        dir.WriteText("1230.txt", "12,30,45,u,u,3735.125,u,12700.5,42.5,u,23,4,1,-5,10,100\n");
        unknownAvi = dir.Write("x.AVI", Bytes().Raw("RIFF")).string();
    }
};

TEST_F(CliRun, JsonLinesInArgumentOrderWithDetectedModels) {
    // Four paths in one call must give four JSON lines in the same order as the arguments.
    auto r = RunCli("telemetry " + Quote(mp4) + " " + Quote(mov) + " " + Quote(avi) + " " +
                    Quote(sidecarAvi));
    EXPECT_EQ(r.status, 0);
    auto objs = JsonLines(r.out);
    ASSERT_EQ(objs.size(), 4u);
    EXPECT_EQ(objs[0]["model"].toString().toStdString(), "KX640T");
    EXPECT_EQ(objs[0]["gps"].toArray().size(), 3);
    EXPECT_EQ(objs[0]["gsensor"].toArray().size(), 20);
    EXPECT_EQ(objs[1]["model"].toString().toStdString(), "KX310P");
    EXPECT_EQ(objs[1]["gps"].toArray().size(), 4);
    EXPECT_EQ(objs[2]["model"].toString().toStdString(), "KX520AVI");
    auto g = objs[2]["gps"].toArray()[1].toObject();
    EXPECT_EQ(g["speed"].toInt(), 43);
    EXPECT_DOUBLE_EQ(g["altitude"].toDouble(), 8);
    EXPECT_EQ(g["utc"].toString().toStdString(), "2023-04-01 12:30:46");
    EXPECT_EQ(objs[3]["model"].toString().toStdString(), "PV750");
    EXPECT_EQ(objs[3]["gps"].toArray()[0].toObject()["speed"].toInt(), 42);
    for (const auto& o : objs) {
        EXPECT_TRUE(o["error"].isNull());
        EXPECT_EQ(o["file"].toString().isEmpty(), false);
    }
    EXPECT_EQ(objs[2]["file"].toString().toStdString(), avi);
}

TEST_F(CliRun, ChanceTagsInTheVideoAreNotTakenForTheTelemetry) {
    // A recording as the camera writes it, whose compressed video happens to
    // hold "freeGPS" and a "gpsa" ... "gps0" pair before the real atoms.
    Bytes records;
    for (int i = 0; i < 3; ++i) {
        records.Append(GpsRecord32(3735.125, 12700.5, 7, {0x2A, 0x00}, {0x17, 4, 1, 12, 30, 45}));
    }
    const auto file = dir.Write(
        "FILE0002.MOV", Mov(Noise(200000, 9, {{100, "freeGPS"}, {5000, "gpsa"}, {6000, "gps0"}}),
                            Kx520MovAtoms(records, Noise(30, 10))));
    auto objs = JsonLines(RunCli("telemetry " + Quote(file.string())).out);
    ASSERT_EQ(objs.size(), 1u);
    // The planted tags in the video must change neither the detected model nor the record count:
    // only the three real records come back.
    EXPECT_EQ(objs[0]["model"].toString().toStdString(), "KX520MOV");
    EXPECT_EQ(objs[0]["gps"].toArray().size(), 3);
    EXPECT_EQ(objs[0]["gps"].toArray()[0].toObject()["speed"].toInt(), 42);
    EXPECT_TRUE(objs[0]["error"].isNull());
}

TEST_F(CliRun, ExitStatuses) {
    // An unrecognised file exits 1 yet still prints its line, with a null model and the error
    // text.
    EXPECT_EQ(RunCli("telemetry " + Quote(unknownAvi)).status, 1);
    auto none = JsonLines(RunCli("telemetry " + Quote(unknownAvi)).out);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_TRUE(none[0]["model"].isNull());
    EXPECT_FALSE(none[0]["error"].isNull());
    // One missing file among good ones is enough for status 1.
    EXPECT_EQ(
        RunCli("telemetry " + Quote(mp4) + " " + Quote((dir.path() / "gone.MOV").string())).status,
        1);
    // A forced model that differs from the one detected still reads the file and succeeds.
    EXPECT_EQ(RunCli("telemetry --model KX640T " + Quote(mov)).status, 0);
    // Status 2 covers each usage error below: no command, no file, an unknown model, format or
    // option, and an unknown command.
    EXPECT_EQ(RunCli("").status, 2);
    EXPECT_EQ(RunCli("telemetry").status, 2);
    EXPECT_EQ(RunCli("telemetry --model KX999 " + Quote(mp4)).status, 2);
    EXPECT_EQ(RunCli("telemetry --format xml " + Quote(mp4)).status, 2);
    EXPECT_EQ(RunCli("telemetry --bogus " + Quote(mp4)).status, 2);
    EXPECT_EQ(RunCli("frobnicate").status, 2);
    auto help = RunCli("--help");
    EXPECT_EQ(help.status, 0);
    // Help must appear on stdout, since RunCli drops stderr.
    EXPECT_NE(help.out.find("--format"), std::string::npos);
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);
}

TEST_F(CliRun, ModelGivenReadsEveryFileWithIt) {
    // the MP4 read as KX310P: longitude rule of that model, every block a record
    auto objs = JsonLines(RunCli("telemetry --model=KX310P " + Quote(mp4)).out);
    ASSERT_EQ(objs.size(), 1u);
    EXPECT_EQ(objs[0]["model"].toString().toStdString(), "KX310P");
    EXPECT_EQ(objs[0]["gps"].toArray().size(), 4);
    // Under KX310P the block with longitude 1000 stays as a record with longitude 0 instead of
    // being dropped.
    EXPECT_DOUBLE_EQ(objs[0]["gps"].toArray()[2].toObject()["lon"].toDouble(), 0.0);
}

TEST_F(CliRun, GpxOpensInAGpsTool) {
    auto r = RunCli("telemetry --format gpx " + Quote(mp4) + " " + Quote(avi));
    EXPECT_EQ(r.status, 0);
    QXmlStreamReader xml(QString::fromStdString(r.out));
    int tracks = 0, points = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QStringLiteral("trk")) {
            ++tracks;
        }
        if (xml.isStartElement() && xml.name() == QStringLiteral("trkpt")) {
            ++points;
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // One track per file, and 3 + 2 points: the MP4's three kept records and the AVI's two.
    EXPECT_EQ(tracks, 2);
    EXPECT_EQ(points, 5);
    auto gpx = dir.WriteText("out.gpx", r.out);
    // The in-process checks above run even where gpsbabel is absent; only the round trip through
    // it is skipped.
    if (std::system("command -v gpsbabel > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "gpsbabel is not installed";
    }
    const std::string cmd = "gpsbabel -t -i gpx -f " + Quote(gpx.string()) + " -o unicsv -F " +
                            Quote((dir.path() / "out.csv").string());
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string csv = ReadAll(dir.path() / "out.csv");
    EXPECT_NE(csv.find("37.585417"), std::string::npos) << csv;
    EXPECT_NE(csv.find("2023/04/01"), std::string::npos) << csv;
    int lines = 0;
    for (char c : csv) {
        lines += c == '\n';
    }
    EXPECT_EQ(lines, 1 + 5); // header and the five points
}

TEST_F(CliRun, CsvAndKml) {
    auto csv = RunCli("telemetry --format csv " + Quote(avi));
    EXPECT_EQ(csv.status, 0);
    // rfind from position 0 can only match at the start, so this checks the header begins the
    // output.
    EXPECT_EQ(csv.out.rfind("file,second,lat,lon", 0), 0u);
    // The AVI's second record: second 1, altitude 8, speed 43 and its time.
    EXPECT_NE(csv.out.find(",1,37.591667,127.016667,8,43,2023-04-01 12:30:46,"), std::string::npos)
        << csv.out;
    auto kml = RunCli("telemetry --format kml " + Quote(avi) + " " + Quote(mp4));
    EXPECT_EQ(kml.status, 0);
    QXmlStreamReader xml(QString::fromStdString(kml.out));
    int lines = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        lines += xml.isStartElement() && xml.name() == QStringLiteral("LineString");
    }
    ASSERT_FALSE(xml.hasError());
    // Each of the two files has more than one fix, so each gets a LineString rather than a Point.
    EXPECT_EQ(lines, 2);
}

} // namespace
} // namespace tavolix
