/*
 * Reads the startup settings and the event thresholds from the ini file. Floating values are
 * parsed with the decimal separator the caller passes.
 */
#include "settings/app_config.h"

#include <algorithm>

namespace tavolix {

std::filesystem::path ConfigFilePath(const std::string& exePath) {
    // The two strings are joined directly, so exePath must end in a separator: "/opt/app/" gives
    // "/opt/app/env/conf.ini".
    return std::filesystem::path(exePath + "env/conf.ini");
}

StartupSettings LoadStartupSettings(TIniFile& ini, char decimalSeparator) {
    StartupSettings s;
    if (ini.FileExists()) {
        s.speedUnit =
            ini.ReadInteger(conf::kSpeedSection, conf::kSpeedKey, conf::kDefaultSpeedUnit);
        s.lang = ini.ReadString(conf::kLangSection, conf::kLangKey, conf::kDefaultLang);
    } else {
        // Writing the defaults here means the next start finds the file and reads them back.
        ini.WriteInteger(conf::kSpeedSection, conf::kSpeedKey, conf::kDefaultSpeedUnit);
        ini.WriteString(conf::kLangSection, conf::kLangKey, conf::kDefaultLang);
        s.speedUnit = conf::kDefaultSpeedUnit;
        s.lang = conf::kDefaultLang;
    }
    // The volume and the default coordinates are read whether or not the file existed. Absent keys
    // give 64 and 0.0.
    s.volume = ini.ReadInteger(conf::kUserSection, conf::kVolumeKey, conf::kDefaultVolume);
    s.defaultLat = ini.ReadFloat(conf::kLatLonSection, conf::kLatKey, 0.0, decimalSeparator);
    s.defaultLon = ini.ReadFloat(conf::kLatLonSection, conf::kLonKey, 0.0, decimalSeparator);
    return s;
}

int ClampVolume(int volume) {
    // For example, 200 becomes 128 and -5 becomes 0.
    return std::clamp(volume, conf::kMinVolume, conf::kMaxVolume);
}

EventThresholdSettings LoadEventThresholds(const TIniFile& ini, char decimalSeparator) {
    EventThresholdSettings s;
    auto read = [&](const char* key, std::optional<double>& value) {
        // A missing key reads as 0, which the check below rejects, so the threshold stays empty.
        // Likewise 16.5 is dropped while 16 is kept.
        const double v = ini.ReadFloat(conf::kEventSection, key, 0, decimalSeparator);
        // No sensor measures beyond 16 g; 0 would make every moment an event.
        if (v > 0 && v <= 16) {
            value = v;
        }
    };
    read(conf::kBrakeKey, s.brakeG);
    read(conf::kAccelKey, s.accelG);
    read(conf::kTurnKey, s.turnG);
    read(conf::kImpactKey, s.impactG);
    return s;
}

} // namespace tavolix
