#pragma once
// The settings kept in env/conf.ini: keys, defaults, and the reading done
// when the main window first shows.
#include "settings/ini_file.h"

#include <optional>
#include <string>

namespace tavolix {

namespace conf {
inline constexpr const char* kSpeedSection = "CONF";
inline constexpr const char* kSpeedKey = "SPEED";
inline constexpr const char* kLangSection = "LANG";
inline constexpr const char* kLangKey = "DEFAULT";
inline constexpr const char* kUserSection = "USER";
inline constexpr const char* kVolumeKey = "VOLUME";
inline constexpr const char* kLatLonSection = "DEF_LATLON";
inline constexpr const char* kLatKey = "LAT";
inline constexpr const char* kLonKey = "LON";
inline constexpr const char* kDriveSection = "SDDRIVE";
inline constexpr const char* kDriveKey = "DEFAULT";
inline constexpr const char* kImageSection = "IMGSAVE";
inline constexpr const char* kImageDirKey = "DIR";
// The folder a copy of a recording was last saved to.
inline constexpr const char* kSaveSection = "FILESAVE";
inline constexpr const char* kSaveDirKey = "DIR";

inline constexpr int kDefaultSpeedUnit = 0;
inline constexpr const char* kDefaultLang = "JAP";
inline constexpr int kDefaultVolume = 64;
inline constexpr int kMinVolume = 0;
inline constexpr int kMaxVolume = 128;
// A drive root as this platform writes one.
inline constexpr const char* kDefaultDrive = "/";
inline constexpr const char* kDefaultImageDir = "/";
// The G-sensor values, in g, from which a moment is an event on the map.
inline constexpr const char* kEventSection = "EVENTS";
inline constexpr const char* kBrakeKey = "BRAKE_G";
inline constexpr const char* kAccelKey = "ACCEL_G";
inline constexpr const char* kTurnKey = "TURN_G";
inline constexpr const char* kImpactKey = "IMPACT_G";
} // namespace conf

// The configuration file's place below the program folder.
std::filesystem::path ConfigFilePath(const std::string& exePath);

struct StartupSettings {
    int speedUnit = conf::kDefaultSpeedUnit;
    std::string lang = conf::kDefaultLang;
    int volume = conf::kDefaultVolume; // as stored; the slider limits it
    double defaultLat = 0;
    double defaultLon = 0;
};

// Reads the settings of the first show. When the file is missing, the unit
// and language defaults are written first (IniWriteError when that fails).
StartupSettings LoadStartupSettings(TIniFile& ini, char decimalSeparator);

// The volume slider's range applied to a stored value.
int ClampVolume(int volume);

// The event thresholds the file sets, in g whatever unit a recorder stores:
// numbers above 0 and up to 16 g. Missing or other values are none; the
// events' own defaults hold for them.
struct EventThresholdSettings {
    std::optional<double> brakeG, accelG, turnG, impactG;
};
EventThresholdSettings LoadEventThresholds(const TIniFile& ini, char decimalSeparator);

} // namespace tavolix
