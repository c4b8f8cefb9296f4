/*
 * Decides a recording's event key from its name prefixes and from whether the folder path holds
 * the emergency folder, and maps a key to the class that trip events use.
 */
#include "catalogue/event_class.h"

namespace tavolix {

int EventClassKey(std::string_view name, std::string_view folder) {
    const bool inEmergencyFolder = folder.find(kEmergencyFolder) != std::string_view::npos;
    int key = 0;
    // Outside the emergency folder the first rule sets normal, and inside it the second sets
    // emergency, so key is never left 0. Example: "MANU1.mp4" under "/RO/" ends as manual.
    if (name.starts_with("FILE") || !inEmergencyFolder) {
        key = kEventNormalKey;
    }
    if (name.starts_with("EMER") || inEmergencyFolder || name.starts_with("SOS")) {
        key = kEventEmergencyKey;
    }
    if (name.starts_with("MANU")) {
        key = kEventManualKey;
    }
    if (name.starts_with("PARK")) {
        key = kEventParkingKey;
    }
    return key;
}

RecordingClass RecordingClassOfKey(int eventClassKey) {
    switch (eventClassKey) {
    case kEventEmergencyKey:
        return RecordingClass::Impact;
    case kEventManualKey:
        return RecordingClass::Manual;
    case kEventParkingKey:
        return RecordingClass::Parking;
    default:
        return RecordingClass::Normal;
    }
}

} // namespace tavolix
