#pragma once
// What the map page holds, asked and waited for by a test.
#include "map/web_map_view.h"

#include "../support/wait_until.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>

namespace tavolix::test {

inline QJsonObject PageState(TWebMapView& view) {
    QString answer;
    bool done = false;
    view.QueryState([&](const QString& s) {
        answer = s;
        done = true;
    });
    WaitUntil([&] { return done; }, 10000);
    return QJsonDocument::fromJson(answer.toUtf8()).object();
}

// Where a position lies in the page's view, in its pixels.
inline QPoint PixelOf(TWebMapView& view, double lat, double lon) {
    QPoint p(-1, -1);
    bool done = false;
    view.page()->runJavaScript(QString("JSON.stringify(tavolixMap.pixelOf(%1,%2))")
                                   .arg(lat, 0, 'f', 7)
                                   .arg(lon, 0, 'f', 7),
                               [&](const QVariant& v) {
                                   const QJsonArray a =
                                       QJsonDocument::fromJson(v.toString().toUtf8()).array();
                                   p = QPoint(qRound(a[0].toDouble()), qRound(a[1].toDouble()));
                                   done = true;
                               });
    WaitUntil([&] { return done; }, 10000);
    return p;
}

} // namespace tavolix::test
