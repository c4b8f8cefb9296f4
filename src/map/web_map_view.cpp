/*
 * Drives the map page in a Qt WebEngine view by running JavaScript text. Every call goes through
 * Run, which holds scripts while the page loads or an update is open; Flush later sends them as
 * one script, in order. TMapPageHost, registered on a web channel, turns the page's clicks and
 * drawing reports into signals that the view maps onto trip points, event marks or the current
 * drawing. A trip goes out as a begin call, then batches of points on later turns of the event
 * loop, then an end call, all tagged with draw_.
 */
#include "map/web_map_view.h"

#include "map/trip_drawing.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <QUrlQuery>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <cmath>

namespace tavolix {

// 17 significant digits give the page back the same double.
QString JsNumber(double value) {
    if (!std::isfinite(value)) {
        return QStringLiteral("0");
    }
    return QString::number(value, 'g', 17);
}

namespace {
// Coordinates are interleaved: two points give [lat1,lon1,lat2,lon2].
QString Flat(const std::vector<MapCoordinate>& points) {
    QStringList parts;
    parts.reserve(static_cast<int>(points.size() * 2));
    for (const auto& p : points) {
        parts << JsNumber(p.latitude) << JsNumber(p.longitude);
    }
    return "[" + parts.join(',') + "]";
}
// A bare r,g,b, so one colour fills three arguments of the page's call.
QString Rgb(const MapColour& c) {
    return QString("%1,%2,%3").arg(c.r).arg(c.g).arg(c.b);
}
QString Script(const std::string& s) {
    return QString::fromStdString(s);
}
} // namespace

void TMapPageHost::routeClicked(double lat, double lon) {
    // Non-finite positions from the page are dropped.
    if (std::isfinite(lat) && std::isfinite(lon)) {
        emit RouteClicked(lat, lon);
    }
}

void TMapPageHost::eventClicked(int index) {
    emit EventClicked(index);
}

void TMapPageHost::tripDrawn(int draw) {
    emit TripDrawn(draw);
}

TWebMapView::TWebMapView(const QString& pageFolder, bool offline, QWidget* parent)
    : QWebEngineView(parent) {
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    // A failed load drops the queue and sets failed_, after which Run drops calls until a load
    // succeeds; a good load sends the queue.
    connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) {
        ready_ = ok;
        failed_ = !ok;
        if (ok) {
            Flush();
        } else {
            pending_.clear();
        }
        emit PageLoaded(ok);
    });

    // The page talks back through a web channel; its script comes with Qt
    // and is put into the page before the page's own.
    host_ = new TMapPageHost(this);
    channel_ = new QWebChannel(this);
    channel_->registerObject(QStringLiteral("host"), host_);
    page()->setWebChannel(channel_);
    QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (channelScript.open(QIODevice::ReadOnly)) {
        QWebEngineScript script;
        script.setName(QStringLiteral("qwebchannel"));
        script.setSourceCode(QString::fromUtf8(channelScript.readAll()));
        // Runs at document creation, so qwebchannel.js is there before the page's own scripts; if
        // the resource can't be opened, nothing is inserted.
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        page()->scripts().insert(script);
    }
    connect(host_, &TMapPageHost::RouteClicked, this, [this](double lat, double lon) {
        if (!trip_) {
            return;
        }
        // The click becomes the recording row and second of the nearest trip point, if there is
        // one.
        if (const auto k = NearestTripPoint(*trip_, lat, lon)) {
            const TripPoint& p = trip_->points[*k];
            emit RoutePointClicked(p.row, p.second);
        }
    });
    connect(host_, &TMapPageHost::EventClicked, this, [this](int index) {
        // index refers to marks_ as last sent, and anything outside it is ignored.
        if (index >= 0 && static_cast<std::size_t>(index) < marks_.size()) {
            const PlayTarget& t = marks_[static_cast<std::size_t>(index)].play;
            emit EventMarkClicked(t.row, t.second);
        }
    });
    connect(host_, &TMapPageHost::TripDrawn, this, [this](int draw) {
        // Reports of an older drawing are ignored.
        if (draw == draw_) {
            emit TripDrawn();
        }
    });

    tripSender_ = new QTimer(this);
    tripSender_->setSingleShot(true);
    // Zero interval and single shot: each piece leaves on a later turn of the event loop, and each
    // piece starts the timer for the next.
    tripSender_->setInterval(0);
    connect(tripSender_, &QTimer::timeout, this, [this] { SendNextTripPiece(); });

    QUrl url = QUrl::fromLocalFile(QDir(pageFolder).absoluteFilePath("index.html"));
    if (offline) {
        QUrlQuery q;
        q.addQueryItem("offline", "1");
        url.setQuery(q);
    }
    // The design-time marker belongs to the page from the start.
    AddMarker(40.689247, -74.044502);
    load(url);
}

TWebMapView::~TWebMapView() = default;

void TWebMapView::Run(const QString& script) {
    // The guard makes a script do nothing on a page without tavolixMap.
    const QString guarded = "if (window.tavolixMap) { " + script + " }";
    if (failed_) {
        return;
    }
    if (!ready_ || updateDepth_ > 0) {
        pending_ << guarded;
        return;
    }
    page()->runJavaScript(guarded);
}

void TWebMapView::Flush() {
    if (!ready_ || updateDepth_ > 0 || pending_.isEmpty()) {
        return;
    }
    // Queued scripts run as one, joined by new lines, in the order they came.
    page()->runJavaScript(pending_.join('\n'));
    pending_.clear();
}

void TWebMapView::SetCenterCoordinate(double latitude, double longitude) {
    Run(QString("tavolixMap.setCenter(%1,%2);").arg(JsNumber(latitude), JsNumber(longitude)));
}

void TWebMapView::ClearPolylines() {
    Run("tavolixMap.clearPolylines();");
}

void TWebMapView::ClearCircles() {
    Run("tavolixMap.clearCircles();");
}

void TWebMapView::BeginUpdate() {
    ++updateDepth_;
}

void TWebMapView::EndUpdate() {
    // Only the outermost EndUpdate flushes, and one without a BeginUpdate is ignored.
    if (updateDepth_ > 0 && --updateDepth_ == 0) {
        Flush();
    }
}

int TWebMapView::AddPolyline(const std::vector<MapCoordinate>& points, bool close,
                             const PolylineStyle& style) {
    // Ids count up from 1 and are not reset when polylines are cleared.
    const int id = nextId_++;
    Run(QString("tavolixMap.addPolyline(%1,%2,%3,%4,%5);")
            .arg(id)
            .arg(Flat(points), close ? "true" : "false", Rgb(style.stroke))
            .arg(style.strokeWidth));
    return id;
}

void TWebMapView::ExtendPolyline(int id, const std::vector<MapCoordinate>& morePoints) {
    Run(QString("tavolixMap.extendPolyline(%1,%2);").arg(id).arg(Flat(morePoints)));
}

void TWebMapView::AddCircle(const MapCoordinate& centre, double radius, const CircleStyle& style) {
    Run(QString("tavolixMap.addCircle(%1,%2,%3,%4,%5,%6,%7);")
            .arg(JsNumber(centre.latitude), JsNumber(centre.longitude), JsNumber(radius),
                 Rgb(style.fill), JsNumber(style.fillOpacity), Rgb(style.stroke))
            .arg(style.strokeWidth));
}

void TWebMapView::AddMarker(double latitude, double longitude) {
    Run(QString("tavolixMap.addMarker(%1,%2);").arg(JsNumber(latitude), JsNumber(longitude)));
}

void TWebMapView::ShowTrip(const Trip& trip) {
    // The marker is forgotten only for another drive; the same drive, grown or shrunk, keeps it.
    const bool fit = !trip_ || IsAnotherTrip(trip_->firstRow, trip_->lastRow, trip);
    if (fit) {
        markerAt_.reset(); // the marker of another drive
    }
    trip_ = std::make_shared<const Trip>(trip);
    SendTrip(fit);
    ShowEvents(EventMarks(*trip_));
}

void TWebMapView::SendTrip(bool fitView) {
    // A new draw number lets the page, and the TripDrawn check, drop whatever belongs to older
    // drawings.
    ++draw_;
    sentPoints_ = 0;
    endSent_ = false;
    Run(Script(TripBeginCall(*trip_, draw_, fitView, speedUnit_)));
    // The page places the marker once the route reaches its point.
    markerPoint_ = -2;
    SendMarker();
    tripSender_->start();
}

// For example, 6000 points go out as batches from 0, 2500 and 5000 on three turns, then the end on
// a fourth; an empty trip sends its end on the first turn.
void TWebMapView::SendNextTripPiece() {
    if (!trip_ || endSent_) {
        return;
    }
    if (sentPoints_ < trip_->points.size()) {
        Run(Script(TripPointsCall(*trip_, draw_, speedUnit_, sentPoints_, kTripBatchPoints)));
        sentPoints_ = std::min(trip_->points.size(), sentPoints_ + kTripBatchPoints);
    } else {
        Run(Script(TripEndCall(*trip_, draw_)));
        endSent_ = true;
        return;
    }
    tripSender_->start();
}

void TWebMapView::ShowEvents(const std::vector<EventMark>& marks) {
    marks_ = marks;
    Run(Script(EventMarksCall(marks_)));
}

void TWebMapView::MoveTripMarker(int row, double second) {
    markerAt_ = std::make_pair(row, second);
    SendMarker();
}

void TWebMapView::SendMarker() {
    // -1 when there is no trip, no moment, or no point at that moment.
    std::ptrdiff_t k = -1;
    if (trip_ && markerAt_) {
        if (const auto at = TripPointAt(*trip_, markerAt_->first, markerAt_->second)) {
            k = static_cast<std::ptrdiff_t>(*at);
        }
    }
    if (k == markerPoint_) {
        return;
    }
    markerPoint_ = k;
    Run(QString("tavolixMap.moveMarker(%1);").arg(k));
}

void TWebMapView::ClearTrip() {
    trip_.reset();
    marks_.clear();
    tripSender_->stop();
    // Stopping the timer and marking the end as sent stop any further pieces, and the new draw
    // number makes a late report of the old drawing be ignored.
    endSent_ = true;
    ++draw_;
    markerAt_.reset();
    markerPoint_ = -2;
    Run("tavolixMap.clearTrip();");
}

void TWebMapView::SetSpeedUnit(int speedUnit) {
    if (speedUnit == speedUnit_) {
        return;
    }
    speedUnit_ = speedUnit;
    if (trip_) {
        // The colours follow the bands of the unit: the route again, in place.
        SendTrip(false);
    }
}

void TWebMapView::SetTripTexts(const TripMapTexts& texts) {
    Run(Script(TripTextsCall(texts)));
}

void TWebMapView::QueryState(std::function<void(const QString&)> done) {
    // Runs at once, bypassing the queue, and yields an empty string when the page has no
    // tavolixMap.
    page()->runJavaScript("window.tavolixMap ? tavolixMap.state() : ''",
                          [done](const QVariant& v) { done(v.toString()); });
}

} // namespace tavolix
