#include "map/web_map_view.h"

#include <QDir>
#include <QUrl>
#include <QUrlQuery>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <cmath>

namespace tavolix {

QString JsNumber(double value) {
    if (!std::isfinite(value)) {
        return QStringLiteral("0");
    }
    return QString::number(value, 'g', 17);
}

namespace {
QString Flat(const std::vector<MapCoordinate>& points) {
    QStringList parts;
    parts.reserve(static_cast<int>(points.size() * 2));
    for (const auto& p : points) {
        parts << JsNumber(p.latitude) << JsNumber(p.longitude);
    }
    return "[" + parts.join(',') + "]";
}
QString Rgb(const MapColour& c) {
    return QString("%1,%2,%3").arg(c.r).arg(c.g).arg(c.b);
}
} // namespace

TWebMapView::TWebMapView(const QString& pageFolder, bool offline, QWidget* parent)
    : QWebEngineView(parent) {
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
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

void TWebMapView::Run(const QString& script) {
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
    if (updateDepth_ > 0 && --updateDepth_ == 0) {
        Flush();
    }
}

int TWebMapView::AddPolyline(const std::vector<MapCoordinate>& points, bool close,
                             const PolylineStyle& style) {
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

void TWebMapView::QueryState(std::function<void(const QString&)> done) {
    page()->runJavaScript("window.tavolixMap ? tavolixMap.state() : ''",
                          [done](const QVariant& v) { done(v.toString()); });
}

} // namespace tavolix
