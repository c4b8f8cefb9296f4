#pragma once
#include "map/map_view.h"

#include <map>
#include <string>
#include <vector>

namespace tavolix::test {

// Keeps what a real map would show, and the calls that got there.
class FakeMapView : public IMapView {
public:
    void SetCenterCoordinate(double lat, double lon) override {
        center = {lat, lon};
        calls.push_back("center");
    }
    void ClearPolylines() override {
        lines.clear();
        calls.push_back("clearPolylines");
    }
    void ClearCircles() override {
        circles.clear();
        calls.push_back("clearCircles");
    }
    void BeginUpdate() override { ++depth; }
    void EndUpdate() override { --depth; }
    int AddPolyline(const std::vector<MapCoordinate>& points, bool close,
                    const PolylineStyle& style) override {
        lines[nextId] = points;
        lastStyle = style;
        closed = close;
        calls.push_back("addPolyline");
        pointsSent += points.size();
        return nextId++;
    }
    void ExtendPolyline(int id, const std::vector<MapCoordinate>& more) override {
        auto& l = lines.at(id);
        l.insert(l.end(), more.begin(), more.end());
        calls.push_back("extendPolyline");
        pointsSent += more.size();
    }
    void AddCircle(const MapCoordinate& c, double radius, const CircleStyle& style) override {
        circles.push_back(c);
        lastRadius = radius;
        lastCircle = style;
        calls.push_back("addCircle");
    }

    MapCoordinate center;
    std::map<int, std::vector<MapCoordinate>> lines;
    std::vector<MapCoordinate> circles;
    std::vector<std::string> calls;
    PolylineStyle lastStyle;
    CircleStyle lastCircle;
    double lastRadius = 0;
    bool closed = true;
    int depth = 0;
    int nextId = 1;
    std::size_t pointsSent = 0;
};

} // namespace tavolix::test
