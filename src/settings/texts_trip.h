#pragma once
// The keys of the texts of trips, events and the route map (keys 400-449).
namespace tavolix {

// What the map says of a point of the route under the mouse; the labels
// end with their language's colon.
inline constexpr int kTripTimeLabelKey = 400;
inline constexpr int kTripSpeedLabelKey = 401;
inline constexpr int kTripRecordingLabelKey = 402;
// After a speed the recorder did not store (with its own leading space).
inline constexpr int kTripComputedSpeedKey = 403;
inline constexpr int kTripPlayFromHereKey = 404;

// Speed and distance units, as the speed unit setting goes.
inline constexpr int kUnitKmhKey = 405;
inline constexpr int kUnitMphKey = 406;
inline constexpr int kUnitKnotsKey = 407;
inline constexpr int kUnitKmKey = 408;
inline constexpr int kUnitMileKey = 409;
inline constexpr int kUnitNauticalMileKey = 410;

// The legend.
inline constexpr int kLegendSpeedKey = 411;
inline constexpr int kLegendComputedKey = 412;
inline constexpr int kLegendJoinKey = 413;

// The events.
inline constexpr int kEventHardBrakingKey = 414;
inline constexpr int kEventHardAccelerationKey = 415;
inline constexpr int kEventSharpTurnKey = 416;
inline constexpr int kEventImpactKey = 417;
inline constexpr int kEventImpactRecordingKey = 418;
inline constexpr int kEventManualRecordingKey = 419;
inline constexpr int kEventParkingRecordingKey = 420;
inline constexpr int kEventPlayFromBeforeKey = 421;
inline constexpr int kNextEventKey = 422;
inline constexpr int kPreviousEventKey = 423;
inline constexpr int kNoMoreEventsKey = 424;

// The trip's summary; the labels end with their language's colon.
inline constexpr int kTripSummaryTitleKey = 425;
inline constexpr int kTripStartLabelKey = 426;
inline constexpr int kTripEndLabelKey = 427;
inline constexpr int kTripDurationLabelKey = 428;
inline constexpr int kTripDistanceLabelKey = 429;
inline constexpr int kTripAverageSpeedLabelKey = 430;
inline constexpr int kTripTopSpeedLabelKey = 431;
inline constexpr int kTripEventsLabelKey = 432;
inline constexpr int kTripRecordingsLabelKey = 433;

// The mark beside a speed computed from positions, and its tooltip.
inline constexpr int kComputedSpeedMarkKey = 434;
inline constexpr int kComputedSpeedTipKey = 435;
// The keys that jump from event to event, as the event marks' tooltips say.
inline constexpr int kEventKeysHintKey = 436;
// The map's menu.
inline constexpr int kExportTripRouteMenuKey = 437;

} // namespace tavolix
