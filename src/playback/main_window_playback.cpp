// Playing the catalogue's recordings: opening the focused row, the player's
// reports, the position bar, the transport buttons and the telemetry that
// follows the picture.
#include "app/main_window.h"
#include "platform/file_ops.h"
#include "platform/mouse.h"
#include "playback/sensor_graph.h"
#include "playback/speed_table.h"
#include "playback/telemetry_display.h"
#include "player/audio_devices.h"
#include "player/ff_player.h"
#include "telemetry/workers.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStyle>
#include <QThread>
#include <filesystem>

namespace tavolix {

namespace {
// Paths are kept as std::string; QFile::decodeName turns them into Qt text through the local
// file-name encoding.
QString FromPath(const std::string& path) {
    return QFile::decodeName(path.c_str());
}

// Takes the first character of the system locale's decimal point, so a locale that writes 1,5
// gives ','.
char DecimalSeparator() {
    const QString dp = QLocale::system().decimalPoint();
    // Falls back to '.' when the locale gives no character or one with no Latin-1 form, since
    // toLatin1 then yields 0.
    return dp.isEmpty() ? '.' : dp.at(0).toLatin1() ? dp.at(0).toLatin1() : '.';
}

// The extension keeps its leading dot and is upper-cased byte by byte: "clip.mov" gives ".MOV",
// and a name without an extension gives "".
std::string UpperExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return ext;
}
} // namespace

// Creates the player and connects its reports, the timer, the sliders and the transport buttons;
// every handler runs inside Guarded.
void TfrmMain::BuildPlayback() {
    playFront = new TFFPlayer(this); // owned by the window
    // The sensor graph's backing image is filled black, so the label shows a plain area before
    // anything is drawn.
    sensorImage_ = QImage(graph::kWidth, graph::kHeight, QImage::Format_RGB32);
    sensorImage_.fill(Qt::black);

    connect(playFront, &TFFPlayer::OnFileOpen, this,
            [this](qint64 d, int w, int h) { Guarded([&] { playFrontFileOpen(d, w, h); }); });
    connect(playFront, &TFFPlayer::OnPosition, this,
            [this](qint64 pts) { Guarded([&] { playFrontPosition(pts); }); });
    connect(playFront, &TFFPlayer::OnOpenFailed, this,
            [this] { Guarded([&] { playFrontOpenFailed(); }); });
    connect(tmPlay, &QTimer::timeout, this, [this] { Guarded([&] { tmPlayTimer(); }); });
    connect(trkBar, &TTrackBar::UserChanged, this, [this] { Guarded([&] { trkBarChange(); }); });
    connect(trkSpeed, &TTrackBar::UserChanged, this,
            [this] { Guarded([&] { trkSpeedChange(); }); });
    connect(btnPlay, &QToolButton::clicked, this, [this] { Guarded([&] { btnPlayClick(); }); });
    connect(btnStop, &QToolButton::clicked, this, [this] { Guarded([&] { btnStopClick(); }); });
    connect(btnNextFrame, &QToolButton::clicked, this,
            [this] { Guarded([&] { btnNextFrameClick(); }); });
    connect(btnPlayBackward, &QToolButton::clicked, this,
            [this] { Guarded([&] { btnPlayBackwardClick(); }); });

    // What a new catalogue or a vanished card asks of playback.
    onStopPlayerAndWait = [this] {
        // Raising openToken_ makes any 50 ms or 100 ms follow-up still queued from an earlier open
        // find a stale token and do nothing.
        ++openToken_;
        playFront->Stop(true);
        SetPlayPicture(3);
    };
    onClearSensorGraph = [this] { prClearSensorGraph(); };
}

// Picture 4 shows the pause icon and any other number the play icon; btnPlayClick reads
// playPicture_ back to tell which state the button is in.
void TfrmMain::SetPlayPicture(int picture) {
    playPicture_ = picture;
    btnPlay->setIcon(btnPlay->style()->standardIcon(picture == 4 ? QStyle::SP_MediaPause
                                                                 : QStyle::SP_MediaPlay));
}

// Gives -1 when the grid has no current index; callers treat that as row 0.
int TfrmMain::FocusedRow() const {
    const QModelIndex index = grdFiles->currentIndex();
    return index.isValid() ? index.row() : -1;
}

int TfrmMain::GridRowCount() const {
    return grdFilesModel->rowCount();
}

// The timer is stopped first, so it fires once per start and does not open the row again while
// this open runs.
void TfrmMain::tmPlayTimer() {
    tmPlay->stop();
    prOpenFocusedRow(true);
}

void TfrmMain::EnableAfterOpening(bool focusGrid) {
    setEnabled(true);
    pnlFiles->setEnabled(true);
    grdFiles->setEnabled(true);
    if (focusGrid) {
        grdFiles->setFocus();
    }
}

// Opens the focused row. From the timer the player is only paused, otherwise it is stopped. The
// Reenable guard gives the window back on every way out, including the early return on an empty
// grid. The grid takes focus again only when the user opened the row.
void TfrmMain::prOpenFocusedRow(bool fromTimer) {
    // The window takes no input while a file opens; whatever happens below,
    // it is usable again afterwards.
    setEnabled(false);
    pnlFiles->setEnabled(false);
    grdFiles->setEnabled(false);
    // The token taken here is what the deferred half below checks, so a stop or a newer open in
    // between cancels it.
    const int token = ++openToken_;
    struct Reenable {
        TfrmMain* w;
        bool focus;
        bool armed = true;
        ~Reenable() {
            if (armed) {
                w->EnableAfterOpening(focus);
            }
        }
    } reenable{this, !fromTimer};

    if (fromTimer) {
        playFront->Pause();
    } else {
        playFront->Stop(true);
    }
    std::error_code ec;
    // The error_code form of remove does not throw, so a file that is missing is simply skipped.
    std::filesystem::remove(gstrExePath + "temp/Degug.txt", ec);
    prClearSensorGraph();
    gintSensorCount = 0;
    gintOldAPTS = 0;
    if (GridRowCount() == 0) {
        return;
    }
    const int focused = FocusedRow() < 0 ? 0 : FocusedRow();
    gstrFrontFile = RowPath(focused);
    lblDirFile->setText(FromPath(gstrFrontFile));
    // Timer opens keep gintCurrentRow as Next, Back or the end-of-file advance already set it.
    if (!fromTimer) {
        gintCurrentRow = focused;
    }
    // Gives -1 when the file has no telemetry entry; the picture still plays in that case.
    gintArrIndex = arrFileData.FindFileDataIndex(gstrFrontFile);
    setWindowTitle(" - " + QFileInfo(FromPath(gstrFrontFile)).fileName());

    FCurrentEntry.reset();
    if (gintArrIndex >= 0) {
        // A worker reading this file finishes it first; the wait sleeps on
        // the entry's state, so the workers are not held up.
        arrFileData.WaitWhileReading(gintArrIndex);
        // Looked up again after the wait and checked for -1 once more, so an index found before
        // the wait is not used.
        gintArrIndex = arrFileData.FindFileDataIndex(gstrFrontFile);
        if (gintArrIndex >= 0 && arrFileData.State(gintArrIndex) != EntryState::Complete) {
            // Damaged telemetry must not keep the user from the picture: the
            // recording plays without it and the status line says why.
            try {
                ExtractCurrentFileTelemetry(arrFileData, gintArrIndex, gstrFrontFile, gstrModel,
                                            std::filesystem::path(gstrExePath + "temp"));
            } catch (const std::exception& e) {
                lblMessage->setText(QString::fromUtf8(e.what()));
            }
        }
        if (gintArrIndex >= 0) {
            FCurrentEntry = arrFileData.Snapshot(gintArrIndex);
        }
    }
    // Worked out now and captured by value, so the deferred half draws the graph exactly when this
    // open found data.
    const bool hasGraph = FCurrentEntry && !FCurrentEntry->arrGSENDATA.empty();
    if (fromTimer) {
        // The player settles for 50 ms after the pause; the event loop runs
        // meanwhile (the window stays disabled), so nothing stalls.
        reenable.armed = false;
        QTimer::singleShot(50, this, [this, token, hasGraph] {
            // A stop or a newer open came in meanwhile: the window is given back, but nothing is
            // drawn or played.
            if (token != openToken_) {
                EnableAfterOpening(false);
                return;
            }
            Guarded([&] {
                if (hasGraph) {
                    prDrawSensorGraph(gintArrIndex);
                }
                prSelectedFilePlay();
            });
            EnableAfterOpening(false);
        });
    } else {
        prSelectedFilePlay();
        if (hasGraph) {
            prDrawSensorGraph(gintArrIndex);
        }
    }
}

// Sets the speed slider back to 0 without running trkSpeedChange. It then loads the AV library and
// SDL, choosing an audio device once, and opens the file. If the library fails to load or SDL
// fails twice, the grid is enabled again and nothing opens.
void TfrmMain::prSelectedFilePlay() {
    trkSpeed->SetPositionSilently(0);
    gstrLastFile = gstrFrontFile;
    gintArrIndex = arrFileData.FindFileDataIndex(gstrFrontFile);
    const QStringList waveNames = GetWaveOutDeviceNames();
    const int preferred = GetPreferredWaveOutDevice();

    if (!playFront->AVLibLoaded() &&
        !playFront->LoadAVLib(QString::fromStdString(gstrExePath + "LibAV"))) {
        grdFiles->setEnabled(true);
        return;
    }
    bool firstInit = playFront->InitSDL();
    // A first failure gets one more try; firstInit stays true only when the first try succeeded.
    if (!firstInit && !playFront->InitSDL()) {
        grdFiles->setEnabled(true);
        return;
    }
    // The device list is filled only once, and only after an init that worked on the first try.
    if (firstInit && stlAudioDeviceList.isEmpty()) {
        stlAudioDeviceList = playFront->AudioDevices();
        if (!stlAudioDeviceList.isEmpty() && preferred >= 0 && preferred < waveNames.size()) {
            const QString wanted = waveNames.at(preferred);
            for (const QString& name : stlAudioDeviceList) {
                // The first player device whose name begins with the preferred wave-out name wins;
                // for example "Speakers" matches "Speakers (2)".
                if (name.startsWith(wanted)) {
                    playFront->SetAudioDevice(name);
                    break;
                }
            }
        }
    }
    playFront->SetAudioVolume(trkVolume->value());
    playFront->TryOpen(FromPath(gstrFrontFile), TheHandle(0), false);
    playFront->SetAudioHook(true);
    playFront->SetMute(false);
    btnPlay->setDown(false);
}

// Width and height go unused. The sensor count comes from the snapshot taken in prOpenFocusedRow,
// so it is 0 when the file has no entry.
void TfrmMain::playFrontFileOpen(qint64 duration, int, int) {
    gintPlayFinishedCount = 0;
    gintSensorCount = FCurrentEntry ? static_cast<int>(FCurrentEntry->arrGSENDATA.size()) : 0;
    // For .MOV files the streams are chosen explicitly: video 0 and audio 1.
    if (UpperExtension(gstrFrontFile) == ".MOV") {
        playFront->SetVideoStreamIndex(0);
        playFront->SetVideoHook(true);
        playFront->SetAudioHook(true);
        playFront->SetAudioStreamIndex(1);
    }
    // The rest follows 50 ms later without holding the event loop; position
    // reports that arrive meanwhile wait for it.
    settlingOpen_ = true;
    pendingPositions_.clear();
    const int token = openToken_;
    // A stale token only drops the flag; anything still buffered is cleared at the next open.
    QTimer::singleShot(50, this, [this, token, duration] {
        if (token != openToken_) {
            settlingOpen_ = false;
            return;
        }
        Guarded([&] { FinishFileOpen(duration); });
        settlingOpen_ = false;
        // The buffer is emptied before the replay, so the reports are handled once each, in the
        // order they arrived.
        const std::vector<qint64> pending = std::move(pendingPositions_);
        pendingPositions_.clear();
        for (qint64 pts : pending) {
            Guarded([&] { playFrontPosition(pts); });
        }
    });
}

void TfrmMain::FinishFileOpen(qint64 duration) {
    FDuration = duration;
    stxTimeStamp->clear();
    trkBar->setTickInterval(5);
    // One bar unit per pixel: on a 400 px bar, a value of 200 means half the recording.
    trkBar->setMaximum(trkBar->width());
    trkBar->setValue(0);
    trkBar->SetSelEnd(0);
    // A file without a known duration gets no position bar.
    trkBar->setVisible(duration > 0);
    SetPlayPicture(4);
    // FTrackChanging is raised around the set, so trkBarChange does not turn it into a seek.
    FTrackChanging = true;
    trkBar->setValue(0);
    FTrackChanging = false;
    gintOldAPTS = 0;
}

void TfrmMain::playFrontPosition(qint64 apts) {
    if (settlingOpen_) {
        // No more than 64 reports are kept while settling; any beyond that are dropped.
        if (pendingPositions_.size() < 64) {
            pendingPositions_.push_back(apts);
        }
        return;
    }
    // Whole seconds are compared, so 2.3 s and 2.9 s both give 2 and only the first refreshes the
    // telemetry.
    if (HasTelemetryExtension(gstrFrontFile) && apts / 1'000'000 != gintOldAPTS / 1'000'000) {
        stxTimeStamp->setText(QString::fromStdString(prShowTelemetryAt(apts)));
        gintOldAPTS = apts;
    }
    if (apts < 0 || FDuration <= 0) {
        return;
    }
    // The multiplication is done first, in 64 bits. For example, a maximum of 400, 30 s played and
    // a 60 s file give 200.
    const qint64 sel = static_cast<qint64>(trkBar->maximum()) * apts / FDuration;
    trkBar->SetSelEnd(static_cast<int>(sel));
    // While the user holds the thumb, only the selection end follows the picture.
    const bool userDragging = IsPrimaryMouseButtonDown() && trkBar->hasFocus();
    if (!FTrackChanging && !userDragging) {
        FTrackChanging = true;
        trkBar->setValue(static_cast<int>(sel));
        FTrackChanging = false;
    }
    // Several reports fall within the margin. Only while the count is 0 or 1 do they act, and only
    // the first one schedules the next row.
    if (apts + kEndMarginUs >= FDuration && gintPlayFinishedCount <= 1) {
        // The clock shows whole seconds as 00:MM:SS, so 125 s gives "00:02:05".
        const qint64 d = FDuration / 1'000'000;
        stxTimeStamp->setText(QString::asprintf("00:%.2lld:%.2lld", static_cast<long long>(d / 60),
                                                static_cast<long long>(d % 60)));
        trkBar->setValue(trkBar->maximum());
        // With the bar at its maximum, this seeks to FDuration unless the mouse button is down,
        // and it moves the sensor line to the right edge.
        trkBarChange();
        SetPlayPicture(3);
        ++gintPlayFinishedCount;
        // On the last row, playback stops and nothing advances; an empty grid also takes this
        // path, since any row is >= -1.
        if (gintCurrentRow >= GridRowCount() - 1) {
            playFront->Stop(true);
            return;
        }
        if (gintPlayFinishedCount == 1) {
            playFront->Pause();
            playFront->Pause();
            const int token = openToken_;
            // 100 ms later the next row is focused and tmPlay opens it through
            // prOpenFocusedRow(true), unless the token has changed by then.
            QTimer::singleShot(100, this, [this, token] {
                if (token != openToken_) {
                    return; // something else was opened or stopped meanwhile
                }
                ++gintCurrentRow;
                FocusCatalogueRow(gintCurrentRow);
                tmPlay->start();
            });
        }
    }
}

void TfrmMain::playFrontOpenFailed() {
    QString text;
    // Any other language leaves the text empty; it is shown only when the environment gives a
    // showMessage callback.
    if (gstrDefaultLang == "ENG") {
        text = "This clip is wrong file.";
    } else if (gstrDefaultLang == "KOR") {
        text = QString::fromUtf8("영상파일 오류입니다.");
    } else if (gstrDefaultLang == "JAP") {
        text = QString::fromUtf8("ビデオファイルのエラーです。");
    }
    if (env_.showMessage) {
        env_.showMessage(text);
    }
}

void TfrmMain::trkBarChange() {
    // No seek happens for programmatic moves or while the primary button is held, and a zero
    // maximum would divide by zero.
    if (!FTrackChanging && !IsPrimaryMouseButtonDown() && trkBar->maximum() > 0) {
        // For example, value 100 of a 400 maximum on a 60 s file seeks to 15,000,000 µs.
        playFront->Seek(FDuration * trkBar->value() / trkBar->maximum(), 0, false);
    }
    const int left = SensorLineLeft(trkBar->value(), trkBar->maximum(), imgSensor->width());
    shpLine->move(left, shpLine->y());
    const std::int64_t k = SensorSampleAtLine(left, gintSensorCount);
    // k is checked against the count set at open and against the snapshot's size before any
    // reading.
    if (FCurrentEntry && k >= 0 && k < gintSensorCount &&
        k < static_cast<std::int64_t>(FCurrentEntry->arrGSENDATA.size())) {
        const TGSensorData& g = FCurrentEntry->arrGSENDATA[static_cast<std::size_t>(k)];
        const char sep = DecimalSeparator();
        lblLR->setText(QString::fromStdString(FormatG(g.dX, sep)));
        lblFR->setText(QString::fromStdString(FormatG(g.dY, sep)));
        lblUD->setText(QString::fromStdString(FormatG(g.dZ, sep)));
    }
}

void TfrmMain::trkSpeedChange() {
    // A slider position with no factor leaves the speed as it was; the sync type is set either
    // way.
    if (auto factor = PlaybackSpeedFactor(trkSpeed->value())) {
        playFront->SetPlaybackSpeed(*factor);
    }
    playFront->SetSyncType(SyncType::stExternal);
}

void TfrmMain::btnPlayClick() {
    if (GridRowCount() == 0) {
        return;
    }
    // The play icon is showing: when the player is stopped, the focused row is opened through the
    // timer, and otherwise the pause is lifted.
    if (playPicture_ == 3) {
        SetPlayPicture(4);
        if (playFront->PlayState() == PlayState::psStop) {
            gintCurrentRow = FocusedRow() < 0 ? 0 : FocusedRow();
            tmPlay->start();
            return;
        }
        playFront->TogglePause();
    } else {
        SetPlayPicture(3);
        playFront->TogglePause();
    }
}

void TfrmMain::btnStopClick() {
    // The token is raised so pending follow-ups from an open or an advance do nothing after Stop.
    ++openToken_;
    playFront->Stop(true);
    trkBar->SetSelEnd(0);
    trkBar->setValue(0);
    SetPlayPicture(3);
    lblDirFile->clear();
    prClearSensorGraph();
}

void TfrmMain::btnNextFrameClick() {
    // On the last row nothing happens; otherwise the next row is focused and opened by the timer,
    // with the player paused in the meantime.
    if (gintCurrentRow >= GridRowCount() - 1) {
        return;
    }
    ++gintCurrentRow;
    FocusCatalogueRow(gintCurrentRow);
    playFront->Pause();
    tmPlay->start();
}

void TfrmMain::btnPlayBackwardClick() {
    if (gintCurrentRow <= 0) {
        return;
    }
    --gintCurrentRow;
    FocusCatalogueRow(gintCurrentRow);
    // The player is stopped rather than paused before the timer opens the previous row.
    playFront->Stop(true);
    tmPlay->start();
}

std::string TfrmMain::prShowTelemetryAt(std::int64_t apts) {
    // With no snapshot there is no GPS list, and ShowTelemetryAt receives null.
    std::vector<TGPSDATA>* gps = FCurrentEntry ? &FCurrentEntry->arrGPSDATA : nullptr;
    const TelemetryView view =
        ShowTelemetryAt(apts, gps, gstrFrontFile, gintSpeedUnit, gdblDefaultLAT, gdblDefaultLON);
    if (view.speed) {
        lblKMH->setText(QString::fromStdString(SpeedLedText(*view.speed)));
    }
    if (view.showPosition) {
        prDrawRoute(static_cast<int>(view.sample), view.lat, view.lon, *gps);
        const char sep = DecimalSeparator();
        numLat->setText(QString::fromStdString(FormatCoordinate(view.lat, sep)));
        numLon->setText(QString::fromStdString(FormatCoordinate(view.lon, sep)));
    }
    // The time text goes back to playFrontPosition, which puts it into stxTimeStamp.
    return view.timeText;
}

void TfrmMain::prClearSensorGraph() {
    // Puts the line back at its start and shows the empty graph through the shared sensorImage_.
    shpLine->move(graph::kLineLeftStart, shpLine->y());
    PaintEmptySensorGraph(sensorImage_);
    imgSensor->setPixmap(QPixmap::fromImage(sensorImage_));
}

// The index argument is unused; the graph is drawn from the current snapshot only.
void TfrmMain::prDrawSensorGraph(int) {
    if (!FCurrentEntry) {
        return;
    }
    PaintSensorGraph(sensorImage_, FCurrentEntry->arrGSENGraph, FCurrentEntry->arrGSENDATA);
    imgSensor->setPixmap(QPixmap::fromImage(sensorImage_));
}

} // namespace tavolix
