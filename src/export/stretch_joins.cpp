/*
 * Places recordings on the camera's clock from their telemetry and checks how consecutive ones
 * join. TelemetrySpan builds a span whose start comes from TelemetryStart and whose length is one
 * second per stored fix. RecordingOrder sorts span indices by start. CheckJoins compares
 * neighbours in the order it is given, so the spans must already be in playing order. DescribeJoin
 * words a warning using the same spans vector whose index the warning holds.
 */
#include "export/stretch_joins.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tavolix::exporting {

namespace {

constexpr double kSecondsPerDay = 86400;

std::string WholeSeconds(double seconds) {
    // Rounds to the nearest whole second, so 51.6 gives "52 s".
    return std::to_string(std::llround(seconds)) + " s";
}

} // namespace

std::optional<double> TelemetryStart(const route::FileTelemetry& telemetry) {
    const auto& fixes = telemetry.entry.arrGPSDATA;
    for (std::size_t i = 0; i < fixes.size(); ++i) {
        // Fixes without a date are skipped. Fix i lies i seconds into the recording, so
        // subtracting i gives the time of second 0: a first dated fix at index 3 reading 10:00:05
        // gives a start of 10:00:02.
        if (const std::optional<double> day = route::FixDateTime(fixes[i])) {
            return *day * kSecondsPerDay - static_cast<double>(i);
        }
    }
    // With no dated fix the start is unknown, which keeps RecordingOrder from sorting and
    // CheckJoins from timing this recording's joins.
    return std::nullopt;
}

RecordingSpan TelemetrySpan(const route::FileTelemetry& telemetry) {
    RecordingSpan span;
    span.file = telemetry.file;
    span.model = telemetry.model;
    span.start = TelemetryStart(telemetry);
    // A recording without fixes keeps an unknown length rather than 0.
    if (!telemetry.entry.arrGPSDATA.empty()) {
        span.length = static_cast<double>(telemetry.entry.arrGPSDATA.size());
    }
    return span;
}

std::vector<std::size_t> RecordingOrder(const std::vector<RecordingSpan>& spans) {
    std::vector<std::size_t> order(spans.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // A single unknown start leaves the whole list in the given order, since that recording cannot
    // be placed among the others.
    const bool allKnown =
        std::all_of(spans.begin(), spans.end(), [](const auto& s) { return s.start.has_value(); });
    if (allKnown) {
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return *spans[a].start < *spans[b].start;
        });
    }
    return order;
}

std::vector<JoinWarning> CheckJoins(const std::vector<RecordingSpan>& spans) {
    std::vector<JoinWarning> warnings;
    for (std::size_t i = 0; i + 1 < spans.size(); ++i) {
        const RecordingSpan& a = spans[i];
        const RecordingSpan& b = spans[i + 1];
        // This is checked before the timing test, so a model mismatch is reported even when times
        // are unknown; one join can get both a model and a timing warning.
        if (a.model && b.model && *a.model != *b.model) {
            warnings.push_back({JoinKind::OtherModel, i, 0});
        }
        if (!a.start || !a.length || !b.start) {
            continue;
        }
        // Positive when time is missing, negative when the two overlap. If a starts at 1000 and
        // runs 180 s, b at 1232 gives 52 (a Gap), while b at 1179 gives -1, which is within
        // tolerance and gives no warning.
        const double missing = *b.start - (*a.start + *a.length);
        if (missing >= kJoinToleranceSeconds) {
            warnings.push_back({JoinKind::Gap, i, missing});
        } else if (missing <= -kJoinToleranceSeconds) {
            warnings.push_back({JoinKind::Overlap, i, -missing});
        }
    }
    return warnings;
}

std::string DescribeJoin(const JoinWarning& warning, const std::vector<RecordingSpan>& spans) {
    // at() throws for a warning whose index does not fit these spans.
    const RecordingSpan& a = spans.at(warning.before);
    const RecordingSpan& b = spans.at(warning.before + 1);
    switch (warning.kind) {
    case JoinKind::Gap:
        return "a gap of " + WholeSeconds(warning.seconds) + " between " + a.file + " and " +
               b.file + ": they are not one drive";
    case JoinKind::Overlap:
        return b.file + " starts " + WholeSeconds(warning.seconds) + " before " + a.file +
               " ends: the same time is recorded twice";
    case JoinKind::OtherModel:
        return a.file + " (" + a.model.value_or("?") + ") and " + b.file + " (" +
               b.model.value_or("?") + ") come from different recorder models";
    }
    return {};
}

} // namespace tavolix::exporting
