#pragma once
#include "map/map_view.h"

#include <map>
#include <optional>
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
        // This total counts points across both adding and extending, so tests can see how many
        // points were sent overall.
        pointsSent += points.size();
        // Ids start at 1 and go up with each new polyline. Ids are never reused, not even after
        // ClearPolylines.
        return nextId++;
    }
    void ExtendPolyline(int id, const std::vector<MapCoordinate>& more) override {
        // at() throws std::out_of_range for an id that was never returned or was already cleared.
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
    void ShowTrip(const Trip& t) override {
        trip = t;
        calls.push_back("showTrip");
    }
    void ShowEvents(const std::vector<EventMark>& marks) override {
        events = marks;
        calls.push_back("showEvents");
    }
    void MoveTripMarker(int row, double second) override {
        marker = {row, second};
        calls.push_back("moveTripMarker");
    }
    void ClearTrip() override {
        trip.reset();
        events.clear();
        // The trip marker is left where it was. Only the trip and its event marks are cleared.
        calls.push_back("clearTrip");
    }
    void SetSpeedUnit(int unit) override { speedUnit = unit; }
    void SetTripTexts(const TripMapTexts& t) override { texts = t; }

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
    std::optional<Trip> trip;
    std::vector<EventMark> events;
    // Row -1 means no trip marker has been moved yet.
    std::pair<int, double> marker{-1, 0};
    int speedUnit = 0;
    TripMapTexts texts;
};

} // namespace tavolix::test
