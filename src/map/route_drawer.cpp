/*
 * Mirrors the route of a playing recording onto the map with few polylines. prDrawRoute cuts arr_
 * to index + 1 points and sets its last slot; ShowRoute then skips a route already within a drawn
 * line, extends a drawn line the route continues, or adds a new one. lines_[i] and lineIds_[i]
 * describe the same polyline.
 */
#include "map/route_drawer.h"

#include <algorithm>

namespace tavolix {

namespace {
// An empty prefix matches anything, and equal vectors count as prefixes of each other.
bool IsPrefix(const std::vector<MapCoordinate>& prefix, const std::vector<MapCoordinate>& of) {
    return prefix.size() <= of.size() && std::equal(prefix.begin(), prefix.end(), of.begin());
}
} // namespace

void TRouteDrawer::ClearLines(IMapView& map) {
    map.ClearPolylines();
    lines_.clear();
    lineIds_.clear();
}

void TRouteDrawer::NewCatalogue(IMapView& map) {
    ClearLines(map);
}

void TRouteDrawer::ShowRoute(IMapView& map) {
    for (const auto& line : lines_) {
        if (IsPrefix(arr_, line)) {
            return; // already on the map
        }
    }
    map.BeginUpdate();
    // Newest line first: with a drawn line [A,B] and arr_ [A,B,C], only C is appended to it.
    for (std::size_t i = lines_.size(); i-- > 0;) {
        if (IsPrefix(lines_[i], arr_)) {
            std::vector<MapCoordinate> more(
                arr_.begin() + static_cast<std::ptrdiff_t>(lines_[i].size()), arr_.end());
            map.ExtendPolyline(lineIds_[i], more);
            lines_[i] = arr_;
            map.EndUpdate();
            return;
        }
    }
    lineIds_.push_back(map.AddPolyline(arr_, false, kRouteStyle));
    lines_.push_back(arr_);
    map.EndUpdate();
}

void TRouteDrawer::prDrawRoute(IMapView& map, int index, double lat, double lon,
                               std::vector<TGPSDATA>& gps) {
    // The map keeps whatever was done when something fails in here.
    try {
        if (index < 0) {
            return;
        }
        map.ClearCircles();
        map.SetCenterCoordinate(lat, lon);
        if (index == 0) {
            ClearLines(map);
        }
        // The last sample has no next one, so only the centre moves.
        const auto next = static_cast<std::size_t>(index) + 1;
        if (next >= gps.size()) {
            return;
        }
        arr_.resize(next);
        // A zero coordinate counts as missing, and the copied value is written back into the
        // caller's gps.
        if (gps[next].dwLat == 0) {
            gps[next].dwLat = gps[index].dwLat;
        }
        if (gps[next].dwLon == 0) {
            gps[next].dwLon = gps[index].dwLon;
        }
        const MapCoordinate ahead{gps[next].dwLat, gps[next].dwLon};
        arr_[static_cast<std::size_t>(index)] = ahead;
        ShowRoute(map);
        map.BeginUpdate();
        map.AddCircle(ahead, kPositionRadius, kPositionStyle);
        map.EndUpdate();
    } catch (...) {
    }
}

} // namespace tavolix
