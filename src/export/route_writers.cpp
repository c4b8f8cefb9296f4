/*
 * Writes recording telemetry as GPX, KML, CSV rows or one JSON line per recording, with the
 * escaping each format needs. Each range writer clamps its seconds to the records held. It gets
 * speeds for the whole recording from SpeedsOf and indexes them by record index. GPX and KML skip
 * fixes that cannot be placed on a map. Text is checked as UTF-8; each invalid byte becomes a
 * replacement character on its own, so the text after it still comes through.
 */
#include "export/route_writers.h"

#include "telemetry/computed_speed.h"
#include "telemetry/date_time.h"
#include "telemetry/models.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace tavolix::route {

namespace {

// The record indices [begin, end) of a range of seconds, inside the records held.
std::pair<size_t, size_t> Clamp(SecondRange r, size_t count) {
    // A range past the records clamps to empty: first 12, end 20 over 10 records gives [10, 10),
    // while first 5, end 20 gives [5, 10). An end before first becomes first.
    const size_t begin = std::min(r.first, count);
    return {begin, std::clamp(r.end, begin, count)};
}

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t Utf8Length(std::string_view s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len;
    uint32_t cp;
    // The lead byte gives the length and the first payload bits: 110xxxxx means two bytes,
    // 1110xxxx three, 11110xxx four. A stray continuation byte or any other lead returns 0.
    if (c < 0x80) {
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (i + len > s.size()) {
        return 0;
    }
    for (size_t k = 1; k < len; ++k) {
        const auto d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) {
            return 0;
        }
        cp = cp << 6 | (d & 0x3F);
    }
    // Rejects overlong forms, values above U+10FFFF and the surrogate range: C0 80 decodes to 0 in
    // two bytes and so returns 0.
    const bool overlong =
        (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

// Text for XML character data and attribute values.
std::string XmlText(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const size_t len = Utf8Length(s, i);
        // One bad byte is replaced and skipped, so a valid sequence after it is still found.
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        const char c = s[i];
        if (len == 1) {
            // Both quote kinds are escaped, so the result fits inside attribute values quoted
            // either way.
            switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                // XML 1.0 allows no other control characters than these.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                    out += "\xEF\xBF\xBD";
                } else {
                    out += c;
                }
            }
        } else {
            // Multibyte sequences were already checked and are copied as they are.
            out.append(s.substr(i, len));
        }
        i += len;
    }
    return out;
}

std::string CsvField(std::string_view s) {
    // Only a field holding a comma, quote, CR or LF is quoted, with inner quotes doubled: a"b,c
    // becomes "a""b,c".
    if (s.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(s);
    }
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    return out + "\"";
}

std::string Coord(double v) {
    char buf[32];
    // Six decimals, about a tenth of a metre in latitude.
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

bool HasAltitude(const FileTelemetry& t) {
    // Only the two KX520 models get an elevation element in GPX.
    return t.model && (*t.model == kModelKX520MOV || *t.model == kModelKX520AVI);
}

// A speed in km/h to a tenth: computed speeds have more digits than they mean.
std::string SpeedText(double kmh) {
    // 47.26 becomes 47.3, and JsonNumber then writes it in its shortest form.
    return JsonNumber(std::round(kmh * 10) / 10);
}

std::string TrackName(const FileTelemetry& t) {
    // The track is named after the file name without its folder.
    return std::filesystem::path(t.file).filename().string();
}

} // namespace

std::string JsonString(std::string_view s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        const size_t len = Utf8Length(s, i);
        if (len == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        const auto c = static_cast<unsigned char>(s[i]);
        if (len > 1) {
            out.append(s.substr(i, len));
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
        i += len;
    }
    return out + "\"";
}

std::string JsonNumber(double v) {
    // NaN and infinities become 0, since JSON has no form for them.
    if (!std::isfinite(v)) {
        return "0";
    }
    if (v == 0) {
        return "0"; // also for -0
    }
    char buf[64];
    // to_chars without a precision gives the shortest text that reads back as the same double.
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc{} ? std::string(buf, ptr) : std::string("0");
}

void WriteJsonLine(std::ostream& out, const FileTelemetry& t) {
    out << "{\"file\":" << JsonString(t.file)
        << ",\"model\":" << (t.model ? JsonString(*t.model) : std::string("null")) << ",\"gps\":[";
    // speeds is indexed with the record index, so SpeedsOf is relied on to return one entry per
    // record.
    const std::vector<SecondSpeed> speeds = SpeedsOf(t.entry.arrGPSDATA);
    for (size_t i = 0; i < t.entry.arrGPSDATA.size(); ++i) {
        const auto& g = t.entry.arrGPSDATA[i];
        out << (i ? "," : "");
        // Only a zero sUTC becomes null; the today-at-midnight no-date value is still written as
        // text.
        const std::string utc = g.sUTC == 0 ? std::string() : DateTimeToText(g.sUTC);
        out << "{\"lat\":" << JsonNumber(g.dwLat) << ",\"lon\":" << JsonNumber(g.dwLon)
            << ",\"altitude\":" << JsonNumber(g.lAltitude) << ",\"speed\":" << g.usSpeed
            << ",\"speed_kmh\":" << SpeedText(speeds[i].kmh)
            << ",\"speed_computed\":" << (speeds[i].computed ? "true" : "false")
            << ",\"utc\":" << (utc.empty() ? std::string("null") : JsonString(utc))
            << ",\"direction\":" << int{g.byDirection} << ",\"valid\":" << int{g.byValid}
            << ",\"version\":" << int{g.byVersion} << ",\"reserved\":" << int{g.byReserved}
            << ",\"hour\":" << g.wHour << ",\"minute\":" << g.wMinute << ",\"second\":" << g.wSecond
            << ",\"year\":" << g.wYear << ",\"month\":" << g.wMonth << ",\"day\":" << g.wDay << "}";
    }
    // Writes each sensor sample as an [x,y,z] array.
    auto triples = [&out](const std::vector<TGSensorData>& v) {
        out << "[";
        for (size_t i = 0; i < v.size(); ++i) {
            out << (i ? "," : "") << "[" << v[i].x << "," << v[i].y << "," << v[i].z << "]";
        }
        out << "]";
    };
    out << "],\"gsensor\":";
    triples(t.entry.arrGSENDATA);
    out << ",\"graph\":";
    triples(t.entry.arrGSENGraph);
    // One object per recording, ended by a newline, so a file of them reads as JSON Lines.
    out << ",\"error\":" << (t.error.empty() ? std::string("null") : JsonString(t.error)) << "}\n";
}

// CRLF row endings, and the column names follow the order in which each row is written.
void WriteCsvHeader(std::ostream& out) {
    out << "file,second,lat,lon,altitude,speed,utc,direction,valid,version,reserved,"
           "hour,minute,sec,year,month,day,speed_kmh,speed_computed\r\n";
}

void WriteCsvRows(std::ostream& out, const FileTelemetry& t, SecondRange seconds) {
    const std::string file = CsvField(t.file);
    const auto [begin, end] = Clamp(seconds, t.entry.arrGPSDATA.size());
    // Over the whole recording: a second at the range's edge has its
    // neighbours outside it.
    const std::vector<SecondSpeed> speeds =
        begin < end ? SpeedsOf(t.entry.arrGPSDATA) : std::vector<SecondSpeed>{};
    for (size_t i = begin; i < end; ++i) {
        const auto& g = t.entry.arrGPSDATA[i];
        // The second column is the record index within the recording, not within the stretch.
        out << file << "," << i << "," << Coord(g.dwLat) << "," << Coord(g.dwLon) << ","
            << JsonNumber(g.lAltitude) << "," << g.usSpeed << ","
            << (g.sUTC == 0 ? std::string() : DateTimeToText(g.sUTC)) << "," << int{g.byDirection}
            << "," << int{g.byValid} << "," << int{g.byVersion} << "," << int{g.byReserved} << ","
            << g.wHour << "," << g.wMinute << "," << g.wSecond << "," << g.wYear << "," << g.wMonth
            << "," << g.wDay << "," << SpeedText(speeds[i].kmh) << ","
            << (speeds[i].computed ? 1 : 0) << "\r\n";
    }
}

bool IsMappable(const TGPSDATA& g) {
    // Exactly 0,0 counts as no fix, as do values that are not finite or lie outside the latitude
    // and longitude ranges.
    if (g.dwLat == 0 && g.dwLon == 0) {
        return false;
    }
    return std::isfinite(g.dwLat) && std::isfinite(g.dwLon) && g.dwLat >= -90 && g.dwLat <= 90 &&
           g.dwLon >= -180 && g.dwLon <= 180;
}

void WriteGpxHeader(std::ostream& out) {
    // Declares the tavolix namespace for the speed element each track point carries.
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<gpx version=\"1.1\" creator=\"tavolix-cli\" "
           "xmlns=\"http://www.topografix.com/GPX/1/1\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:tavolix=\"urn:tavolix:gpx:1\" "
           "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 "
           "http://www.topografix.com/GPX/1/1/gpx.xsd\">\n";
}

void WriteGpxTrack(std::ostream& out, const FileTelemetry& t, SecondRange seconds) {
    out << "  <trk>\n    <name>" << XmlText(TrackName(t)) << "</name>\n";
    if (t.model) {
        out << "    <desc>" << XmlText(*t.model) << "</desc>\n";
    }
    out << "    <trkseg>\n";
    const bool altitude = HasAltitude(t);
    const auto [begin, end] = Clamp(seconds, t.entry.arrGPSDATA.size());
    const std::vector<SecondSpeed> speeds =
        begin < end ? SpeedsOf(t.entry.arrGPSDATA) : std::vector<SecondSpeed>{};
    for (size_t i = begin; i < end; ++i) {
        const auto& g = t.entry.arrGPSDATA[i];
        // Unmappable fixes are left out of the segment; the points that remain keep their own
        // speeds from the whole-recording list.
        if (!IsMappable(g)) {
            continue;
        }
        out << "      <trkpt lat=\"" << Coord(g.dwLat) << "\" lon=\"" << Coord(g.dwLon) << "\">";
        if (altitude) {
            out << "<ele>" << JsonNumber(g.lAltitude) << "</ele>";
        }
        // A fix with no usable date gets no time element.
        if (auto time = IsoTime(g)) {
            out << "<time>" << *time << "</time>";
        }
        // GPX 1.1 has no speed of its own: ours, in km/h, goes to the extensions.
        out << "<extensions><tavolix:speed" << (speeds[i].computed ? " computed=\"true\"" : "")
            << ">" << SpeedText(speeds[i].kmh) << "</tavolix:speed></extensions>";
        out << "</trkpt>\n";
    }
    out << "    </trkseg>\n  </trk>\n";
}

void WriteGpxFooter(std::ostream& out) {
    out << "</gpx>\n";
}

void WriteKmlHeader(std::ostream& out) {
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n"
           "  <name>tavolix telemetry</name>\n";
}

void WriteKmlPlacemark(std::ostream& out, const FileTelemetry& t, SecondRange seconds) {
    // Points and their speeds are gathered first, because the speed lists are written before the
    // geometry and the point count picks Point or LineString.
    std::vector<const TGPSDATA*> points;
    std::vector<SecondSpeed> pointSpeeds;
    const auto [begin, end] = Clamp(seconds, t.entry.arrGPSDATA.size());
    const std::vector<SecondSpeed> speeds =
        begin < end ? SpeedsOf(t.entry.arrGPSDATA) : std::vector<SecondSpeed>{};
    for (size_t i = begin; i < end; ++i) {
        const auto& g = t.entry.arrGPSDATA[i];
        if (IsMappable(g)) {
            points.push_back(&g);
            pointSpeeds.push_back(speeds[i]);
        }
    }
    out << "  <Placemark>\n    <name>" << XmlText(TrackName(t)) << "</name>\n";
    if (!points.empty()) {
        // A line's points carry no data: the speeds (km/h) and whether each
        // was computed from the positions, one per coordinate, in order.
        out << "    <ExtendedData>\n      <Data name=\"speed_kmh\"><value>";
        for (size_t i = 0; i < pointSpeeds.size(); ++i) {
            out << (i ? " " : "") << SpeedText(pointSpeeds[i].kmh);
        }
        out << "</value></Data>\n      <Data name=\"speed_computed\"><value>";
        for (size_t i = 0; i < pointSpeeds.size(); ++i) {
            out << (i ? " " : "") << (pointSpeeds[i].computed ? 1 : 0);
        }
        out << "</value></Data>\n    </ExtendedData>\n";
    }
    if (points.size() == 1) {
        // A line needs two points; a single fix is shown as a point.
        out << "    <Point><coordinates>" << Coord(points[0]->dwLon) << ","
            << Coord(points[0]->dwLat) << "</coordinates></Point>\n";
    } else if (points.size() > 1) {
        // KML puts longitude before latitude, with pairs separated by spaces; tessellate lets the
        // line follow the ground.
        out << "    <LineString>\n      <tessellate>1</tessellate>\n      <coordinates>";
        for (size_t i = 0; i < points.size(); ++i) {
            out << (i ? " " : "") << Coord(points[i]->dwLon) << "," << Coord(points[i]->dwLat);
        }
        out << "</coordinates>\n    </LineString>\n";
    }
    // A placemark with no mappable point is still written, with its name only.
    out << "  </Placemark>\n";
}

void WriteKmlFooter(std::ostream& out) {
    // Closes the Document and kml elements opened by WriteKmlHeader.
    out << "</Document>\n</kml>\n";
}

} // namespace tavolix::route
