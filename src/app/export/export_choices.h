#pragma once
// What the export dialogs offer as the user left them: the fields written
// into a clip's picture, their edge and the clip's size, and the route's
// format. Kept in the settings file, section [EXPORT], each key written the
// moment its choice changes.
#include "export/clip_export.h"
#include "export/route_export.h"
#include "settings/ini_file.h"

namespace tavolix {

struct ExportChoices {
    bool overlay = true;
    bool dateTime = true;
    bool speed = true;
    bool position = true;
    bool gValues = false;
    exporting::OverlayEdge edge = exporting::OverlayEdge::Bottom;
    exporting::ClipSize size = exporting::ClipSize::AsRecorded;
    exporting::RouteFormat format = exporting::RouteFormat::Gpx;

    bool operator==(const ExportChoices&) const = default;
};

// The choices stored; a missing or unknown value keeps its default.
ExportChoices ReadExportChoices(const TIniFile& ini);
// Writes the choices that differ from the stored ones (a change of one
// choice writes one key). Throws IniWriteError.
void StoreExportChoices(TIniFile& ini, const ExportChoices& choices);

} // namespace tavolix
