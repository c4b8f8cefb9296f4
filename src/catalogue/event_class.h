#pragma once
// The event class of a recording (normal, emergency, manual, parking), told by
// its file name and the folder it lies in.
#include "telemetry/trip_events.h"

#include <string_view>

namespace tavolix {

inline constexpr int kEventNormalKey = 128;
inline constexpr int kEventEmergencyKey = 130;
inline constexpr int kEventManualKey = 152;
inline constexpr int kEventParkingKey = 161;

// The folder of emergency recordings, as it appears inside a path.
inline constexpr std::string_view kEmergencyFolder = "/RO/";

// The text key of the event class of `name` lying below `folder` (a folder
// with trailing separator, or the file's full path). Tests are
// case-sensitive; a later rule that holds wins over an earlier one.
int EventClassKey(std::string_view name, std::string_view folder);

// The class a trip's events see in a recording of that key: emergency
// recordings are kept after an impact; keys of no event class are normal.
RecordingClass RecordingClassOfKey(int eventClassKey);

} // namespace tavolix
