#pragma once
// The route map in an embedded browser: our own page on the OpenLayers
// library, driven with numbers only. The page loads in the background;
// calls made before it is ready wait in order and run when it is.
#include "map/map_view.h"

#include <QStringList>
#include <QWebEngineView>
#include <functional>

namespace tavolix {

class TWebMapView : public QWebEngineView, public IMapView {
    Q_OBJECT
public:
    // pageFolder holds index.html and its scripts; offline leaves out the
    // base map tiles.
    TWebMapView(const QString& pageFolder, bool offline, QWidget* parent = nullptr);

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

    bool PageReady() const { return ready_; }
    // Asks the page what it holds (JSON text), for tests.
    void QueryState(std::function<void(const QString&)> done);

signals:
    void PageLoaded(bool ok);

private:
    void Run(const QString& script);
    void Flush();

    bool ready_ = false;
    bool failed_ = false;
    int nextId_ = 1;
    int updateDepth_ = 0;
    QStringList pending_;
};

// A finite number as JavaScript source text (0 for anything else).
QString JsNumber(double value);

} // namespace tavolix
