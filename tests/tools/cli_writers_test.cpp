/*
 * Checks the route writers one format at a time, feeding them FileTelemetry built in memory and
 * parsing what they write back with Qt's JSON and XML readers. Sample supplies one file whose name
 * needs escaping and four fixes of different kinds: dated, all zero, carrying the no-date time
 * value, and with latitude 95; each format test counts which of them survive. The speed tests
 * write MovingWithoutSpeed through every writer and read it back with a per-format Speeds reader,
 * so all four formats are held to the same three expected speeds.
 */
#include "export/route_writers.h"
#include "telemetry/date_time.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

namespace tavolix::route {
namespace {

// Sets only position and time; every other field keeps its default.
TGPSDATA Fix(double lat, double lon, double utc = 0) {
    TGPSDATA g;
    g.dwLat = lat;
    g.dwLon = lon;
    g.sUTC = utc;
    return g;
}

FileTelemetry Sample() {
    FileTelemetry t;
    // The ampersand, quotes and space exercise escaping in each format.
    t.file = "/card/a&b \"1\".MOV";
    t.model = "KX520MOV";
    // A dated fix, a (0, 0) fix, a fix whose time is the no-date value, and an impossible
    // latitude.
    t.entry.arrGPSDATA = {Fix(37.585417, 127.008333, *EncodeDateTime(2023, 4, 1, 12, 30, 45)),
                          Fix(0, 0), Fix(-33.5, -70.25, TodayAtMidnight()),
                          Fix(95, 10) /* damaged */};
    t.entry.arrGPSDATA[0].usSpeed = 42;
    t.entry.arrGPSDATA[0].byValid = 255;
    TGSensorData s;
    s.x = -5;
    s.y = 10;
    s.z = 100;
    t.entry.arrGSENDATA = {s};
    t.entry.arrGSENGraph = {TGSensorData{}};
    return t;
}

TEST(CliJson, StringsAndNumbers) {
    EXPECT_EQ(JsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
    // Valid multi-byte UTF-8 passes through unchanged, while a lone 0xFF becomes U+FFFD and the
    // byte after it survives.
    EXPECT_EQ(JsonString("\xEC\xA2\x85"), "\"\xEC\xA2\x85\"");
    EXPECT_EQ(JsonString("\xFF"
                         "a"),
              "\"\\ufffda\"");
    EXPECT_EQ(JsonNumber(37.585417), "37.585417");
    // Negative zero and infinity both come out as 0, keeping the output valid JSON; whole numbers
    // have no decimal point.
    EXPECT_EQ(JsonNumber(-0.0), "0");
    EXPECT_EQ(JsonNumber(1.0 / 0.0), "0");
    EXPECT_EQ(JsonNumber(100), "100");
}

TEST(CliJson, OneParsableObjectPerLine) {
    std::ostringstream out;
    WriteJsonLine(out, Sample());
    FileTelemetry failed;
    failed.file = "x.AVI";
    failed.error = "no recorder model recognised";
    // A file that failed still gets its own line.
    WriteJsonLine(out, failed);
    std::istringstream lines(out.str());
    std::string line;
    std::getline(lines, line);
    QJsonParseError err{};
    auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &err);
    ASSERT_EQ(err.error, QJsonParseError::NoError) << line;
    auto o = doc.object();
    EXPECT_EQ(o["file"].toString().toStdString(), "/card/a&b \"1\".MOV");
    EXPECT_EQ(o["model"].toString().toStdString(), "KX520MOV");
    EXPECT_TRUE(o["error"].isNull());
    auto gps = o["gps"].toArray();
    ASSERT_EQ(gps.size(), 4);
    auto g0 = gps[0].toObject();
    EXPECT_DOUBLE_EQ(g0["lat"].toDouble(), 37.585417);
    EXPECT_EQ(g0["speed"].toInt(), 42);
    EXPECT_EQ(g0["valid"].toInt(), 255);
    EXPECT_EQ(g0["utc"].toString().toStdString(), "2023-04-01 12:30:45");
    // The (0, 0) fix has time 0, which gives a null utc rather than a date.
    EXPECT_TRUE(gps[1].toObject()["utc"].isNull());
    // Every fix object carries all fifteen keys, whether zero or not.
    for (const char* key :
         {"lat", "lon", "altitude", "speed", "utc", "direction", "valid", "version", "reserved",
          "hour", "minute", "second", "year", "month", "day"}) {
        EXPECT_TRUE(g0.contains(key)) << key;
    }
    EXPECT_EQ(o["gsensor"].toArray()[0].toArray()[2].toInt(), 100);
    EXPECT_EQ(o["graph"].toArray().size(), 1);

    std::getline(lines, line);
    auto second = QJsonDocument::fromJson(QByteArray::fromStdString(line), &err).object();
    ASSERT_EQ(err.error, QJsonParseError::NoError);
    EXPECT_TRUE(second["model"].isNull());
    EXPECT_EQ(second["error"].toString().toStdString(), "no recorder model recognised");
}

TEST(CliTimes, IsoTimeWhereTheRecordHasADate) {
    // With a date in sUTC the time comes from it.
    EXPECT_EQ(IsoTime(Fix(1, 1, *EncodeDateTime(2023, 4, 1, 12, 30, 45))), "2023-04-01T12:30:45Z");
    EXPECT_FALSE(IsoTime(Fix(1, 1, TodayAtMidnight()))); // the no-date value
    // A time of zero also gives no time.
    EXPECT_FALSE(IsoTime(Fix(1, 1, 0)));
    // With sUTC 0 the separate fields are used instead, the two-digit year 23 read as 2023.
    TGPSDATA f = Fix(1, 1);
    f.wYear = 23;
    f.wMonth = 4;
    f.wDay = 1;
    f.wHour = 7;
    f.wMinute = 8;
    f.wSecond = 9;
    EXPECT_EQ(IsoTime(f), "2023-04-01T07:08:09Z");
    f.wHour = 25;
    // An impossible hour gives no time rather than a wrong one.
    EXPECT_FALSE(IsoTime(f));
}

TEST(CliGpx, WellFormedWithoutEmptyOrDamagedPoints) {
    std::ostringstream out;
    WriteGpxHeader(out);
    WriteGpxTrack(out, Sample());
    WriteGpxFooter(out);
    QXmlStreamReader xml(QString::fromStdString(out.str()));
    int points = 0, times = 0, tracks = 0;
    QString name;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QStringLiteral("trkpt")) {
                ++points;
            } else if (xml.name() == QStringLiteral("time")) {
                ++times;
            } else if (xml.name() == QStringLiteral("trk")) {
                ++tracks;
            } else if (xml.name() == QStringLiteral("name") && name.isEmpty()) {
                // Only the first name element is kept; its text is the file name without the
                // folder, unescaped by the reader.
                name = xml.readElementText();
            }
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(tracks, 1);
    EXPECT_EQ(points, 2); // (0, 0) and latitude 95 left out
    EXPECT_EQ(times, 1);  // the no-date value is no time
    EXPECT_EQ(name.toStdString(), "a&b \"1\".MOV");
}

TEST(CliKml, LineStringPerFileAndPointForASingleFix) {
    std::ostringstream out;
    WriteKmlHeader(out);
    WriteKmlPlacemark(out, Sample());
    FileTelemetry one;
    one.file = "one.MP4";
    // A file with one fix and no model.
    one.entry.arrGPSDATA = {Fix(1.5, 2.5)};
    WriteKmlPlacemark(out, one);
    WriteKmlFooter(out);
    QXmlStreamReader xml(QString::fromStdString(out.str()));
    QStringList coords;
    int lines = 0, pointsEl = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QStringLiteral("LineString")) {
                ++lines;
            } else if (xml.name() == QStringLiteral("Point")) {
                ++pointsEl;
            } else if (xml.name() == QStringLiteral("coordinates")) {
                coords << xml.readElementText();
            }
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(pointsEl, 1);
    ASSERT_EQ(coords.size(), 2);
    // Longitude first, six decimals, points joined by spaces; only Sample's two good points
    // appear.
    EXPECT_EQ(coords[0].toStdString(), "127.008333,37.585417 -70.250000,-33.500000");
    // The single fix becomes a Point instead of a LineString.
    EXPECT_EQ(coords[1].toStdString(), "2.500000,1.500000");
}

TEST(CliCsv, HeaderAndOneRowPerFix) {
    std::ostringstream out;
    WriteCsvHeader(out);
    WriteCsvRows(out, Sample());
    std::istringstream in(out.str());
    std::string line;
    std::vector<std::string> rows;
    while (std::getline(in, line)) {
        rows.push_back(line);
    }
    // Header plus all four fixes: unlike GPX and KML, CSV keeps the zero and damaged fixes.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].rfind("file,second,lat,lon,", 0), 0u);
    // The path is quoted with its own quotes doubled; then second 0, position, altitude 0, speed
    // 42 and the time.
    EXPECT_EQ(rows[1].rfind("\"/card/a&b \"\"1\"\".MOV\",0,37.585417,127.008333,0,42,2023-04-01 "
                            "12:30:45,",
                            0),
              0u)
        << rows[1];
}

// A recorder that stored no speed (zero) for its middle second while the car
// moved 0.0002 degrees of latitude (22.24 m) per second: 80.1 km/h from the
// positions, marked as computed; its stored speeds elsewhere are kept.
FileTelemetry MovingWithoutSpeed() {
    FileTelemetry t;
    t.file = "/card/moving.MP4";
    t.model = "KX640T";
    for (int i = 0; i < 3; ++i) {
        t.entry.arrGPSDATA.push_back(Fix(37.5 + 0.0002 * i, 127.25));
    }
    t.entry.arrGPSDATA[0].usSpeed = 79;
    t.entry.arrGPSDATA[2].usSpeed = 81;
    return t;
}

// Each format's speeds, in order: km/h to a tenth, and whether computed.
struct Speeds {
    std::vector<std::string> kmh;
    std::vector<bool> computed;
};

Speeds SpeedsInJson(const std::string& text) {
    Speeds out;
    const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    for (const auto& g : doc.object()["gps"].toArray()) {
        const auto o = g.toObject();
        // QString::number drops a trailing .0, so a stored 79 reads "79" and 80.1 reads "80.1",
        // matching the text forms of the other formats.
        out.kmh.push_back(QString::number(o["speed_kmh"].toDouble()).toStdString());
        out.computed.push_back(o["speed_computed"].toBool());
        // The flag must be a JSON boolean, not a number or string.
        EXPECT_TRUE(o["speed_computed"].isBool());
    }
    return out;
}

Speeds SpeedsInCsv(const std::string& text) {
    Speeds out;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    // Lines end in CR LF: getline leaves the CR, which the header check expects and trimmed()
    // removes from the rows.
    EXPECT_NE(line.find(",day,speed_kmh,speed_computed\r"), std::string::npos) << line;
    while (std::getline(in, line)) {
        const QStringList cells = QString::fromStdString(line).trimmed().split(',');
        // The last two cells are the speed and the computed flag, "1" meaning computed; value()
        // gives an empty string if the row is too short.
        out.kmh.push_back(cells.value(cells.size() - 2).toStdString());
        out.computed.push_back(cells.value(cells.size() - 1) == QStringLiteral("1"));
    }
    return out;
}

Speeds SpeedsInGpx(const std::string& text) {
    Speeds out;
    QXmlStreamReader xml(QString::fromStdString(text));
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QStringLiteral("speed")) {
            // The speed element must be in the tool's own namespace, with computed="true" marking
            // a computed value.
            EXPECT_EQ(xml.namespaceUri().toString(), QStringLiteral("urn:tavolix:gpx:1"));
            out.computed.push_back(xml.attributes().value("computed") == QStringLiteral("true"));
            out.kmh.push_back(xml.readElementText().toStdString());
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return out;
}

Speeds SpeedsInKml(const std::string& text) {
    Speeds out;
    QXmlStreamReader xml(QString::fromStdString(text));
    QString data;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QStringLiteral("Data")) {
            // Remembers which Data the next value element belongs to.
            data = xml.attributes().value("name").toString();
        } else if (xml.isStartElement() && xml.name() == QStringLiteral("value")) {
            // One space-separated value per fix; the speed_kmh list fills kmh and any other Data
            // fills computed, where "1" means computed.
            const QStringList values = xml.readElementText().split(' ');
            for (const QString& v : values) {
                if (data == QStringLiteral("speed_kmh")) {
                    out.kmh.push_back(v.toStdString());
                } else {
                    out.computed.push_back(v == QStringLiteral("1"));
                }
            }
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return out;
}

TEST(CliSpeeds, EveryFormatCarriesTheSpeedShownAndWhetherItWasComputed) {
    const FileTelemetry t = MovingWithoutSpeed();
    struct Case {
        const char* format;
        std::function<void(std::ostream&)> write;
        std::function<Speeds(const std::string&)> read;
    };
    // Each format writes into a string stream and is read back by its matching reader.
    const std::vector<Case> cases = {
        {"json", [&](std::ostream& o) { WriteJsonLine(o, t); }, SpeedsInJson},
        {"csv",
         [&](std::ostream& o) {
             WriteCsvHeader(o);
             WriteCsvRows(o, t);
         },
         SpeedsInCsv},
        {"gpx",
         [&](std::ostream& o) {
             WriteGpxHeader(o);
             WriteGpxTrack(o, t);
             WriteGpxFooter(o);
         },
         SpeedsInGpx},
        {"kml",
         [&](std::ostream& o) {
             WriteKmlHeader(o);
             WriteKmlPlacemark(o, t);
             WriteKmlFooter(o);
         },
         SpeedsInKml},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        c.write(out);
        const Speeds speeds = c.read(out.str());
        // 79 and 81 are the stored speeds; 80.1 is computed for the middle second, whose stored
        // speed is zero.
        EXPECT_EQ(speeds.kmh, (std::vector<std::string>{"79", "80.1", "81"})) << c.format;
        EXPECT_EQ(speeds.computed, (std::vector<bool>{false, true, false})) << c.format;
    }
}

TEST(CliSpeeds, ASecondAtTheRangesEdgeTakesItsNeighbourOutsideTheRange) {
    std::ostringstream out;
    WriteCsvHeader(out);
    // Only second 1 is written, yet its speed is still 80.1, so the fixes at seconds 0 and 2
    // outside the range are still used for it.
    WriteCsvRows(out, MovingWithoutSpeed(), SecondRange{1, 2});
    const Speeds speeds = SpeedsInCsv(out.str());
    EXPECT_EQ(speeds.kmh, std::vector<std::string>{"80.1"});
    EXPECT_EQ(speeds.computed, std::vector<bool>{true});
}

} // namespace
} // namespace tavolix::route
