// Playing the catalogue's recordings: opening the focused row, the player's
// reports, the position bar, the transport buttons and the telemetry that
// follows the picture.
#include "app/main_window.h"
#include "platform/file_ops.h"
#include "playback/playback_status_text.h"
#include "playback/sensor_graph.h"
#include "playback/speed_table.h"
#include "playback/telemetry_display.h"
#include "player/audio_devices.h"
#include "player/ff_player.h"
#include "settings/texts_window.h"
#include "telemetry/workers.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStyle>
#include <QThread>
#include <algorithm>
#include <filesystem>

namespace tavolix {

namespace {
QString FromPath(const std::string& path) {
    return QFile::decodeName(path.c_str());
}

char DecimalSeparator() {
    const QString dp = QLocale::system().decimalPoint();
    return dp.isEmpty() ? '.' : dp.at(0).toLatin1() ? dp.at(0).toLatin1() : '.';
}

std::string UpperExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return ext;
}
} // namespace

// The window's side of the playback sequence: what it asks, the window does.
class TfrmMain::PlaybackHostImpl final : public PlaybackHost {
public:
    explicit PlaybackHostImpl(TfrmMain& w) : w_(w) {}

    int RowCount() const override { return w_.GridRowCount(); }
    int FocusedRow() const override { return w_.FocusedRow(); }
    std::string RowPath(int row) const override { return w_.RowPath(row); }
    void FocusRow(int row) override { w_.FocusCatalogueRow(row); }
    void ArmOpenTimer() override { w_.tmPlay->start(); }
    void CancelOpenTimer() override { w_.tmPlay->stop(); }

    // The sequence never needs the file closed on return: what closes it
    // must not hold the window while a slow card answers the last read.
    void PlayerStop() override { w_.playFront->Stop(false); }
    void PlayerPause() override { w_.playFront->Pause(); }
    void PlayerTogglePause() override { w_.playFront->TogglePause(); }
    bool PlayerStopped() const override { return w_.playFront->PlayState() == PlayState::psStop; }
    bool PlayerPaused() const override { return w_.playFront->PlayState() == PlayState::psPause; }
    void StartPlayback(const std::string&) override { w_.prSelectedFilePlay(); }

    void ShowOpening(const std::string& path) override { w_.prShowOpening(path); }
    bool RequestTelemetry(const std::string& path) override { return w_.prRequestTelemetry(path); }
    void ShowTelemetry(std::int64_t position) override { w_.prShowArrivedTelemetry(position); }
    void ShowOpened(std::int64_t duration) override { w_.FinishFileOpen(duration); }
    void ShowPosition(std::int64_t position) override { w_.prShowPosition(position); }
    void ShowEnd(std::int64_t duration) override { w_.prShowEnd(duration); }
    void ShowStopped() override { w_.prShowStopped(); }
    void ShowOpenFailed() override { w_.playFrontOpenFailed(); }
    void SetPlayPicture(int picture) override { w_.SetPlayPicture(picture); }
    int PlayPicture() const override { return w_.PlayPicture(); }
    void FocusGrid() override { w_.grdFiles->setFocus(); }

private:
    TfrmMain& w_;
};

void TfrmMain::BuildPlayback() {
    playFront = new TFFPlayer(this); // owned by the window
    playbackHost_ = std::make_unique<PlaybackHostImpl>(*this);
    playbackSequence.Attach(*playbackHost_);
    sensorImage_ = QImage(graph::kWidth, graph::kHeight, QImage::Format_RGB32);
    sensorImage_.fill(Qt::black);

    connect(playFront, &TFFPlayer::OnFileOpen, this,
            [this](qint64 d, int w, int h) { Guarded([&] { playFrontFileOpen(d, w, h); }); });
    connect(playFront, &TFFPlayer::OnPosition, this,
            [this](qint64 pts) { Guarded([&] { playFrontPosition(pts); }); });
    connect(playFront, &TFFPlayer::OnOpenFailed, this,
            [this] { Guarded([&] { playFrontOpenFailed(); }); });
    connect(playFront, &TFFPlayer::OnPlayEnd, this,
            [this] { Guarded([&] { playbackSequence.PlayerEnded(); }); });
    connect(tmPlay, &QTimer::timeout, this, [this] { Guarded([&] { tmPlayTimer(); }); });
    connect(trkBar, &TTrackBar::UserChanged, this, [this] { Guarded([&] { trkBarChange(); }); });
    // While the button is held the thumb only follows the mouse; letting go
    // seeks to where it was left.
    connect(trkBar, &TTrackBar::Released, this, [this] { Guarded([&] { trkBarChange(); }); });
    connect(trkSpeed, &TTrackBar::UserChanged, this,
            [this] { Guarded([&] { trkSpeedChange(); }); });
    connect(btnPlay, &QToolButton::clicked, this, [this] { Guarded([&] { btnPlayClick(); }); });
    connect(btnStop, &QToolButton::clicked, this, [this] { Guarded([&] { btnStopClick(); }); });
    connect(btnNextFrame, &QToolButton::clicked, this,
            [this] { Guarded([&] { btnNextFrameClick(); }); });
    connect(btnPlayBackward, &QToolButton::clicked, this,
            [this] { Guarded([&] { btnPlayBackwardClick(); }); });

    // The speed chosen, under its slider, so what is shown is what plays.
    lblSpeedFactor = new QLabel(trkSpeed->parentWidget());
    lblSpeedFactor->setObjectName("lblSpeedFactor");
    lblSpeedFactor->setGeometry(trkSpeed->x(), trkSpeed->y() + trkSpeed->height(),
                                trkSpeed->width(), 12);
    lblSpeedFactor->setAlignment(Qt::AlignCenter);
    QFont small = lblSpeedFactor->font();
    small.setPixelSize(10);
    lblSpeedFactor->setFont(small);
    lblSpeedFactor->setStyleSheet("color: white;");
    ShowSpeedFactor();

    // What a new catalogue or a vanished card asks of playback.
    onStopPlayerAndWait = [this] { playbackSequence.CatalogueReplaced(); };
    onClearSensorGraph = [this] { prClearSensorGraph(); };
}

void TfrmMain::SetPlayPicture(int picture) {
    playPicture_ = picture;
    btnPlay->setIcon(btnPlay->style()->standardIcon(picture == 4 ? QStyle::SP_MediaPause
                                                                 : QStyle::SP_MediaPlay));
}

int TfrmMain::FocusedRow() const {
    const QModelIndex index = grdFiles->currentIndex();
    return index.isValid() ? index.row() : -1;
}

int TfrmMain::GridRowCount() const {
    return grdFilesModel->rowCount();
}

void TfrmMain::tmPlayTimer() {
    playbackSequence.OpenTimerFired();
}

void TfrmMain::prOpenFocusedRow(bool fromTimer) {
    playbackSequence.OpenFocusedRow(fromTimer ? OpenCause::Timer : OpenCause::DoubleClick);
}

void TfrmMain::prShowOpening(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(gstrExePath + "temp/Degug.txt", ec);
    prClearSensorGraph();
    gintSensorCount = 0;
    gintOldAPTS = 0;
    FCurrentEntry.reset();
    // Nothing of the previous recording stays on screen while this one opens.
    prShowNoTelemetry();
    stxTimeStamp->clear();
    lblDirFile->setText(FromPath(path));
    gintArrIndex = arrFileData.FindFileDataIndex(path);
    prShowTitle(path);
}

bool TfrmMain::prRequestTelemetry(const std::string& path) {
    gintArrIndex = arrFileData.FindFileDataIndex(path);
    if (gintArrIndex < 0) {
        return true; // no entry: the recording plays without telemetry
    }
    if (arrFileData.State(gintArrIndex) == EntryState::Complete) {
        prTakeEntryTelemetry();
        return true;
    }
    if (!telemetryReadingShown_) {
        statusUnderReading_ = lblMessage->text();
    }
    telemetryReadingShown_ = true;
    lblMessage->setText(QString::fromStdString(TelemetryReadingText(gstrDefaultLang, 0, 0)));
    RequestTelemetryRead(path);
    return false;
}

void TfrmMain::prTakeEntryTelemetry() {
    FCurrentEntry = arrFileData.Snapshot(gintArrIndex);
    if (FCurrentEntry && !FCurrentEntry->arrGSENDATA.empty()) {
        prDrawSensorGraph(gintArrIndex);
    }
}

void TfrmMain::prShowArrivedTelemetry(std::int64_t position) {
    gintArrIndex = arrFileData.FindFileDataIndex(gstrFrontFile);
    if (gintArrIndex < 0) {
        return;
    }
    prTakeEntryTelemetry();
    if (telemetryReadingShown_) {
        telemetryReadingShown_ = false;
        const QString error = QString::fromStdString(LastTelemetryError());
        lblMessage->setText(error.isEmpty() ? statusUnderReading_ : error);
    }
    if (playbackSequence.State() != SequenceState::Opening) {
        gintSensorCount = FCurrentEntry ? static_cast<int>(FCurrentEntry->arrGSENDATA.size()) : 0;
    }
    if (position != -1 && HasTelemetryExtension(gstrFrontFile)) {
        stxTimeStamp->setText(QString::fromStdString(prShowTelemetryAt(position)));
        gintOldAPTS = position;
    }
}

void TfrmMain::prShowTelemetryProgress(std::int64_t done, std::int64_t total) {
    if (telemetryReadingShown_) {
        lblMessage->setText(
            QString::fromStdString(TelemetryReadingText(gstrDefaultLang, done, total)));
    }
}

void TfrmMain::prShowNoTelemetry() {
    lblKMH->setText("000");
    ShowDefaultPosition();
    const QString zero = QString::fromStdString(FormatG(0.0, DecimalSeparator()));
    lblLR->setText(zero);
    lblFR->setText(zero);
    lblUD->setText(zero);
    Map().ClearCircles();
    if (telemetryReadingShown_) {
        telemetryReadingShown_ = false;
        lblMessage->setText(statusUnderReading_);
    }
}

void TfrmMain::ShowSpeedFactor() {
    const double factor = PlaybackSpeedFactor(trkSpeed->value()).value_or(1.0);
    lblSpeedFactor->setText(QString::number(factor, 'f', 1) + QChar(0x00D7));
}

void TfrmMain::prSelectedFilePlay() {
    // The slider goes back to the middle for every file, and so does the
    // speed: the slider never shows another speed than the one played.
    trkSpeed->SetPositionSilently(0);
    playFront->SetPlaybackSpeed(1.0);
    ShowSpeedFactor();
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
    if (!firstInit && !playFront->InitSDL()) {
        grdFiles->setEnabled(true);
        return;
    }
    if (firstInit && stlAudioDeviceList.isEmpty()) {
        stlAudioDeviceList = playFront->AudioDevices();
        if (!stlAudioDeviceList.isEmpty() && preferred >= 0 && preferred < waveNames.size()) {
            const QString wanted = waveNames.at(preferred);
            for (const QString& name : stlAudioDeviceList) {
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

void TfrmMain::playFrontFileOpen(qint64 duration, int, int) {
    playbackSequence.PlayerOpened(duration);
}

void TfrmMain::FinishFileOpen(qint64 duration) {
    gintSensorCount = FCurrentEntry ? static_cast<int>(FCurrentEntry->arrGSENDATA.size()) : 0;
    if (UpperExtension(gstrFrontFile) == ".MOV") {
        playFront->SetVideoStreamIndex(0);
        playFront->SetVideoHook(true);
        playFront->SetAudioHook(true);
        playFront->SetAudioStreamIndex(1);
    }
    stxTimeStamp->clear();
    trkBar->setTickInterval(5);
    trkBar->setMaximum(trkBar->width());
    trkBar->setValue(0);
    trkBar->SetSelEnd(0);
    trkBar->setVisible(duration > 0);
    SetPlayPicture(4);
    FTrackChanging = true;
    trkBar->setValue(0);
    trkBarChange();
    FTrackChanging = false;
    gintOldAPTS = 0;
}

void TfrmMain::playFrontPosition(qint64 apts) {
    playbackSequence.PlayerPosition(apts);
}

void TfrmMain::prShowPosition(std::int64_t apts) {
    if (HasTelemetryExtension(gstrFrontFile) && apts / 1'000'000 != gintOldAPTS / 1'000'000) {
        stxTimeStamp->setText(QString::fromStdString(prShowTelemetryAt(apts)));
        gintOldAPTS = apts;
    }
    if (apts < 0 || FDuration <= 0) {
        return;
    }
    const qint64 sel = static_cast<qint64>(trkBar->maximum()) * apts / FDuration;
    trkBar->SetSelEnd(static_cast<int>(sel));
    if (!FTrackChanging && !UserDraggingBar()) {
        // The bar's change handler runs as for any move (it moves the
        // G-sensor line), but does not seek.
        FTrackChanging = true;
        trkBar->setValue(static_cast<int>(sel));
        trkBarChange();
        FTrackChanging = false;
    }
}

bool TfrmMain::UserDraggingBar() const {
    return trkBar->Dragging();
}

void TfrmMain::prShowEnd(std::int64_t duration) {
    const qint64 d = duration / 1'000'000;
    stxTimeStamp->setText(QString::asprintf("00:%.2lld:%.2lld", static_cast<long long>(d / 60),
                                            static_cast<long long>(d % 60)));
    // The move to the end runs the bar's handler (a seek to the end), and
    // the handler runs once more after it.
    trkBar->setValue(trkBar->maximum());
    trkBarChange();
    trkBarChange();
    SetPlayPicture(3);
}

void TfrmMain::prShowStopped() {
    trkBar->SetSelEnd(0);
    trkBar->setValue(0);
    trkBarChange();
    SetPlayPicture(3);
    lblDirFile->clear();
    prClearSensorGraph();
    gintSensorCount = 0;
    FCurrentEntry.reset();
    stxTimeStamp->clear();
    prShowNoTelemetry();
    prShowTitle({});
}

void TfrmMain::playFrontOpenFailed() {
    if (prOfferRepairOnOpenFailure(gstrFrontFile)) {
        return;
    }
    const QString text = LangText(kWrongFileKey);
    if (env_.showMessage) {
        env_.showMessage(text);
    }
}

void TfrmMain::trkBarChange() {
    if (!FTrackChanging && !UserDraggingBar() && trkBar->maximum() > 0) {
        playFront->Seek(FDuration * trkBar->value() / trkBar->maximum(), 0, false);
    }
    const int left = SensorLineLeft(trkBar->value(), trkBar->maximum(), imgSensor->width());
    shpLine->move(left, shpLine->y());
    const std::int64_t k = SensorSampleAtLine(left, gintSensorCount);
    if (FCurrentEntry && k >= 0 && k < gintSensorCount &&
        k < static_cast<std::int64_t>(FCurrentEntry->arrGSENDATA.size())) {
        const TGSensorData& g = FCurrentEntry->arrGSENDATA[static_cast<std::size_t>(k)];
        const char sep = DecimalSeparator();
        lblLR->setText(QString::fromStdString(FormatG(g.dX, sep)));
        lblFR->setText(QString::fromStdString(FormatG(g.dY, sep)));
        lblUD->setText(QString::fromStdString(FormatG(g.dZ, sep)));
    }
}

void TfrmMain::prSeekRelative(std::int64_t delta) {
    if (playbackSequence.State() == SequenceState::Idle ||
        playbackSequence.State() == SequenceState::Opening || FDuration <= 0) {
        return;
    }
    const std::int64_t from = std::max<std::int64_t>(playbackSequence.lastPosition, 0);
    const std::int64_t target = std::clamp<std::int64_t>(from + delta, 0, FDuration);
    playFront->Seek(target, 0, false);
}

void TfrmMain::trkSpeedChange() {
    if (auto factor = PlaybackSpeedFactor(trkSpeed->value())) {
        playFront->SetPlaybackSpeed(*factor);
    }
    playFront->SetSyncType(SyncType::stExternal);
    ShowSpeedFactor();
}

void TfrmMain::btnPlayClick() {
    playbackSequence.PlayClicked();
}

void TfrmMain::btnStopClick() {
    playbackSequence.StopClicked();
}

void TfrmMain::btnNextFrameClick() {
    playbackSequence.NextClicked();
}

void TfrmMain::btnPlayBackwardClick() {
    playbackSequence.PreviousClicked();
}

std::string TfrmMain::prShowTelemetryAt(std::int64_t apts) {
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
    return view.timeText;
}

void TfrmMain::prClearSensorGraph() {
    shpLine->move(graph::kLineLeftStart, shpLine->y());
    PaintEmptySensorGraph(sensorImage_);
    imgSensor->setPixmap(QPixmap::fromImage(sensorImage_));
}

void TfrmMain::prDrawSensorGraph(int) {
    if (!FCurrentEntry) {
        return;
    }
    PaintSensorGraph(sensorImage_, FCurrentEntry->arrGSENGraph, FCurrentEntry->arrGSENDATA);
    imgSensor->setPixmap(QPixmap::fromImage(sensorImage_));
}

} // namespace tavolix
