/*
 * Keeps the export dialog's choices in the settings file's EXPORT section as text: "1" or "0" for
 * the five flags, and a keyword for edge, size and format. Values gives the spelling that is
 * written, and ReadExportChoices accepts only those same spellings. Any other text leaves the
 * struct's default. StoreExportChoices compares each key with what is stored and writes only the
 * keys that differ.
 */
#include "app/export/export_choices.h"

#include <string>
#include <utility>
#include <vector>

namespace tavolix {

namespace {

constexpr const char* kSection = "EXPORT";

// Each choice as the file spells it.
std::vector<std::pair<const char*, std::string>> Values(const ExportChoices& c) {
    const auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
    // GPX is the fallback, so any format other than Kml or Csv is spelled "GPX".
    std::string format = "GPX";
    if (c.format == exporting::RouteFormat::Kml) {
        format = "KML";
    } else if (c.format == exporting::RouteFormat::Csv) {
        format = "CSV";
    }
    return {
        {"OVERLAY", flag(c.overlay)},
        {"DATETIME", flag(c.dateTime)},
        {"SPEED", flag(c.speed)},
        {"POSITION", flag(c.position)},
        {"GVALUES", flag(c.gValues)},
        {"EDGE", c.edge == exporting::OverlayEdge::Top ? "TOP" : "BOTTOM"},
        {"SIZE", c.size == exporting::ClipSize::Hd720 ? "720P" : "RECORDED"},
        {"FORMAT", format},
    };
}

void ReadFlag(const TIniFile& ini, const char* key, bool& value) {
    const std::string text = ini.ReadString(kSection, key, "");
    // Any other text leaves the default as it is, including the empty default for a missing key;
    // for example "true" keeps overlay at true.
    if (text == "1" || text == "0") {
        value = text == "1";
    }
}

} // namespace

ExportChoices ReadExportChoices(const TIniFile& ini) {
    ExportChoices c;
    // Without a file no key is read at all, and every field keeps its initializer.
    if (!ini.FileExists()) {
        return c;
    }
    ReadFlag(ini, "OVERLAY", c.overlay);
    ReadFlag(ini, "DATETIME", c.dateTime);
    ReadFlag(ini, "SPEED", c.speed);
    ReadFlag(ini, "POSITION", c.position);
    ReadFlag(ini, "GVALUES", c.gValues);
    const std::string edge = ini.ReadString(kSection, "EDGE", "");
    if (edge == "TOP" || edge == "BOTTOM") {
        // The earlier check makes the else branch mean exactly "BOTTOM", not any unknown word.
        c.edge = edge == "TOP" ? exporting::OverlayEdge::Top : exporting::OverlayEdge::Bottom;
    }
    const std::string size = ini.ReadString(kSection, "SIZE", "");
    if (size == "720P" || size == "RECORDED") {
        c.size = size == "720P" ? exporting::ClipSize::Hd720 : exporting::ClipSize::AsRecorded;
    }
    const std::string format = ini.ReadString(kSection, "FORMAT", "");
    if (format == "GPX" || format == "KML" || format == "CSV") {
        // Only the three known words reach here, so the last arm is reached only by "GPX".
        c.format = format == "KML"   ? exporting::RouteFormat::Kml
                   : format == "CSV" ? exporting::RouteFormat::Csv
                                     : exporting::RouteFormat::Gpx;
    }
    return c;
}

void StoreExportChoices(TIniFile& ini, const ExportChoices& choices) {
    for (const auto& [key, value] : Values(choices)) {
        // Reading first means an unchanged choice causes no write; ticking only SPEED writes just
        // that key.
        if (ini.ReadValue(kSection, key) != value) {
            ini.WriteString(kSection, key, value);
        }
    }
}

} // namespace tavolix
