#pragma once
// The operations the window uses on its map, whatever draws it.
#include "map/trip_marks.h"
#include "telemetry/trip.h"

#include <vector>

namespace tavolix {

struct MapCoordinate {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const MapCoordinate&) const = default;
};

struct MapColour {
    int r = 0, g = 0, b = 0;
    bool operator==(const MapColour&) const = default;
};

struct PolylineStyle {
    MapColour stroke;
    int strokeWidth = 1;
};

struct CircleStyle {
    MapColour fill;
    double fillOpacity = 1.0;
    MapColour stroke;
    int strokeWidth = 1;
};

class IMapView {
public:
    virtual ~IMapView() = default;
    virtual void SetCenterCoordinate(double latitude, double longitude) = 0;
    virtual void ClearPolylines() = 0;
    virtual void ClearCircles() = 0;
    // Changes between these two reach the map together.
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    // An open (or closed) line through the points in order; returns its id.
    virtual int AddPolyline(const std::vector<MapCoordinate>& points, bool close,
                            const PolylineStyle& style) = 0;
    // Appends points to a line added before.
    virtual void ExtendPolyline(int id, const std::vector<MapCoordinate>& morePoints) = 0;
    virtual void AddCircle(const MapCoordinate& centre, double radius,
                           const CircleStyle& style) = 0;

    // The drive of the recording that plays. A map that cannot draw it
    // leaves these alone.
    //
    // The trip's whole route coloured by speed (in the unit of
    // SetSpeedUnit, the seconds whose speed was computed from positions
    // dashed), the starts of its later recordings faintly ringed, and its
    // events. A trip sharing no recording with the one shown before is fitted
    // into the view; the same trip shown again as readings end keeps the
    // user's pan and zoom.
    virtual void ShowTrip(const Trip&) {}
    // Replaces the event marks of the trip shown.
    virtual void ShowEvents(const std::vector<EventMark>&) {}
    // The position marker at the fix shown at this moment of the trip; the
    // route behind it stays bright, the route ahead fades.
    virtual void MoveTripMarker(int /*row*/, double /*second*/) {}
    virtual void ClearTrip() {}
    // 0 km/h, 1 mi/h, 2 knots: the legend, the colours and the tooltips.
    virtual void SetSpeedUnit(int) {}
    // The words of the legend, the tooltips and the events.
    virtual void SetTripTexts(const TripMapTexts&) {}
};

} // namespace tavolix
