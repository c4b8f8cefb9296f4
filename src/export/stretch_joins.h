#pragma once
// Whether the recordings of a stretch make one drive: their order on the
// camera's clock, and the joins where one does not follow on from the one
// before (time missing between them, the same time twice, another camera).
#include "export/recording_telemetry.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tavolix::exporting {

// A recording on the camera's clock.
struct RecordingSpan {
    std::string file;
    std::optional<std::string> model;
    // Seconds since 1899-12-30 of its second 0, as the camera's clock gave it.
    std::optional<double> start;
    // How long it runs, in seconds.
    std::optional<double> length;
};

// The start of a recording from its telemetry: the first fix that carries a
// date, less its second (fix i belongs to second i).
std::optional<double> TelemetryStart(const route::FileTelemetry& telemetry);

// The span of a recording from its telemetry alone: its length is the
// seconds it holds fixes for.
RecordingSpan TelemetrySpan(const route::FileTelemetry& telemetry);

// The indices of `spans` in recording order: by start when every span has
// one (equal starts keep the order given); as given otherwise.
std::vector<std::size_t> RecordingOrder(const std::vector<RecordingSpan>& spans);

enum class JoinKind {
    Gap,        // time is missing between the two
    Overlap,    // the later starts before the earlier ends
    OtherModel, // recorded by another model of camera
};

struct JoinWarning {
    JoinKind kind = JoinKind::Gap;
    std::size_t before = 0; // index of the earlier recording of the join
    double seconds = 0;     // the time missing or recorded twice
};

// A camera's clock and the telemetry's whole seconds place a recording
// within about a second; joins within this are one drive.
inline constexpr double kJoinToleranceSeconds = 2.0;

// The joins of consecutive spans (in the order given) that are not one drive.
std::vector<JoinWarning> CheckJoins(const std::vector<RecordingSpan>& spans);

// The English text of a warning: "a gap of 52 s between A and B".
std::string DescribeJoin(const JoinWarning& warning, const std::vector<RecordingSpan>& spans);

} // namespace tavolix::exporting
