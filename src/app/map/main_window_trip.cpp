// The drive on the map: the trip of the recording on display drawn whole,
// its marker following the picture, its events on the map and the position
// bar, the jumps from event to event, a click on the route or an event that
// plays that moment, the trip's summary and the computed-speed mark.
#include "app/main_window.h"
#include "app/map/mouse_through_label.h"
#include "map/trip_drawing.h"
#include "map/trip_texts.h"
#include "map/web_map_view.h"
#include "playback/telemetry_display.h"
#include "settings/texts_trip.h"

#include <QKeySequence>
#include <algorithm>
#include <cmath>

namespace tavolix {

namespace {
const TLangTable& TableOf(const TfrmMain& w) {
    const TLangTable* table = TableFor(w.gstlTables, w.gstrDefaultLang);
    return table ? *table : w.gstlTables.eng;
}

std::int64_t Micro(double seconds) {
    return static_cast<std::int64_t>(std::llround(seconds * 1e6));
}
} // namespace

void TfrmMain::BuildTrips() {
    tmTripRedraw = new QTimer(this); // owned by the window
    tmTripRedraw->setSingleShot(true);
    connect(tmTripRedraw, &QTimer::timeout, this,
            [this] { Guarded([&] { prShowTripOfRow(gintArrIndex, true); }); });

    // The map answers a click with the recording and second it names; the
    // playing sequence takes it from there.
    if (auto* web = qobject_cast<TWebMapView*>(WebBrowser)) {
        connect(web, &TWebMapView::RoutePointClicked, this, [this](int row, int second) {
            Guarded([&] { playbackSequence.OpenRowAt(row, Micro(second)); });
        });
        connect(web, &TWebMapView::EventMarkClicked, this, [this](int row, double second) {
            Guarded([&] { playbackSequence.OpenRowAt(row, Micro(second)); });
        });
    }

    // It lies over a corner of the map: that corner still takes clicks and drags.
    lblTripSummary = new MouseThroughLabel(WebBrowser, pnlRear); // owned by pnlRear
    lblTripSummary->setObjectName("lblTripSummary");
    lblTripSummary->setStyleSheet(
        "QLabel { color: white; background: rgba(0,0,0,150); padding: 1px 4px; }");
    lblTripSummary->hide();

    lblComputedSpeed = new QLabel(pnlTop); // owned by pnlTop
    lblComputedSpeed->setObjectName("lblComputedSpeed");
    lblComputedSpeed->setGeometry(80, 4, 52, 15);
    lblComputedSpeed->setStyleSheet("QLabel { color: black; background: rgb(255,200,0); }");
    lblComputedSpeed->setAlignment(Qt::AlignCenter);
    QFont small = lblComputedSpeed->font();
    small.setPixelSize(10);
    small.setBold(true);
    lblComputedSpeed->setFont(small);
    lblComputedSpeed->hide();

    // The jumps sit in the picture's menu, their keys beside them.
    mnuClip->addSeparator();
    mnuNextEvent =
        mnuClip->addAction(QString(), this, [this] { Guarded([&] { prJumpToEvent(1); }); });
    mnuPreviousEvent =
        mnuClip->addAction(QString(), this, [this] { Guarded([&] { prJumpToEvent(-1); }); });
    for (auto [action, key] :
         {std::pair{mnuNextEvent, Qt::Key_N}, std::pair{mnuPreviousEvent, Qt::Key_P}}) {
        action->setShortcut(QKeySequence(key));
        action->setShortcutContext(Qt::WidgetShortcut);
    }
    // The map's menu: the trip on it as a route file.
    mnuMap = new QMenu(this);
    mnuMap->setObjectName("mnuMap");
    mnuExportTripRoute =
        mnuMap->addAction(QString(), this, [this] { Guarded([&] { prExportTripRoute(); }); });
    WebBrowser->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(WebBrowser, &QWidget::customContextMenuRequested, this, [this](QPoint at) {
        mnuExportTripRoute->setEnabled(shownTripData && !shownTripData->points.empty());
        mnuMap->popup(WebBrowser->mapToGlobal(at));
    });
    connect(mnuClip, &QMenu::aboutToShow, this, [this] {
        const bool any = trips.RowCount() > 0;
        mnuNextEvent->setEnabled(any);
        mnuPreviousEvent->setEnabled(any);
    });
}

void TfrmMain::prResetTrips(TripBook next) {
    tmTripRedraw->stop();
    trips = std::move(next);
    shownTrip = -1;
    shownTripData.reset();
    Map().ClearTrip();
    trkBar->SetTicks({});
    prShowTripSummary();
}

void TfrmMain::prTripReadingFinished(int row) {
    if (row < 0 || row >= trips.RowCount()) {
        return;
    }
    const std::optional<TFileData> entry = arrFileData.Snapshot(row);
    if (!entry) {
        return;
    }
    const TripChange change = trips.SetTelemetry(row, *entry);
    if (gintArrIndex < 0 || !change.Touches(gintArrIndex)) {
        return;
    }
    if (row == gintArrIndex) {
        prShowBarEvents();
    }
    // A trip that is whole, or drawn for the first time, goes to the map at
    // once; while readings end it is drawn again at most every
    // kTripRedrawMs, the readings meanwhile gathered into one drawing.
    const auto [first, last] = trips.TripRows(trips.TripOfRow(gintArrIndex));
    bool whole = true;
    for (int r = first; r <= last && whole; ++r) {
        whole = trips.IsRead(r);
    }
    const bool firstDrawing = shownTrip < 0 || !shownTripData || shownTripData->points.empty();
    const qint64 sinceDrawn = tripDrawnAt_.isValid() ? tripDrawnAt_.elapsed() : kTripRedrawMs;
    if (whole || firstDrawing || sinceDrawn >= kTripRedrawMs) {
        tmTripRedraw->start(0);
    } else if (!tmTripRedraw->isActive()) {
        tmTripRedraw->start(static_cast<int>(kTripRedrawMs - sinceDrawn));
    }
}

bool TfrmMain::TripDrawsRow(int row) const {
    return shownTripData && row >= shownTripData->firstRow && row <= shownTripData->lastRow &&
           trips.IsRead(row) && !shownTripData->points.empty();
}

void TfrmMain::prShowTripOfRow(int row, bool redraw) {
    const int trip = trips.TripOfRow(row);
    if (trip < 0) {
        return; // no listed recording: its own route, as before trips
    }
    if (trip == shownTrip && !redraw) {
        return;
    }
    const bool drewRow = TripDrawsRow(row);
    tmTripRedraw->stop();
    tripDrawnAt_.start();
    shownTripData = trips.BuildTrip(trip);
    shownTrip = trip;
    Map().ShowTrip(*shownTripData);
    if (TripDrawsRow(row) && !drewRow) {
        // The recording's own route gives way to the trip's.
        Route().NewCatalogue(Map());
        Map().ClearCircles();
    }
    if (playbackSequence.LastPosition() >= 0) {
        prMoveTripMarker(PictureTime(playbackSequence.LastPosition()));
    }
    prShowTripSummary();
}

bool TfrmMain::prMoveTripMarker(std::int64_t time) {
    if (!TripDrawsRow(gintArrIndex)) {
        return false;
    }
    Map().MoveTripMarker(gintArrIndex, time == kNoTimeUs ? 0.0 : double(time) / 1e6);
    return true;
}

void TfrmMain::prJumpToEvent(int direction) {
    int row = gintArrIndex;
    double second = 0;
    if (row >= 0 && playbackSequence.FileOpen()) {
        const std::int64_t shown = PictureTime(playbackSequence.LastPosition());
        second = shown == kNoTimeUs ? 0.0 : std::max<double>(0.0, double(shown) / 1e6);
    } else {
        row = std::max(FocusedRow(), 0);
        // From the start of the focused row: its own first event is the next.
        second = direction > 0 ? -1.0 : 0.0;
    }
    const std::optional<TripEvent> event =
        direction > 0 ? trips.NextEvent(row, second) : trips.PreviousEvent(row, second);
    if (!event) {
        lblMessage->setText(LangText(kNoMoreEventsKey));
        return;
    }
    playbackSequence.OpenRowAt(event->playRow, Micro(event->playSecond));
}

void TfrmMain::prExportTripRoute() {
    if (!shownTripData || shownTripData->points.empty()) {
        return;
    }
    // The trip's recordings become the grid's chosen rows (the row playing
    // stays the focused one), and the route export takes them.
    QItemSelectionModel* selection = grdFiles->selectionModel();
    const QItemSelection rows(
        grdFilesModel->index(shownTripData->firstRow, 0),
        grdFilesModel->index(shownTripData->lastRow, grdFilesModel->columnCount() - 1));
    selection->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    prExportRoute(true);
}

void TfrmMain::prShowBarEvents() {
    const std::int64_t duration = playbackSequence.Duration();
    if (gintArrIndex < 0 || duration <= 0 || trkBar->maximum() <= 0) {
        trkBar->SetTicks({});
        return;
    }
    const TLangTable& table = TableOf(*this);
    const QString keys = LangText(kEventKeysHintKey);
    std::vector<TTrackBar::Tick> ticks;
    for (const TripEvent& e : trips.RowEvents(gintArrIndex)) {
        const std::int64_t at = std::clamp<std::int64_t>(Micro(e.second), 0, duration);
        TTrackBar::Tick t;
        t.value = static_cast<int>(static_cast<qint64>(trkBar->maximum()) * at / duration);
        t.tip = QString::fromStdString(EventName(e.kind, table) + "  " +
                                       TelemetryTimeText(at).substr(0, 8)) +
                "\n" + keys;
        ticks.push_back(std::move(t));
    }
    trkBar->SetTicks(std::move(ticks));
}

void TfrmMain::prShowTripSummary() {
    if (!shownTripData || shownTripData->points.empty()) {
        lblTripSummary->hide();
        return;
    }
    const std::vector<std::string> lines =
        TripSummaryLines(shownTripData->summary, gintSpeedUnit, TableOf(*this));
    QStringList all;
    for (const std::string& line : lines) {
        all << QString::fromStdString(line);
    }
    // In short on the map: the title, the distance and the duration.
    QStringList brief;
    const std::size_t kDistance = 4, kDuration = 3;
    brief << all.value(0);
    if (lines.size() > kDistance) {
        brief << all.value(static_cast<int>(kDistance)) << all.value(static_cast<int>(kDuration));
    }
    lblTripSummary->setText(brief.join("   "));
    lblTripSummary->setToolTip(all.join('\n'));
    lblTripSummary->adjustSize();
    // Top right: the zoom buttons hold the left, the legend the bottom.
    lblTripSummary->move(pnlRear->width() - lblTripSummary->width() - 4, 4);
    lblTripSummary->show();
    lblTripSummary->raise();
}

std::optional<double> TfrmMain::ComputedSpeedAt(std::int64_t sample) const {
    if (sample < 0 || sample >= static_cast<std::int64_t>(currentSpeeds.size())) {
        return std::nullopt;
    }
    const SecondSpeed& s = currentSpeeds[static_cast<std::size_t>(sample)];
    if (!s.computed) {
        return std::nullopt;
    }
    return s.kmh;
}

void TfrmMain::prShowSpeedOrigin(std::int64_t sample) {
    const std::optional<double> computed = ComputedSpeedAt(sample);
    if (computed) {
        const double shown = SpeedInUnit(*computed, gintSpeedUnit);
        lblKMH->setText(QString::fromStdString(SpeedLedText(static_cast<int>(std::lround(shown)))));
    }
    lblComputedSpeed->setVisible(computed.has_value());
}

void TfrmMain::prApplyTripLang() {
    const TLangTable& table = TableOf(*this);
    Map().SetTripTexts(TripMapTextsFrom(table));
    lblComputedSpeed->setText(LangText(kComputedSpeedMarkKey));
    lblComputedSpeed->setToolTip(LangText(kComputedSpeedTipKey));
    const QString keysSuffix = QStringLiteral(" (%1)");
    mnuExportTripRoute->setText(LangText(kExportTripRouteMenuKey));
    mnuNextEvent->setText(LangText(kNextEventKey));
    mnuPreviousEvent->setText(LangText(kPreviousEventKey));
    mnuNextEvent->setToolTip(LangText(kNextEventKey) + keysSuffix.arg('N'));
    mnuPreviousEvent->setToolTip(LangText(kPreviousEventKey) + keysSuffix.arg('P'));
    prShowBarEvents();
    prShowTripSummary();
}

} // namespace tavolix
