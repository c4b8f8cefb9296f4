#pragma once
// GPS records and G-sensor samples of made-up drives, as the readers leave
// them in an entry, for the tests of trips, events and speeds.
#include "telemetry/date_time.h"
#include "telemetry/records.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <vector>

namespace tavolix::test {

// Seconds since 1970 of a date and time on the recorder's clock.
inline int64_t At(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return static_cast<int64_t>(timegm(&tm));
}

enum class ClockField {
    DateFields, // wYear … wSecond, two-digit year (freeGPS, sidecar)
    Days,       // sUTC (the KX520 family)
    None        // no date stored
};

struct FixRun {
    int64_t start = 0; // clock of the first record
    int seconds = 60;
    double lat = 37.5, lon = 127.0;
    double northMetresPerSecond = 10; // 36 km/h
    int storedKmh = 36;
    ClockField clock = ClockField::DateFields;
    bool positions = true; // false: the receiver found no fix (zeros)
};

// One record per second moving north.
inline std::vector<TGPSDATA> Fixes(const FixRun& run) {
    std::vector<TGPSDATA> out;
    for (int i = 0; i < run.seconds; ++i) {
        TGPSDATA g;
        if (run.positions) {
            g.dwLat = run.lat + i * run.northMetresPerSecond / 111195.0802335329;
            g.dwLon = run.lon;
        }
        g.usSpeed = run.storedKmh;
        const std::time_t t = static_cast<std::time_t>(run.start + i);
        std::tm tm{};
        gmtime_r(&t, &tm);
        if (run.clock == ClockField::DateFields) {
            g.wYear = tm.tm_year + 1900 - 2000;
            g.wMonth = tm.tm_mon + 1;
            g.wDay = tm.tm_mday;
            g.wHour = tm.tm_hour;
            g.wMinute = tm.tm_min;
            g.wSecond = tm.tm_sec;
        } else if (run.clock == ClockField::Days) {
            g.sUTC = *EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                     tm.tm_min, tm.tm_sec);
        }
        out.push_back(g);
    }
    return out;
}

// Quiet samples of a recording: gravity on z, a little noise, at `rate` a
// second in `countsPerG`.
inline std::vector<TGSensorData> QuietSamples(double seconds, double rate, double countsPerG) {
    std::vector<TGSensorData> out;
    const int n = static_cast<int>(std::lround(seconds * rate));
    for (int i = 0; i < n; ++i) {
        const double wobble = 0.04 * std::sin(i * 1.7);
        TGSensorData s;
        s.x = static_cast<int32_t>(std::lround(wobble * countsPerG));
        s.y = static_cast<int32_t>(std::lround(-wobble * countsPerG));
        s.z = static_cast<int32_t>(std::lround((1.0 + wobble / 2) * countsPerG));
        out.push_back(s);
    }
    return out;
}

// Adds g on one axis (0 x, 1 y, 2 z) to the samples of [from, to) seconds.
inline void Push(std::vector<TGSensorData>& samples, double rate, double countsPerG, int axis,
                 double from, double to, double g) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        if (t >= from && t < to) {
            int32_t& v = axis == 0 ? samples[i].x : axis == 1 ? samples[i].y : samples[i].z;
            v += static_cast<int32_t>(std::lround(g * countsPerG));
        }
    }
}

} // namespace tavolix::test
