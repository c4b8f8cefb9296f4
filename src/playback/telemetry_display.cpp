/*
 * Turns a picture time into what the window shows: the time text, the speed in the chosen unit
 * and, when the fix passes the checks, a position. ShowTelemetryAt runs the chain: sample index
 * from whole seconds, range and extension checks, speed, gap filling, then PositionShowable. The
 * format helpers give fixed-width text with a chosen decimal separator.
 */
#include "playback/telemetry_display.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace tavolix {

std::optional<int> ShownSpeed(std::int32_t usSpeed, int speedUnit) {
    if (usSpeed >= 300) {
        return 0;
    }
    // nearbyint rounds half to even in the default rounding mode.
    switch (speedUnit) {
    case 0:
        return usSpeed;
    case 1:
        // E.g. 100 km/h shows 62 mi/h (62.14) and, in unit 2, 54 knots (54.00).
        return static_cast<int>(std::nearbyint(usSpeed * 0.621371));
    case 2:
        return static_cast<int>(std::nearbyint(usSpeed * 0.539957));
    default:
        return std::nullopt;
    }
}

namespace {
// Decimal digits zero-padded to `width`, with "-" in front of negative values.
std::string Padded(std::int64_t v, int width) {
    char buf[32];
    if (v < 0) {
        std::snprintf(buf, sizeof buf, "-%0*llu", width,
                      static_cast<unsigned long long>(-(v + 1)) + 1);
    } else {
        std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(v));
    }
    return buf;
}

// A picture time before the start (a seek's rounding, an edit list) shows
// as the start.
std::int64_t ShownTime(std::int64_t apts) {
    return apts < 0 ? 0 : apts;
}
} // namespace

std::string SpeedLedText(int value) {
    return Padded(value, 3);
}

std::int64_t TelemetrySampleIndex(std::int64_t apts) {
    return ShownTime(apts) / 1'000'000;
}

std::string TelemetryTimeText(std::int64_t apts) {
    // This is checked before ShownTime, which would otherwise turn the no-time value into the
    // start.
    if (apts == kNoTimeUs) {
        return "N/A";
    }
    const std::int64_t t = ShownTime(apts);
    const std::int64_t s = t / 1'000'000;
    const std::int64_t r = t % 1'000'000;
    // Hours do not wrap at 24 and milliseconds are truncated: 3,723,456,789 µs reads
    // "01:02:03.456".
    return Padded(s / 3600, 2) + ":" + Padded((s / 60) % 60, 2) + ":" + Padded(s % 60, 2) + "." +
           Padded(r * 1000 / 1'000'000, 3);
}

bool HasTelemetryExtension(const std::string& path) {
    if (path.size() < 4) {
        return false;
    }
    std::string ext = path.substr(path.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    return ext == ".MOV" || ext == ".AVI" || ext == ".MP4";
}

bool PositionShowable(double lat, double lon, double defaultLat, double defaultLon) {
    // Each coordinate is compared to its own default, so matching either one hides the position;
    // longitudes from -50 through 50 inclusive are hidden.
    return lat != 0 && lon != 0 && lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180 &&
           lat != defaultLat && lon != defaultLon && (lon < -50 || lon > 50);
}

void FillGapFromPrevious(std::vector<TGPSDATA>& gps, std::size_t s) {
    if (s == 0 || s >= gps.size()) {
        return;
    }
    if (gps[s].dwLat == 0) {
        gps[s].dwLat = gps[s - 1].dwLat;
    }
    if (gps[s].dwLon == 0) {
        gps[s].dwLon = gps[s - 1].dwLon;
    }
}

TelemetryView ShowTelemetryAt(std::int64_t apts, std::vector<TGPSDATA>* gps,
                              const std::string& frontFile, int speedUnit, double defaultLat,
                              double defaultLon) {
    TelemetryView view;
    view.timeText = TelemetryTimeText(apts);
    if (apts == kNoTimeUs) {
        return view;
    }
    const std::int64_t s = TelemetrySampleIndex(apts);
    // The time text is kept even when there is no sample to show.
    if (!gps || s < 0 || s >= static_cast<std::int64_t>(gps->size()) ||
        !HasTelemetryExtension(frontFile)) {
        return view;
    }
    view.sample = s;
    TGPSDATA& sample = (*gps)[static_cast<std::size_t>(s)];
    view.speed = ShownSpeed(sample.usSpeed, speedUnit);
    // Filling writes into the caller's vector, and sample refers to that element, so the check
    // below sees the filled coordinates; the speed was read before the fill.
    FillGapFromPrevious(*gps, static_cast<std::size_t>(s));
    if (PositionShowable(sample.dwLat, sample.dwLon, defaultLat, defaultLon)) {
        view.showPosition = true;
        view.lat = sample.dwLat;
        view.lon = sample.dwLon;
    }
    return view;
}

std::string FormatG(double value, char decimalSeparator) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", value);
    std::string s = buf;
    // E.g. -0.0004 formats as "-0.000".
    if (s == "-0.000") {
        s = "0.000"; // a value that rounds to zero shows without a sign
    }
    std::replace(s.begin(), s.end(), '.', decimalSeparator);
    return s;
}

std::string FormatCoordinate(double value, char decimalSeparator) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", value);
    std::string s = buf;
    std::replace(s.begin(), s.end(), '.', decimalSeparator);
    return s;
}

} // namespace tavolix
