#pragma once
// The route drawn while a recording plays: the view follows the shown
// sample, the line runs one second ahead to the next sample, and a circle
// marks that next position.
#include "map/map_view.h"
#include "telemetry/records.h"

#include <vector>

namespace tavolix {

inline constexpr PolylineStyle kRouteStyle{{0, 255, 43}, 3};
inline constexpr CircleStyle kPositionStyle{{0, 0, 255}, 1.0, {172, 172, 255}, 5};
inline constexpr double kPositionRadius = 5.0;

class TRouteDrawer {
public:
    // Draws sample index of gps (whose position passed the display's checks).
    // Fills a missing next position from this one, in the array too.
    void prDrawRoute(IMapView& map, int index, double lat, double lon, std::vector<TGPSDATA>& gps);
    // A new catalogue: the lines go, the circle and the route points stay.
    void NewCatalogue(IMapView& map);

    // Route points: slot i holds the position of sample i + 1.
    const std::vector<MapCoordinate>& Points() const { return arr_; }
    // The lines now on the map, as drawn.
    const std::vector<std::vector<MapCoordinate>>& Lines() const { return lines_; }

private:
    void ClearLines(IMapView& map);
    void ShowRoute(IMapView& map);

    std::vector<MapCoordinate> arr_;
    // Every call used to add one more line holding all the points; the map
    // then held a copy of the route per second. Instead each line on the map
    // is extended while the route grows along it, and a new line is added
    // only where the route leaves every line drawn so far: the same picture.
    std::vector<std::vector<MapCoordinate>> lines_;
    std::vector<int> lineIds_;
};

} // namespace tavolix
