#pragma once
// What the map page holds, asked and waited for by a test.
#include "map/web_map_view.h"

#include "../support/wait_until.h"
#include <QJsonDocument>
#include <QJsonObject>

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

} // namespace tavolix::test
