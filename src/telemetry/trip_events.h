#pragma once
// The moments of a recording worth finding again: the recordings the camera
// kept for an event (impact, manual, parking), and the G-sensor samples that
// pass a threshold (hard braking, hard acceleration, sharp turn, impact).
#include "telemetry/records.h"

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tavolix {

// The event class of a recording as the catalogue lists it.
enum class RecordingClass { Normal, Impact, Manual, Parking };

enum class EventKind {
    HardBraking,
    HardAcceleration,
    SharpTurn,
    Impact,
    ImpactRecording, // a recording the camera kept after an impact
    ManualRecording, // one the driver asked for
    ParkingRecording // one made while the car was parked
};

// In g, whatever unit the recorder stores.
struct GThresholds {
    double brakeG = 0.40;
    double accelG = 0.35;
    double turnG = 0.40;
    double impactG = 1.50;
};

// How a recorder model stores its G-sensor samples: raw counts per g on
// every axis (x across the car, y along it, z up) and samples per second.
struct GUnit {
    double countsPerG = 0;
    double samplesPerSecond = 0;
};

// None for a model whose unit is not known: its samples give no events.
std::optional<GUnit> GUnitOf(std::string_view model);

struct RecordingEvent {
    EventKind kind = EventKind::Impact;
    double second = 0; // within the recording
    double peakG = 0;  // the strongest value past the threshold; 0 for manual and parking
    bool operator==(const RecordingEvent&) const = default;
};

// Hard braking: the along axis below -brakeG, acceleration above accelG; a
// sharp turn: the across axis beyond ±turnG; an impact: the length of the
// three axes' vector beyond impactG. Each axis is taken from its median over
// the recording (gravity and the camera's mounting). A manoeuvre must last
// 0.3 s (an impact one sample); one held with short dips is one event, at its
// strongest sample; braking, acceleration and turns within 2 s of an impact
// belong to the impact. Ordered by time.
std::vector<RecordingEvent> FindGSensorEvents(std::span<const TGSensorData> samples,
                                              const GUnit& unit, const GThresholds& thresholds);

// The events of one recording: its G-sensor events (the model's unit) and
// its own class. An impact recording is marked at its impact, or at its
// strongest sample when none passes the threshold (its start without
// samples); a manual or parking recording at its start.
std::vector<RecordingEvent> RecordingEvents(std::span<const TGSensorData> samples,
                                            std::string_view model, RecordingClass recordingClass,
                                            const GThresholds& thresholds);

} // namespace tavolix
