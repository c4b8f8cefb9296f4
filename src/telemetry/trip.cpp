/*
 * Groups a catalogue's recordings into trips and builds each trip's route, events and summary.
 * Reset stores the rows and joins them by file time. Each SetTelemetry call derives one row's
 * fixes, clock, length and events, recomputes only that row's two joins, and rebuilds the spans.
 * joinNext_, spans_ and tripOfRow_ stay consistent because every mutation ends in RebuildSpans,
 * and BuildTrip, RowEvents and the event navigation only read them. NearestTripPoint and
 * TripPointAt work on a built Trip, whose points are ordered by row, then by second.
 */
#include "telemetry/trip.h"

#include "telemetry/gps_fix.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <tuple>

namespace tavolix {

namespace {
// Going back from a position skips the events whose play target is this
// close behind it: the one just jumped to.
constexpr double kPreviousMarginSeconds = 2.0;
// Going forward skips the one whose target is the position itself.
constexpr double kNextMarginSeconds = 0.5;

// Orders play positions by row first, then by second within the row: (1, 50.0) comes before (2,
// 0.0).
bool Before(int rowA, double secondA, int rowB, double secondB) {
    return rowA != rowB ? rowA < rowB : secondA < secondB;
}
} // namespace

TripRecording TripRecordingOf(const TFileData& entry, std::string_view catalogueModel,
                              RecordingClass recordingClass) {
    TripRecording r;
    r.path = entry.Dir;
    r.name = entry.FileName;
    r.model = entry.sModel.empty() ? std::string(catalogueModel) : entry.sModel;
    r.fileTime = DateTextSeconds(entry.sDateTime);
    r.recordingClass = recordingClass;
    return r;
}

TripBook::TripBook(GThresholds thresholds) : thresholds_(thresholds) {}

void TripBook::Reset(std::vector<TripRecording> rows) {
    rows_.clear();
    rows_.reserve(rows.size());
    for (auto& r : rows) {
        // Every row starts unread, with no fixes, no clock and zero seconds, so its joins can only
        // come from file times.
        rows_.push_back(Row{std::move(r), false, {}, std::nullopt, 0, {}});
    }
    // There is one flag per neighbouring pair, so n rows give n - 1 flags; an empty catalogue gets
    // none, which keeps size() - 1 from wrapping.
    joinNext_.assign(rows_.empty() ? 0 : rows_.size() - 1, 0);
    for (std::size_t i = 0; i < joinNext_.size(); ++i) {
        joinNext_[i] = Joins(i) ? 1 : 0;
    }
    RebuildSpans();
}

bool TripBook::Joins(std::size_t earlier) const {
    const Row& a = rows_[earlier];
    const Row& b = rows_[earlier + 1];
    // One camera records one drive: another camera's recording is another.
    if (!a.recording.model.empty() && !b.recording.model.empty() &&
        a.recording.model != b.recording.model) {
        // An empty model on either side does not separate the two rows.
        return false;
    }
    // Clock path: a clock of 1000 with a last fix at second 59 gives 1059, and b's clock of 1150
    // with a first fix at second 5 gives 1155, which is 96 s apart and joins.
    if (a.clock && b.clock && !a.fixes.empty() && !b.fixes.empty()) {
        const int64_t last = *a.clock + a.fixes.back().second;
        const int64_t first = *b.clock + b.fixes.front().second;
        return std::llabs(first - last) <= kTripJoinSeconds;
    }
    // A file time marks the start or the end of a recording, depending on
    // the camera: either way two joined ones lie no more than the longer
    // recording plus the join time apart.
    if (a.recording.fileTime && b.recording.fileTime) {
        const int64_t apart = std::llabs(*b.recording.fileTime - *a.recording.fileTime);
        // A 180 s and a 60 s recording whose file times are 290 s apart join, since 290 <= 180 +
        // 120; unread rows have 0 seconds, so only the join time counts for them.
        return apart <= std::max(a.seconds, b.seconds) + kTripJoinSeconds;
    }
    return false;
}

void TripBook::RebuildSpans() {
    spans_.clear();
    tripOfRow_.assign(rows_.size(), -1);
    for (int row = 0; row < RowCount(); ++row) {
        // A row opens a new trip unless the row before joins it, so spans are contiguous, in row
        // order, and cover every row; tripOfRow_ takes the index of the span just opened or
        // extended.
        if (row == 0 || !joinNext_[static_cast<std::size_t>(row - 1)]) {
            spans_.emplace_back(row, row);
        } else {
            spans_.back().second = row;
        }
        tripOfRow_[static_cast<std::size_t>(row)] = TripCount() - 1;
    }
}

TripChange TripBook::SpanOf(int row) const {
    const auto [first, last] = TripRows(TripOfRow(row));
    return {first, last};
}

TripChange TripBook::SetTelemetry(int row, std::span<const TGPSDATA> gps,
                                  std::span<const TGSensorData> samples) {
    if (row < 0 || row >= RowCount()) {
        return {};
    }
    // A neighbour that joins or leaves lies in the trip before or after.
    const TripChange before = SpanOf(row);
    Row& r = rows_[static_cast<std::size_t>(row)];
    // The speeds are indexed by record below, in step with gps.
    const std::vector<SecondSpeed> speeds = SpeedsOf(gps);
    r.fixes.clear();
    r.clock.reset();
    for (std::size_t i = 0; i < gps.size(); ++i) {
        // A record's index is its second within the recording.
        const int second = static_cast<int>(i);
        if (IsFixPosition(gps[i])) {
            r.fixes.push_back({second, gps[i].dwLat, gps[i].dwLon, speeds[i]});
        }
        // The clock comes from the first record with a date, even one without a position: a date
        // of 5000 at record 3 gives a clock of 4997.
        if (!r.clock) {
            if (const auto t = FixTimeSeconds(gps[i])) {
                r.clock = *t - second;
            }
        }
    }
    r.seconds = static_cast<int>(gps.size());
    // Without GPS records the length comes from the samples: 95 samples at 10 a second give
    // ceil(9.5) = 10 s; an unknown model leaves 0.
    if (r.seconds == 0) {
        if (const auto unit = GUnitOf(r.recording.model)) {
            r.seconds = static_cast<int>(
                std::ceil(static_cast<double>(samples.size()) / unit->samplesPerSecond));
        }
    }
    r.events = RecordingEvents(samples, r.recording.model, r.recording.recordingClass, thresholds_);
    r.read = true;

    const auto i = static_cast<std::size_t>(row);
    // Only the pairs touching this row can change: the one with the row before and the one with
    // the row after.
    if (i > 0) {
        joinNext_[i - 1] = Joins(i - 1) ? 1 : 0;
    }
    if (i + 1 < rows_.size()) {
        joinNext_[i] = Joins(i) ? 1 : 0;
    }
    RebuildSpans();
    const TripChange after = SpanOf(row);
    // Reports the union of the old and new spans, so rows that left and rows that joined are both
    // covered: if row 4 splits off a trip 2..6 into 4..6, the change is 2..6.
    return {std::min(before.firstRow, after.firstRow), std::max(before.lastRow, after.lastRow)};
}

TripChange TripBook::SetTelemetry(int row, const TFileData& entry) {
    return SetTelemetry(row, entry.arrGPSDATA, entry.arrGSENDATA);
}

int TripBook::TripOfRow(int row) const {
    if (row < 0 || row >= RowCount()) {
        return -1;
    }
    return tripOfRow_[static_cast<std::size_t>(row)];
}

std::pair<int, int> TripBook::TripRows(int trip) const {
    if (trip < 0 || trip >= TripCount()) {
        // (0, -1) is an empty range, so a loop from first to last runs zero times.
        return {0, -1};
    }
    return spans_[static_cast<std::size_t>(trip)];
}

bool TripBook::IsRead(int row) const {
    return row >= 0 && row < RowCount() && rows_[static_cast<std::size_t>(row)].read;
}

std::optional<int64_t> TripBook::RowStart(const Row& r) const {
    // The recorder's clock is preferred over the listing's file time.
    return r.clock ? r.clock : r.recording.fileTime;
}

TripEvent TripBook::MakeEvent(int row, const RecordingEvent& e,
                              const std::vector<TripPoint>* points, std::size_t firstPoint) const {
    TripEvent out;
    out.kind = e.kind;
    out.row = row;
    out.second = e.second;
    out.peakG = e.peakG;
    if (points) {
        double best = std::numeric_limits<double>::infinity();
        // Looks only at this row's points, which BuildTrip appended from firstPoint on, and stops
        // at the first point of another row; on equal distances the earlier point stays, and with
        // no points `point` stays empty.
        for (std::size_t k = firstPoint; k < points->size() && (*points)[k].row == row; ++k) {
            const double d = std::fabs((*points)[k].second - e.second);
            if (d < best) {
                best = d;
                out.point = k;
            }
        }
    }
    out.playRow = row;
    out.playSecond = 0;
    // An event at 10 s plays from 7 s.
    if (e.second >= kEventLeadSeconds) {
        out.playSecond = e.second - kEventLeadSeconds;
    } else if (row > 0 && joinNext_[static_cast<std::size_t>(row - 1)]) {
        const Row& before = rows_[static_cast<std::size_t>(row - 1)];
        if (before.seconds > 0) {
            out.playRow = row - 1;
            out.playSecond = std::max(0.0, before.seconds - (kEventLeadSeconds - e.second));
        }
    }
    return out;
}

Trip TripBook::BuildTrip(int index) const {
    Trip trip;
    if (index < 0 || index >= TripCount()) {
        return trip;
    }
    trip.index = index;
    std::tie(trip.firstRow, trip.lastRow) = spans_[static_cast<std::size_t>(index)];
    for (int row = trip.firstRow; row <= trip.lastRow; ++row) {
        const Row& r = rows_[static_cast<std::size_t>(row)];
        trip.names.push_back(r.recording.name);
        const std::size_t first = trip.points.size();
        // A join is recorded only when a row with fixes starts after points of earlier rows; a row
        // without fixes adds none.
        if (!r.fixes.empty() && first > 0) {
            trip.joins.push_back(first);
        }
        for (const Fix& f : r.fixes) {
            TripPoint p{row, f.second, f.lat, f.lon, f.speed, std::nullopt};
            if (r.clock) {
                p.time = *r.clock + f.second;
            }
            trip.points.push_back(p);
        }
        for (const RecordingEvent& e : r.events) {
            trip.events.push_back(MakeEvent(row, e, &trip.points, first));
        }
    }

    TripSummary& s = trip.summary;
    s.recordings = trip.lastRow - trip.firstRow + 1;
    s.events = static_cast<int>(trip.events.size());
    for (const TripPoint& p : trip.points) {
        if (p.time) {
            // Taking the min and max over all times, rather than the first and last point, keeps
            // the result right when the rows' clocks are out of order.
            s.start = s.start ? std::min(*s.start, *p.time) : *p.time;
            s.end = s.end ? std::max(*s.end, *p.time) : *p.time;
        }
        // The strict comparison keeps the earliest point on ties, and topComputed follows that
        // point.
        if (p.speed.kmh > s.topKmh) {
            s.topKmh = p.speed.kmh;
            s.topComputed = p.speed.computed;
        }
    }
    if (!s.start) {
        // No fix with a time: the recordings' own times.
        for (int row = trip.firstRow; row <= trip.lastRow; ++row) {
            const Row& r = rows_[static_cast<std::size_t>(row)];
            if (const auto t = RowStart(r)) {
                s.start = s.start ? std::min(*s.start, *t) : *t;
                // Each row ends at its last second: a row starting at 1000 and 60 s long ends at
                // 1059, and a row of length 0 counts as one instant.
                s.end = std::max(s.end.value_or(*t), *t + std::max(0, r.seconds - 1));
            }
        }
    }
    if (s.start && s.end) {
        s.durationSeconds = *s.end - *s.start;
    }
    // The distance runs through every consecutive pair, so the gap between two joined recordings
    // counts too.
    for (std::size_t k = 1; k < trip.points.size(); ++k) {
        const TripPoint& a = trip.points[k - 1];
        const TripPoint& b = trip.points[k];
        s.distanceMetres += GreatCircleMetres(a.lat, a.lon, b.lat, b.lon);
    }
    if (s.durationSeconds > 0) {
        // Metres per second times 3.6: 6000 m over 600 s gives 36 km/h; a zero duration leaves 0.
        s.averageKmh = s.distanceMetres / static_cast<double>(s.durationSeconds) * 3.6;
    }
    return trip;
}

std::vector<TripEvent> TripBook::RowEvents(int row) const {
    std::vector<TripEvent> out;
    if (row < 0 || row >= RowCount()) {
        return out;
    }
    for (const RecordingEvent& e : rows_[static_cast<std::size_t>(row)].events) {
        // Without points, events asked for by row carry no point.
        out.push_back(MakeEvent(row, e, nullptr, 0));
    }
    return out;
}

std::vector<TripEvent> TripBook::AllEvents() const {
    std::vector<TripEvent> out;
    for (int row = 0; row < RowCount(); ++row) {
        for (const RecordingEvent& e : rows_[static_cast<std::size_t>(row)].events) {
            out.push_back(MakeEvent(row, e, nullptr, 0));
        }
    }
    return out;
}

std::optional<TripEvent> TripBook::NextEvent(int row, double second) const {
    // AllEvents runs rows in ascending order, each row's events sorted by time, and the first
    // match is returned: from (2, 10.0), an event playing at (2, 10.3) is skipped as within 0.5 s,
    // and one at (2, 11.0) is returned.
    for (const TripEvent& e : AllEvents()) {
        if (Before(row, second + kNextMarginSeconds, e.playRow, e.playSecond)) {
            return e;
        }
    }
    return std::nullopt;
}

std::optional<TripEvent> TripBook::PreviousEvent(int row, double second) const {
    std::optional<TripEvent> found;
    for (const TripEvent& e : AllEvents()) {
        // The last match in that order is kept: from (2, 10.0), an event playing at (2, 8.5) is
        // too close, and one at (2, 7.5) qualifies.
        if (Before(e.playRow, e.playSecond, row, second - kPreviousMarginSeconds)) {
            found = e;
        }
    }
    return found;
}

std::optional<std::size_t> NearestTripPoint(const Trip& trip, double lat, double lon) {
    std::optional<std::size_t> best;
    double bestD = std::numeric_limits<double>::infinity();
    // Degrees of longitude are shrunk by the cosine of the query's latitude, and distances are
    // compared squared, which is enough to pick the nearest point without a square root.
    const double shrink = std::cos(lat * 3.14159265358979323846 / 180.0);
    for (std::size_t k = 0; k < trip.points.size(); ++k) {
        const TripPoint& p = trip.points[k];
        // The remainder brings the difference into [-180, 180]: 179.9 against -179.9 gives -0.2,
        // not 359.8.
        double dLon = std::remainder(p.lon - lon, 360.0);
        const double dx = dLon * shrink;
        const double dy = p.lat - lat;
        const double d = dx * dx + dy * dy;
        if (d < bestD) {
            bestD = d;
            best = k;
        }
    }
    return best;
}

std::optional<std::size_t> TripPointAt(const Trip& trip, int row, double second) {
    // upper_bound needs the points sorted by (row, second), as BuildTrip makes them, and finds the
    // first point strictly after the query: with fixes at seconds 0, 1 and 2 of row 3, a query of
    // (3, 1.5) stops at second 2, so the answer is the fix at second 1.
    const auto after = std::upper_bound(
        trip.points.begin(), trip.points.end(), std::make_pair(row, second),
        [](const std::pair<int, double>& at, const TripPoint& p) {
            return Before(at.first, at.second, p.row, static_cast<double>(p.second));
        });
    if (after == trip.points.begin()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(after - trip.points.begin()) - 1;
}

} // namespace tavolix
