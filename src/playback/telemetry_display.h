#pragma once
// What the window shows of a recording's telemetry at the time of the
// picture on screen: the time text, the speed in the chosen unit and the
// position, with the rules that decide when a fix is good enough to show.
// The recorders store one fix per second: second s of the recording, the
// pictures from s to just before s + 1, shows fix s, so the numbers beside
// the picture are those the camera burned into it.
#include "telemetry/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavolix {

inline constexpr std::int64_t kNoTimeUs = INT64_MIN;
// A file counts as played to its end this long before its duration.
inline constexpr std::int64_t kEndMarginUs = 500'000;

// The value shown for a stored speed (km/h) in unit 0 km/h, 1 mi/h, 2 knots;
// 300 or more shows 0 in every unit; nullopt (keep the display) for another
// unit below 300. Rounds half to even.
std::optional<int> ShownSpeed(std::int32_t usSpeed, int speedUnit);

// The LED text of a speed: at least three digits, "-" before a negative value.
std::string SpeedLedText(int value);

// The window's one time text: "hh:mm:ss.zzz" of a picture time (a time
// before the start reads as the start), or "N/A" for the no-time value.
std::string TelemetryTimeText(std::int64_t apts);

// The GPS sample shown with a picture time: its whole second (0 before the
// start; may be past the end, the caller checks).
std::int64_t TelemetrySampleIndex(std::int64_t apts);

// True for the extensions whose telemetry is shown (".MOV", ".AVI", ".MP4",
// any case).
bool HasTelemetryExtension(const std::string& path);

// A position worth showing: not zero, in range, not the configured default
// position, and outside the longitudes -50 … 50.
bool PositionShowable(double lat, double lon, double defaultLat, double defaultLon);

// Replaces a missing (exactly 0) latitude or longitude of sample s by the one
// of sample s - 1, each on its own; s > 0 and in range.
void FillGapFromPrevious(std::vector<TGPSDATA>& gps, std::size_t s);

struct TelemetryView {
    std::string timeText;
    std::optional<int> speed; // new value of the speed display
    bool showPosition = false;
    std::int64_t sample = -1;
    double lat = 0, lon = 0;
};

// The display of a picture time: time text, speed and position of its
// sample. gps may be null (the file has no entry); gap filling
// changes it.
TelemetryView ShowTelemetryAt(std::int64_t apts, std::vector<TGPSDATA>* gps,
                              const std::string& frontFile, int speedUnit, double defaultLat,
                              double defaultLon);

// "0.000" with the given decimal separator.
std::string FormatG(double value, char decimalSeparator);

// Position fields: six decimals, "-" for negative values.
std::string FormatCoordinate(double value, char decimalSeparator);

} // namespace tavolix
