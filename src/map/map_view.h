#pragma once
// The operations the window uses on its map, whatever draws it.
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
};

} // namespace tavolix
