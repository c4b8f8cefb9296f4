#pragma once
// A three-minute trip of three recordings for the map's tests: speeds
// through every colour band in the first, none stored in the second (the
// speeds come from the positions), a hard braking in the first and an impact
// recording last.
#include "../telemetry/drive_records.h"
#include "telemetry/trip.h"

#include <cmath>
#include <string>
#include <vector>

namespace tavolix::test {

inline const int64_t kSampleTripStart = At(2023, 4, 1, 12, 0, 0);

// A recording of `seconds` fixes heading north-east from (lat, lon), at the
// stored speed of each second (0: none stored; the car still moves at
// 36 km/h then).
inline std::vector<TGPSDATA> SampleFixes(int64_t start, double& lat, double& lon,
                                         const std::vector<int>& kmh) {
    std::vector<TGPSDATA> out;
    for (std::size_t i = 0; i < kmh.size(); ++i) {
        FixRun one;
        one.start = start + static_cast<int64_t>(i);
        one.seconds = 1;
        one.lat = lat;
        one.lon = lon;
        one.storedKmh = kmh[i];
        out.push_back(Fixes(one)[0]);
        const double metres = (kmh[i] > 0 ? kmh[i] : 36) / 3.6;
        lat += metres * 0.7071 / 111195.08;
        lon += metres * 0.7071 / (111195.08 * std::cos(lat * 3.14159265358979 / 180));
    }
    return out;
}

struct SampleTrip {
    TripBook book;
    Trip trip;
};

inline SampleTrip MakeSampleTrip(double lat = 37.55, double lon = 126.97) {
    std::vector<TripRecording> rows(3);
    for (int i = 0; i < 3; ++i) {
        rows[static_cast<std::size_t>(i)].path = "/card/" + std::to_string(i) + ".MOV";
        rows[static_cast<std::size_t>(i)].name = std::to_string(i) + ".MOV";
        rows[static_cast<std::size_t>(i)].model = "KX310P";
        rows[static_cast<std::size_t>(i)].fileTime = kSampleTripStart + 60 * i;
    }
    rows[2].recordingClass = RecordingClass::Impact;
    // Names are bytes: quotes, and one that is not UTF-8.
    rows[2].name = "2 \"</script>\" \xff.MOV";
    SampleTrip s;
    s.book.Reset(rows);

    std::vector<int> first, second(60, 0), third(60, 50);
    for (int i = 0; i < 60; ++i) {
        first.push_back(10 + 20 * (i / 8)); // 10, 30, 50, … 150 km/h: every band
    }
    auto braking = QuietSamples(60, 5, 1000);
    Push(braking, 5, 1000, 1, 40, 41.4, -0.7);
    auto impact = QuietSamples(60, 5, 1000);
    Push(impact, 5, 1000, 1, 30, 30.2, -2.5);
    const std::vector<TGSensorData> quiet = QuietSamples(60, 5, 1000);

    s.book.SetTelemetry(0, SampleFixes(kSampleTripStart, lat, lon, first), braking);
    s.book.SetTelemetry(1, SampleFixes(kSampleTripStart + 60, lat, lon, second), quiet);
    s.book.SetTelemetry(2, SampleFixes(kSampleTripStart + 120, lat, lon, third), impact);
    s.trip = s.book.BuildTrip(0);
    return s;
}

} // namespace tavolix::test
