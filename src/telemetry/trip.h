#pragma once
// Trips: runs of consecutive recordings of a catalogue that one drive made.
// Two neighbouring recordings join when the later one's first fix comes
// within two minutes of the earlier one's last fix; recordings without fix
// times join by their file times. The trips are derived from the entries'
// telemetry as the readers finish, one recording at a time: a reading
// re-derives that recording and its two joins, nothing else.
#include "telemetry/computed_speed.h"
#include "telemetry/records.h"
#include "telemetry/trip_events.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavolix {

// Fixes this far apart (either way) still belong to one drive.
inline constexpr int64_t kTripJoinSeconds = 120;
// A jump to an event starts this many seconds before it.
inline constexpr double kEventLeadSeconds = 3.0;

// What the listing knows of a recording, before its telemetry is read.
struct TripRecording {
    std::string path;  // the catalogue entry's Dir
    std::string name;  // shown where a point of the route is pointed at
    std::string model; // the model it is read as
    // From the listing's date text (the file's name or time), in seconds.
    std::optional<int64_t> fileTime;
    RecordingClass recordingClass = RecordingClass::Normal;
};

// A listed entry as a recording of a trip; an entry without a model of its
// own is read as the catalogue's.
TripRecording TripRecordingOf(const TFileData& entry, std::string_view catalogueModel,
                              RecordingClass recordingClass);

// One fix of a trip's route.
struct TripPoint {
    int row = 0;    // catalogue entry
    int second = 0; // within its recording
    double lat = 0, lon = 0;
    SecondSpeed speed;
    std::optional<int64_t> time; // as the recorder's clock gives it
};

struct TripEvent {
    EventKind kind = EventKind::Impact;
    int row = 0;
    double second = 0;
    double peakG = 0;
    // Where it happened, in the events of a Trip: the index in its points of
    // the fix of its recording nearest to it in time; none when the
    // recording has no fix (and in events asked for by row).
    std::optional<std::size_t> point;
    // Where playback starts to show it: kEventLeadSeconds before, in the
    // recording before when the trip goes on from there.
    int playRow = 0;
    double playSecond = 0;
};

struct TripSummary {
    std::optional<int64_t> start, end; // first and last fix (or file times)
    int64_t durationSeconds = 0;
    double distanceMetres = 0; // great-circle sum from fix to fix
    double averageKmh = 0;     // distance over duration
    double topKmh = 0;
    bool topComputed = false; // the top speed came from positions
    int events = 0;
    int recordings = 0;
};

struct Trip {
    int index = -1;
    int firstRow = -1, lastRow = -1;
    std::vector<std::string> names; // of its recordings, from firstRow on
    std::vector<TripPoint> points;
    // The points where a later recording's route begins.
    std::vector<std::size_t> joins;
    std::vector<TripEvent> events;
    TripSummary summary;
};

// Rows whose trip changed: [firstRow, lastRow]; empty when lastRow < firstRow.
struct TripChange {
    int firstRow = 0;
    int lastRow = -1;
    bool Empty() const { return lastRow < firstRow; }
    bool Touches(int row) const { return row >= firstRow && row <= lastRow; }
};

// Where playback goes to show something.
struct PlayTarget {
    int row = 0;
    double second = 0;
    bool operator==(const PlayTarget&) const = default;
};

// The trips of one catalogue load, kept by the window's thread (not shared
// between threads). Rows are catalogue entry indexes.
class TripBook {
public:
    explicit TripBook(GThresholds thresholds = {});

    // A new load: the rows in catalogue order, none read yet (they join by
    // their file times until they are).
    void Reset(std::vector<TripRecording> rows);
    // A reading of `row` ended: its fixes, speeds and events are derived
    // (again, when it was read before). Returns the rows whose trip changed.
    TripChange SetTelemetry(int row, std::span<const TGPSDATA> gps,
                            std::span<const TGSensorData> samples);
    TripChange SetTelemetry(int row, const TFileData& entry);

    int RowCount() const { return static_cast<int>(rows_.size()); }
    int TripCount() const { return static_cast<int>(spans_.size()); }
    // The trip a row belongs to; -1 outside the catalogue.
    int TripOfRow(int row) const;
    // The rows of a trip.
    std::pair<int, int> TripRows(int trip) const;
    bool IsRead(int row) const;
    const TripRecording& Recording(int row) const { return rows_.at(row).recording; }

    // The whole trip: its route, joins, events and summary.
    Trip BuildTrip(int trip) const;
    // The events of one recording, for its position bar.
    std::vector<TripEvent> RowEvents(int row) const;

    // The event after or before a play position, across recordings: the
    // next one whose play target lies beyond the position, the previous one
    // whose play target lies more than two seconds before it (so that going
    // back from an event just shown reaches the one before).
    std::optional<TripEvent> NextEvent(int row, double second) const;
    std::optional<TripEvent> PreviousEvent(int row, double second) const;

private:
    struct Fix {
        int second = 0;
        double lat = 0, lon = 0;
        SecondSpeed speed;
    };
    struct Row {
        TripRecording recording;
        bool read = false;
        std::vector<Fix> fixes;
        // The recorder's clock at second 0, from its first record with a date.
        std::optional<int64_t> clock;
        int seconds = 0; // length: GPS records, else samples over the model's rate
        std::vector<RecordingEvent> events;
    };

    bool Joins(std::size_t earlier) const;
    void RebuildSpans();
    TripChange SpanOf(int row) const;
    std::optional<int64_t> RowStart(const Row& r) const;
    TripEvent MakeEvent(int row, const RecordingEvent& e, const std::vector<TripPoint>* points,
                        std::size_t firstPoint) const;
    std::vector<TripEvent> AllEvents() const;

    GThresholds thresholds_;
    std::vector<Row> rows_;
    std::vector<char> joinNext_;             // row i joins row i + 1
    std::vector<std::pair<int, int>> spans_; // first and last row of each trip
    std::vector<int> tripOfRow_;
};

// The fix of a trip nearest to a position (by distance on the ground).
std::optional<std::size_t> NearestTripPoint(const Trip& trip, double lat, double lon);
// The point that shows (row, second): the last fix of the trip at or before
// that moment; none before the first.
std::optional<std::size_t> TripPointAt(const Trip& trip, int row, double second);

} // namespace tavolix
