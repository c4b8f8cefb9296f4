// Events of a recording: its own class, and the G-sensor samples past a
// threshold, in the unit and at the rate of each recorder model.
#include "drive_records.h"
#include "telemetry/models.h"
#include "telemetry/trip_events.h"

#include <gtest/gtest.h>

namespace tavolix {
namespace {

using test::Push;
using test::QuietSamples;

// One steady acceleration written over quiet samples; its fields are passed in this order to
// test::Push.
struct Manoeuvre {
    int axis; // 0 across, 1 along, 2 up
    // from and to are seconds into the recording and g is signed: the braking cases use negative g
    // along axis 1, and the turn cases use both signs across.
    double from, to, g;
};

// One event a case expects, compared with the events found in order, by index.
struct Expected {
    EventKind kind;
    // The G-sensor cases accept a found second up to two seconds past this one; the
    // recording-class cases keep to one.
    double second; // the strongest sample lies in [second, second + 1)
};

// The same drive written by every model in its own unit: the events found
// do not depend on how the recorder stores G.
TEST(GSensorEvents, SameDriveInEveryModelsUnit) {
    // Each case is one drive and the events it must give, in the order FindGSensorEvents returns
    // them.
    struct Case {
        const char* what;
        std::vector<Manoeuvre> moves;
        std::vector<Expected> events;
    } cases[] = {
        {"quiet drive", {}, {}},
        {"hard braking", {{1, 12, 14, -0.6}}, {{EventKind::HardBraking, 12}}},
        {"braking below the threshold", {{1, 12, 14, -0.3}}, {}},
        {"hard acceleration", {{1, 20, 22, 0.5}}, {{EventKind::HardAcceleration, 20}}},
        {"sharp turn either way",
         {{0, 5, 7, 0.55}, {0, 30, 32, -0.55}},
         {{EventKind::SharpTurn, 5}, {EventKind::SharpTurn, 30}}},
        {"impact", {{1, 40, 41, -1.8}}, {{EventKind::Impact, 40}}},
        {"impact along the up axis", {{2, 40, 41, 1.7}}, {{EventKind::Impact, 40}}},
        {"braking into an impact is the impact",
         {{1, 38, 41, -0.6}, {1, 40, 41, -1.2}},
         {{EventKind::Impact, 40}}},
        {"braking and, later, an impact",
         {{1, 10, 12, -0.6}, {1, 40, 41, -1.8}},
         {{EventKind::HardBraking, 10}, {EventKind::Impact, 40}}},
        {"two brakings close together are one",
         {{1, 10, 11, -0.5}, {1, 12, 13, -0.7}},
         {{EventKind::HardBraking, 12}}},
        {"a camera mounted askew (0.3 g across the whole time)",
         {{0, 0, 60, 0.3}, {1, 12, 14, -0.6}},
         {{EventKind::HardBraking, 12}}},
    };
    // Every case runs once per model. Each model has its own rate and counts per g, so a pass
    // means detection works in g and seconds rather than in raw counts or sample indices.
    for (const char* model : {"KX520MOV", "KX520AVI", "KX310P", "KX640T", "PV750"}) {
        const auto unit = GUnitOf(model);
        // Every listed model must have a unit; an unknown name would give nullopt here.
        ASSERT_TRUE(unit) << model;
        for (const auto& c : cases) {
            // Sixty seconds of quiet samples at this model's rate and scale form the base. Each
            // manoeuvre then overwrites its span in the model's counts, so later moves take
            // precedence where two spans overlap.
            auto samples = QuietSamples(60, unit->samplesPerSecond, unit->countsPerG);
            for (const auto& m : c.moves) {
                Push(samples, unit->samplesPerSecond, unit->countsPerG, m.axis, m.from, m.to, m.g);
            }
            // Default thresholds. The cases bound the braking one: 0.3 g is not found and 0.5 g
            // is, within two seconds of another braking.
            const auto found = FindGSensorEvents(samples, *unit, GThresholds{});
            // The count is asserted before indexing so that a short result cannot read past the
            // found events.
            ASSERT_EQ(found.size(), c.events.size()) << model << ": " << c.what;
            for (std::size_t i = 0; i < found.size(); ++i) {
                EXPECT_EQ(found[i].kind, c.events[i].kind) << model << ": " << c.what;
                EXPECT_GE(found[i].second, c.events[i].second) << model << ": " << c.what;
                EXPECT_LT(found[i].second, c.events[i].second + 2) << model << ": " << c.what;
                // Braking at -0.6 g must still give a peak above 0.35, so peakG is a magnitude,
                // not a signed value.
                EXPECT_GT(found[i].peakG, 0.35) << model << ": " << c.what;
            }
        }
    }
}

// A single 50 ms sample above threshold gives nothing, while the same level held from 10.0 s to
// 10.45 s gives one event. An event needs a run of strong samples, not one.
TEST(GSensorEvents, ABumpIsNoManoeuvre) {
    // One sample of 0.6 g at ten samples a second: the road, not the driver.
    const GUnit unit = *GUnitOf("KX520MOV");
    auto samples = QuietSamples(30, unit.samplesPerSecond, unit.countsPerG);
    Push(samples, unit.samplesPerSecond, unit.countsPerG, 1, 10.0, 10.05, -0.6);
    EXPECT_TRUE(FindGSensorEvents(samples, unit, GThresholds{}).empty());
    // This extends the first push rather than adding a second bump, so the run reads as one event.
    Push(samples, unit.samplesPerSecond, unit.countsPerG, 1, 10.05, 10.45, -0.6);
    EXPECT_EQ(FindGSensorEvents(samples, unit, GThresholds{}).size(), 1u);
}

// GThresholds fields replace the defaults. At 0.25 g, the 0.3 g braking at 10 s and the 0.3 g turn
// at 20 s both count, and they come back in time order. With defaults, neither does.
TEST(GSensorEvents, ThresholdsAreTheSettings) {
    const GUnit unit = *GUnitOf("KX310P");
    auto samples = QuietSamples(30, unit.samplesPerSecond, unit.countsPerG);
    Push(samples, unit.samplesPerSecond, unit.countsPerG, 1, 10, 12, -0.3);
    Push(samples, unit.samplesPerSecond, unit.countsPerG, 0, 20, 22, 0.3);
    GThresholds gentle;
    gentle.brakeG = 0.25;
    gentle.turnG = 0.25;
    const auto found = FindGSensorEvents(samples, unit, gentle);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].kind, EventKind::HardBraking);
    EXPECT_EQ(found[1].kind, EventKind::SharpTurn);
    EXPECT_TRUE(FindGSensorEvents(samples, unit, GThresholds{}).empty());
}

// Inputs that must yield an empty result rather than fail: an empty or unknown model name, no
// samples, and a unit built as {0, 5}.
TEST(GSensorEvents, WhatGivesNoEvents) {
    EXPECT_FALSE(GUnitOf("").has_value());
    EXPECT_FALSE(GUnitOf("KX999").has_value());
    EXPECT_TRUE(FindGSensorEvents({}, *GUnitOf("PV750"), GThresholds{}).empty());
    EXPECT_TRUE(FindGSensorEvents(QuietSamples(10, 5, 1000), GUnit{0, 5}, GThresholds{}).empty());
    // Samples of a model not known give no G events, only the class's.
    auto loud = QuietSamples(10, 5, 1000);
    Push(loud, 5, 1000, 1, 2, 4, -0.9);
    EXPECT_TRUE(RecordingEvents(loud, "", RecordingClass::Normal, GThresholds{}).empty());
}

// RecordingEvents adds the event of the recording's class to the G events of a known model. The
// cases show how the two combine.
TEST(RecordingEvents, TheRecordingsOwnClass) {
    const GUnit unit = *GUnitOf("KX310P");
    auto withImpact = QuietSamples(60, unit.samplesPerSecond, unit.countsPerG);
    // A 0.2 s spike of -2.5 g at 31 s. It is pushed after the braking, but events still come back
    // ordered by time.
    Push(withImpact, unit.samplesPerSecond, unit.countsPerG, 1, 31, 31.2, -2.5);
    Push(withImpact, unit.samplesPerSecond, unit.countsPerG, 1, 10, 12, -0.6);
    auto bumpy = QuietSamples(60, unit.samplesPerSecond, unit.countsPerG);
    // A 0.9 g sideways spike at 44 s. In the Impact case it gives no G event of its own, only a
    // place for the impact recording's event.
    Push(bumpy, unit.samplesPerSecond, unit.countsPerG, 0, 44, 44.2, 0.9);
    const auto quiet = QuietSamples(60, unit.samplesPerSecond, unit.countsPerG);

    // An Impact class turns the Impact G event at 31 s into ImpactRecording at the same moment.
    // Without one, it takes the strongest moment, or second 0 without samples. Manual and Parking
    // always sit at second 0.
    struct Case {
        const char* what;
        RecordingClass recordingClass;
        const std::vector<TGSensorData>* samples;
        std::vector<Expected> events;
    } cases[] = {
        {"normal with an impact",
         RecordingClass::Normal,
         &withImpact,
         {{EventKind::HardBraking, 10}, {EventKind::Impact, 31}}},
        {"impact recording at its impact",
         RecordingClass::Impact,
         &withImpact,
         {{EventKind::HardBraking, 10}, {EventKind::ImpactRecording, 31}}},
        {"impact recording below the threshold: its strongest moment",
         RecordingClass::Impact,
         &bumpy,
         {{EventKind::ImpactRecording, 44}}},
        {"manual recording at its start",
         RecordingClass::Manual,
         &quiet,
         {{EventKind::ManualRecording, 0}}},
        {"parking recording at its start",
         RecordingClass::Parking,
         &quiet,
         {{EventKind::ParkingRecording, 0}}},
        {"impact recording without samples",
         RecordingClass::Impact,
         nullptr,
         {{EventKind::ImpactRecording, 0}}},
    };
    for (const auto& c : cases) {
        // Stands in for a null samples pointer, so every case passes a real vector reference.
        const std::vector<TGSensorData> none;
        const auto found =
            RecordingEvents(c.samples ? *c.samples : none, "KX310P", c.recordingClass, {});
        ASSERT_EQ(found.size(), c.events.size()) << c.what;
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].kind, c.events[i].kind) << c.what;
            EXPECT_GE(found[i].second, c.events[i].second) << c.what;
            EXPECT_LT(found[i].second, c.events[i].second + 1) << c.what;
        }
    }
}

// Half a million samples at extreme counts must still give an Impact recording's event. Every
// event second must stay within 0 to 100000.
TEST(GSensorEvents, DamagedSamplesStayCheap) {
    // Half a million samples at the extremes of a 32-bit count.
    std::vector<TGSensorData> wild(500000);
    for (std::size_t i = 0; i < wild.size(); ++i) {
        wild[i].x = (i % 2) ? INT32_MAX : INT32_MIN;
        // y steps by 7919 counts per sample and z falls by one, so the axes do not repeat in step
        // with x.
        wild[i].y = static_cast<int32_t>(i * 7919);
        wild[i].z = -static_cast<int32_t>(i);
    }
    const auto found = RecordingEvents(wild, "KX640T", RecordingClass::Impact, GThresholds{});
    EXPECT_FALSE(found.empty());
    for (const auto& e : found) {
        EXPECT_GE(e.second, 0);
        EXPECT_LE(e.second, 100000);
    }
}

} // namespace
} // namespace tavolix
