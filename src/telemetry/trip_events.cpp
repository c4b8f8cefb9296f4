/*
 * Turns a recording's G-sensor samples into timed events (impacts, hard braking, hard acceleration
 * and sharp turns) and adds a marker for impact, manual and parking recordings. Samples are scaled
 * to g by the model's unit, centred on each axis's median, and scanned for runs over a threshold.
 * Close events of one kind are merged, and manoeuvres near an impact are dropped. RecordingEvents
 * adds the class marker and returns everything sorted by time.
 */
#include "telemetry/trip_events.h"

#include "telemetry/models.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace tavolix {

namespace {

// Manoeuvres shorter than this are the road's bumps.
constexpr double kManoeuvreSeconds = 0.3;
// Dips below the threshold this short do not end a manoeuvre.
constexpr double kDipSeconds = 0.5;
// What happens this close to an impact is the impact.
constexpr double kImpactShadowSeconds = 2.0;
// Two events of one kind closer than this are one.
constexpr double kSameEventSeconds = 5.0;

struct Axes {
    std::vector<double> x, y, z; // g, from each axis's median
};

// Takes a copy so nth_element may reorder it; for an even count it picks the upper middle value
// (the third of four), and it must not be empty, which its callers ensure.
double Median(std::vector<double> v) {
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

Axes ToG(std::span<const TGSensorData> samples, double countsPerG) {
    Axes a;
    a.x.reserve(samples.size());
    a.y.reserve(samples.size());
    a.z.reserve(samples.size());
    for (const auto& s : samples) {
        a.x.push_back(s.x / countsPerG);
        a.y.push_back(s.y / countsPerG);
        a.z.push_back(s.z / countsPerG);
    }
    // Subtracting the median removes each axis's steady offset, so an axis that reads 1 g
    // throughout becomes 0.
    for (auto* axis : {&a.x, &a.y, &a.z}) {
        const double m = Median(*axis);
        for (double& v : *axis) {
            v -= m;
        }
    }
    return a;
}

double Magnitude(const Axes& a, std::size_t i) {
    return std::sqrt(a.x[i] * a.x[i] + a.y[i] * a.y[i] + a.z[i] * a.z[i]);
}

// The runs of samples whose value reaches the threshold, dips up to
// `dipSamples` long included; each run of at least `minSamples` samples over
// the threshold gives one event at its strongest sample.
void FindRuns(std::size_t n, const std::function<double(std::size_t)>& value, double threshold,
              std::size_t minSamples, std::size_t dipSamples, EventKind kind, double rate,
              std::vector<RecordingEvent>& out) {
    std::size_t i = 0;
    while (i < n) {
        if (value(i) < threshold) {
            ++i;
            continue;
        }
        std::size_t over = 0, peak = i, below = 0;
        std::size_t j = i;
        // A run ends only after more than dipSamples consecutive samples below the threshold: at a
        // rate of 10, with over at 10 and 11, below at 12 to 14 and over at 15, it is one run with
        // over = 3.
        for (; j < n; ++j) {
            if (value(j) >= threshold) {
                ++over;
                below = 0;
                // The strict comparison keeps the first of equal peaks.
                if (value(j) > value(peak)) {
                    peak = j;
                }
            } else if (++below > dipSamples) {
                break;
            }
        }
        if (over >= minSamples) {
            // A peak at sample 25 at 10 samples a second lies at 2.5 s.
            out.push_back({kind, static_cast<double>(peak) / rate, value(peak)});
        }
        // Scanning resumes at the sample that ended the run, which is below the threshold and is
        // skipped next.
        i = j;
    }
}

// Of events of one kind closer than kSameEventSeconds, the strongest stays.
std::vector<RecordingEvent> MergeClose(std::vector<RecordingEvent> events) {
    // Sorting by kind, then by time, puts each kind's events side by side; each event is compared
    // with the one kept, so impacts at 10 s (1.5 g), 13 s (2.0 g) and 17 s all merge into the one
    // at 13 s.
    std::sort(events.begin(), events.end(), [](const auto& a, const auto& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.second < b.second;
    });
    std::vector<RecordingEvent> out;
    for (const auto& e : events) {
        if (!out.empty() && out.back().kind == e.kind &&
            e.second - out.back().second < kSameEventSeconds) {
            if (e.peakG > out.back().peakG) {
                out.back() = e;
            }
            continue;
        }
        out.push_back(e);
    }
    return out;
}

bool ByTime(const RecordingEvent& a, const RecordingEvent& b) {
    return a.second != b.second ? a.second < b.second : a.kind < b.kind;
}

} // namespace

std::optional<GUnit> GUnitOf(std::string_view model) {
    // One signed byte per axis at 1/64 g, ten samples a second.
    if (model == kModelKX520MOV || model == kModelKX520AVI) {
        return GUnit{64, 10};
    }
    // The freeGPS blocks: milli-g, five samples with each fix.
    if (model == kModelKX310P || model == kModelKX640T) {
        return GUnit{1000, 5};
    }
    // The sidecar lines: 1/256 g, one sample with each fix.
    if (model == kModelPV750) {
        return GUnit{256, 1};
    }
    return std::nullopt;
}

std::vector<RecordingEvent> FindGSensorEvents(std::span<const TGSensorData> samples,
                                              const GUnit& unit, const GThresholds& thresholds) {
    // Written as !(x > 0), the test also rejects NaN units.
    if (samples.empty() || !(unit.countsPerG > 0) || !(unit.samplesPerSecond > 0)) {
        return {};
    }
    const Axes g = ToG(samples, unit.countsPerG);
    const std::size_t n = samples.size();
    const double rate = unit.samplesPerSecond;
    // At 10 samples a second this gives 3 and 5 samples, at 5 it gives 2 and 3, and at 1 it gives
    // 1 and 1: lround(0.3) is 0, raised to 1, and lround(0.5) rounds up.
    const auto minSamples =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(kManoeuvreSeconds * rate)));
    const auto dipSamples = static_cast<std::size_t>(std::lround(kDipSeconds * rate));

    std::vector<RecordingEvent> impacts;
    // Impacts take a minimum of 1, so a single sample over impactG is enough.
    FindRuns(
        n, [&](std::size_t i) { return Magnitude(g, i); }, thresholds.impactG, 1, dipSamples,
        EventKind::Impact, rate, impacts);
    std::vector<RecordingEvent> manoeuvres;
    // Braking is negative y, acceleration positive y, and turns are x of either sign.
    FindRuns(
        n, [&](std::size_t i) { return -g.y[i]; }, thresholds.brakeG, minSamples, dipSamples,
        EventKind::HardBraking, rate, manoeuvres);
    FindRuns(
        n, [&](std::size_t i) { return g.y[i]; }, thresholds.accelG, minSamples, dipSamples,
        EventKind::HardAcceleration, rate, manoeuvres);
    FindRuns(
        n, [&](std::size_t i) { return std::fabs(g.x[i]); }, thresholds.turnG, minSamples,
        dipSamples, EventKind::SharpTurn, rate, manoeuvres);

    // Impacts are merged among themselves before they are used to shadow manoeuvres.
    std::vector<RecordingEvent> out = MergeClose(std::move(impacts));
    for (const auto& m : MergeClose(std::move(manoeuvres))) {
        // A manoeuvre at 11.5 s near an impact at 10 s is 1.5 s away, within 2 s, and is dropped.
        const bool shadowed = std::any_of(out.begin(), out.end(), [&](const RecordingEvent& e) {
            return e.kind == EventKind::Impact &&
                   std::fabs(e.second - m.second) <= kImpactShadowSeconds;
        });
        if (!shadowed) {
            out.push_back(m);
        }
    }
    // Sorted by time, with the kind breaking ties.
    std::sort(out.begin(), out.end(), ByTime);
    return out;
}

std::vector<RecordingEvent> RecordingEvents(std::span<const TGSensorData> samples,
                                            std::string_view model, RecordingClass recordingClass,
                                            const GThresholds& thresholds) {
    const auto unit = GUnitOf(model);
    std::vector<RecordingEvent> events;
    // An unknown model gets no G-sensor events, but the class marker below is still added.
    if (unit) {
        events = FindGSensorEvents(samples, *unit, thresholds);
    }
    switch (recordingClass) {
    case RecordingClass::Impact: {
        // Non-impact events rank as -1, so any impact beats them; max_element returns the first of
        // equal maxima.
        auto strongest = std::max_element(
            events.begin(), events.end(), [](const RecordingEvent& a, const RecordingEvent& b) {
                return (a.kind == EventKind::Impact ? a.peakG : -1.0) <
                       (b.kind == EventKind::Impact ? b.peakG : -1.0);
            });
        if (strongest != events.end() && strongest->kind == EventKind::Impact) {
            strongest->kind = EventKind::ImpactRecording;
        } else if (unit && !samples.empty()) {
            const Axes g = ToG(samples, unit->countsPerG);
            std::size_t peak = 0;
            for (std::size_t i = 1; i < samples.size(); ++i) {
                if (Magnitude(g, i) > Magnitude(g, peak)) {
                    peak = i;
                }
            }
            events.push_back({EventKind::ImpactRecording,
                              static_cast<double>(peak) / unit->samplesPerSecond,
                              Magnitude(g, peak)});
        } else {
            // Without a unit or samples, the marker lies at second 0 with a peak of 0.
            events.push_back({EventKind::ImpactRecording, 0, 0});
        }
        break;
    }
    case RecordingClass::Manual:
        events.push_back({EventKind::ManualRecording, 0, 0});
        break;
    case RecordingClass::Parking:
        events.push_back({EventKind::ParkingRecording, 0, 0});
        break;
    case RecordingClass::Normal:
        break;
    }
    // Sorted again because the marker was appended after the sorted events.
    std::sort(events.begin(), events.end(), ByTime);
    return events;
}

} // namespace tavolix
