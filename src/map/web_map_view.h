#pragma once
// The route map in an embedded browser: our own page on the OpenLayers
// library, driven with numbers only. The page loads in the background;
// calls made before it is ready wait in order and run when it is. The page
// answers through a web channel: clicks on the route and on event marks,
// and the end of a trip's drawing.
#include "map/map_view.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QWebEngineView>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QWebChannel;

namespace tavolix {

// What the page may call on the viewer. Every argument is checked: the page
// is ours, but a number that is not one is dropped.
class TMapPageHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    // A click on the route at this position.
    void routeClicked(double lat, double lon);
    // A click on event mark `index` of the marks given last.
    void eventClicked(int index);
    // Drawing `draw` is on the screen.
    void tripDrawn(int draw);

signals:
    void RouteClicked(double lat, double lon);
    void EventClicked(int index);
    void TripDrawn(int draw);
};

class TWebMapView : public QWebEngineView, public IMapView {
    Q_OBJECT
public:
    // pageFolder holds index.html and its scripts; offline leaves out the
    // base map tiles.
    TWebMapView(const QString& pageFolder, bool offline, QWidget* parent = nullptr);
    ~TWebMapView() override;

    void SetCenterCoordinate(double latitude, double longitude) override;
    void ClearPolylines() override;
    void ClearCircles() override;
    void BeginUpdate() override;
    void EndUpdate() override;
    int AddPolyline(const std::vector<MapCoordinate>& points, bool close,
                    const PolylineStyle& style) override;
    void ExtendPolyline(int id, const std::vector<MapCoordinate>& morePoints) override;
    void AddCircle(const MapCoordinate& centre, double radius, const CircleStyle& style) override;
    void AddMarker(double latitude, double longitude);

    // The route goes to the page a piece per turn of the event loop, so the
    // window never waits for a long trip; the page draws it in pieces too.
    void ShowTrip(const Trip& trip) override;
    void ShowEvents(const std::vector<EventMark>& marks) override;
    void MoveTripMarker(int row, double second) override;
    void ClearTrip() override;
    void SetSpeedUnit(int speedUnit) override;
    void SetTripTexts(const TripMapTexts& texts) override;

    bool PageReady() const { return ready_; }
    // Asks the page what it holds (JSON text), for tests.
    void QueryState(std::function<void(const QString&)> done);

    // Points of the route per call to the page.
    static constexpr std::size_t kTripBatchPoints = 2500;

signals:
    void PageLoaded(bool ok);
    // A click on the trip's route: the recording and second of its nearest fix.
    void RoutePointClicked(int row, int second);
    // A click on an event mark: where playing starts to show it.
    void EventMarkClicked(int row, double second);
    // The page shows the trip given last, route, joins and events.
    void TripDrawn();

private:
    void Run(const QString& script);
    void Flush();
    void SendNextTripPiece();
    void SendTrip(bool fitView);
    void SendMarker();

    bool ready_ = false;
    bool failed_ = false;
    int nextId_ = 1;
    int updateDepth_ = 0;
    QStringList pending_;

    TMapPageHost* host_ = nullptr;   // child
    QWebChannel* channel_ = nullptr; // child
    // The trip on the map, its marks and the drawing under way.
    std::shared_ptr<const Trip> trip_;
    std::vector<EventMark> marks_;
    int draw_ = 0;
    std::size_t sentPoints_ = 0;
    bool endSent_ = true;
    int speedUnit_ = 0;
    // The moment the marker shows, kept for the drawings to come.
    std::optional<std::pair<int, double>> markerAt_;
    std::ptrdiff_t markerPoint_ = -2;
    QTimer* tripSender_ = nullptr; // child
};

// A finite number as JavaScript source text (0 for anything else).
QString JsNumber(double value);

} // namespace tavolix
