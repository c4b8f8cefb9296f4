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
#include "player/playback_session.h"
#include "settings/texts_playback.h"
#include "settings/texts_window.h"
#include "telemetry/workers.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <filesystem>

namespace tavolix {

namespace {
// Turns a path into a QString with Qt's decoding for local file names.
QString FromPath(const std::string& path) {
    return QFile::decodeName(path.c_str());
}

// Takes the system locale's decimal point when it is a single Latin-1 character. An empty one, or
// one toLatin1 turns into 0, falls back to '.', while a locale using a comma gives ','.
char DecimalSeparator() {
    const QString dp = QLocale::system().decimalPoint();
    return dp.isEmpty() ? '.' : dp.at(0).toLatin1() ? dp.at(0).toLatin1() : '.';
}

// Returns the extension with its dot in upper case, so ".mov" and ".MOV" compare equal. A path
// without an extension gives an empty string.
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
    // The open timer is tmPlay, and its timeout reaches the sequence through tmPlayTimer.
    void ArmOpenTimer() override { w_.tmPlay->start(); }
    void CancelOpenTimer() override { w_.tmPlay->stop(); }

    // The sequence never needs the file closed on return: what closes it
    // must not hold the window while a slow card answers the last read.
    void PlayerStop() override {
        // The picture stepper is reset before every change of the playing position: stopping,
        // resuming and seeking alike.
        w_.pictureStepper_.Reset();
        w_.playFront->Stop(false);
    }
    void PlayerSetPaused(bool paused) override {
        if (paused) {
            // Pausing leaves the stepper as it is.
            w_.playFront->Pause();
        } else {
            w_.pictureStepper_.Reset();
            w_.playFront->Resume();
        }
    }
    // The path is not used, because prSelectedFilePlay reads the sequence's FrontFile itself.
    void StartPlayback(const std::string&) override { w_.prSelectedFilePlay(); }
    void StepPicture(int direction) override { w_.prStepPicture(direction); }
    void SeekTo(std::int64_t position) override {
        w_.pictureStepper_.Reset();
        w_.playFront->Seek(position, 0, false);
    }

    void ShowOpening(const std::string& path) override { w_.prShowOpening(path); }
    // True means the telemetry is ready or there is no entry to wait for. False means a read was
    // requested and the reading message is shown.
    bool RequestTelemetry(const std::string& path) override { return w_.prRequestTelemetry(path); }
    void ShowTelemetry(std::int64_t position) override { w_.prShowArrivedTelemetry(position); }
    void ShowOpened(std::int64_t duration) override { w_.FinishFileOpen(duration); }
    void ShowPosition(std::int64_t position) override { w_.prShowPosition(position); }
    void ShowHeld() override { w_.prShowHeld(); }
    void ShowEnd(std::int64_t duration) override { w_.prShowEnd(duration); }
    void ShowStopped() override { w_.prShowStopped(); }
    void ShowOpenFailed() override { w_.playFrontOpenFailed(); }
    // Picture 4 shows the pause icon while playing; 3 shows play.
    void ShowPlaying(bool playing) override { w_.SetPlayPicture(playing ? 4 : 3); }
    void FocusGrid() override { w_.grdFiles->setFocus(); }

private:
    TfrmMain& w_;
};

void TfrmMain::BuildPlayback() {
    playFront = new TFFPlayer(this); // owned by the window
    // The host must exist before Attach. It lives in a unique_ptr held by the window, so the
    // reference the sequence keeps stays valid for the window's lifetime.
    playbackHost_ = std::make_unique<PlaybackHostImpl>(*this);
    playbackSequence.Attach(*playbackHost_);
    // The sensor graph is painted into this image and copied to imgSensor as a pixmap after each
    // paint.
    sensorImage_ = QImage(graph::kWidth, graph::kHeight, QImage::Format_RGB32);
    sensorImage_.fill(Qt::black);

    // Each handler runs inside Guarded, so an exception thrown by it is handled there instead of
    // leaving the slot.
    connect(playFront, &TFFPlayer::OnFileOpen, this,
            [this](qint64 d, int w, int h) { Guarded([&] { playFrontFileOpen(d, w, h); }); });
    connect(playFront, &TFFPlayer::OnPosition, this,
            [this](qint64 pts) { Guarded([&] { playFrontPosition(pts); }); });
    // A failed open is the sequence's to take; it asks the window to show it.
    connect(playFront, &TFFPlayer::OnOpenFailed, this,
            [this] { Guarded([&] { playbackSequence.PlayerOpenFailed(); }); });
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
    // The label is 12 pixels high, directly under the speed slider and as wide as it.
    lblSpeedFactor->setGeometry(trkSpeed->x(), trkSpeed->y() + trkSpeed->height(),
                                trkSpeed->width(), 12);
    lblSpeedFactor->setAlignment(Qt::AlignCenter);
    QFont small = lblSpeedFactor->font();
    small.setPixelSize(10);
    lblSpeedFactor->setFont(small);
    lblSpeedFactor->setStyleSheet("color: white;");
    ShowSpeedFactor();

    // The play button's hint lists the keys of playing.
    SetTag(btnPlay, kPlayKeysHintKey);
    // A click on the picture takes the keyboard (from the position bar, for
    // one), so the window's keys work on the picture.
    pnlFront->setFocusPolicy(Qt::ClickFocus);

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
    // Returns -1 when the grid has no current row.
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
    // Clears everything tied to the previous recording before the new one opens: graph, sample
    // count, last shown second, stepper and entry. A shownSample_ of -1 forces the first picture
    // time to redraw the telemetry.
    prClearSensorGraph();
    gintSensorCount = 0;
    shownSample_ = -1;
    pictureStepper_.Reset();
    FCurrentEntry.reset();
    // Nothing of the previous recording stays on screen while this one opens.
    prShowNoTelemetry();
    stxTimeStamp->clear();
    lblDirFile->setText(FromPath(path));
    // The index is negative when the catalogue has no entry for this path; prShowTripOfRow gets it
    // as it is.
    gintArrIndex = arrFileData.FindFileDataIndex(path);
    currentSpeeds.clear();
    trkBar->SetTicks({});
    prShowTripOfRow(gintArrIndex, false);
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
    // The status text is saved only when no reading message is showing yet. Without this, a second
    // request would save the reading text itself as the one to restore.
    if (!telemetryReadingShown_) {
        statusUnderReading_ = lblMessage->text();
    }
    telemetryReadingShown_ = true;
    // The message starts at 0 of 0, and prShowTelemetryProgress updates it only while
    // telemetryReadingShown_ stays set.
    lblMessage->setText(QString::fromStdString(
        TelemetryReadingText(LangText(kReadingTelemetryKey).toStdString(), 0, 0)));
    RequestTelemetryRead(path);
    return false;
}

void TfrmMain::prTakeEntryTelemetry() {
    FCurrentEntry = arrFileData.Snapshot(gintArrIndex);
    // When FCurrentEntry is empty, the sensor count is 0, the speeds are empty and no graph is
    // drawn.
    gintSensorCount = FCurrentEntry ? static_cast<int>(FCurrentEntry->arrGSENDATA.size()) : 0;
    // Before the display fills the gaps of the positions in its copy.
    currentSpeeds =
        FCurrentEntry ? SpeedsOf(FCurrentEntry->arrGPSDATA) : std::vector<SecondSpeed>{};
    // The next picture time shows the new arrays, whatever second it is in.
    shownSample_ = -1;
    if (FCurrentEntry && !FCurrentEntry->arrGSENDATA.empty()) {
        prDrawSensorGraph(gintArrIndex);
    }
}

void TfrmMain::prShowArrivedTelemetry(std::int64_t position) {
    // The entry is looked up by the file playing now. A file without an entry leaves the display
    // and the reading message as they are.
    gintArrIndex = arrFileData.FindFileDataIndex(playbackSequence.FrontFile());
    if (gintArrIndex < 0) {
        return;
    }
    prTakeEntryTelemetry();
    if (telemetryReadingShown_) {
        telemetryReadingShown_ = false;
        // A read error takes the place of the saved status text. With no error, the text from
        // before the reading comes back.
        const QString error = QString::fromStdString(LastTelemetryError());
        lblMessage->setText(error.isEmpty() ? statusUnderReading_ : error);
    }
    if (position >= 0) {
        prShowPictureTime(PictureTime(position));
    }
}

void TfrmMain::prShowTelemetryProgress(std::int64_t done, std::int64_t total) {
    if (telemetryReadingShown_) {
        lblMessage->setText(QString::fromStdString(
            TelemetryReadingText(LangText(kReadingTelemetryKey).toStdString(), done, total)));
    }
}

void TfrmMain::prShowNoTelemetry() {
    // Resets the display to its empty look: zero speed, the default map position, zero g-forces,
    // no computed speed and no map circles. A reading message still shown gives way to the saved
    // status.
    lblKMH->setText("000");
    ShowDefaultPosition();
    const QString zero = QString::fromStdString(FormatG(0.0, DecimalSeparator()));
    lblLR->setText(zero);
    lblFR->setText(zero);
    lblUD->setText(zero);
    lblComputedSpeed->hide();
    Map().ClearCircles();
    if (telemetryReadingShown_) {
        telemetryReadingShown_ = false;
        lblMessage->setText(statusUnderReading_);
    }
}

void TfrmMain::ShowSpeedFactor() {
    // A slider value that PlaybackSpeedFactor maps to nothing shows as 1.0. The label shows one
    // decimal and a multiplication sign, e.g. 2.0×.
    const double factor = PlaybackSpeedFactor(trkSpeed->value()).value_or(1.0);
    lblSpeedFactor->setText(QString::number(factor, 'f', 1) + QChar(0x00D7));
}

void TfrmMain::prSelectedFilePlay() {
    // The slider goes back to the middle for every file, and so does the
    // speed: the slider never shows another speed than the one played.
    trkSpeed->SetPositionSilently(0);
    playFront->SetPlaybackSpeed(1.0);
    ShowSpeedFactor();
    const std::string& file = playbackSequence.FrontFile();
    gstrLastFile = file;
    gintArrIndex = arrFileData.FindFileDataIndex(file);
    const QStringList waveNames = GetWaveOutDeviceNames();
    const int preferred = GetPreferredWaveOutDevice();

    // The media library is loaded only once, from gstrExePath followed by LibAV. A failed load
    // re-enables the grid and gives up without opening.
    if (!playFront->AVLibLoaded() &&
        !playFront->LoadAVLib(QString::fromStdString(gstrExePath + "LibAV"))) {
        grdFiles->setEnabled(true);
        return;
    }
    // InitSDL gets a second try when the first call returns false. The audio device list is
    // fetched only after a first call that succeeded, and only while the list is still empty.
    bool firstInit = playFront->InitSDL();
    if (!firstInit && !playFront->InitSDL()) {
        grdFiles->setEnabled(true);
        return;
    }
    if (firstInit && stlAudioDeviceList.isEmpty()) {
        stlAudioDeviceList = playFront->AudioDevices();
        // The preferred output is matched by prefix: the player's device name only has to start
        // with the wave-out name at the preferred index. An index outside that list leaves the
        // player's default device.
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
    playFront->TryOpen(FromPath(file), TheHandle(0), false);
    playFront->SetAudioHook(true);
    playFront->SetMute(false);
    btnPlay->setDown(false);
}

void TfrmMain::playFrontFileOpen(qint64 duration, int, int) {
    playbackSequence.PlayerOpened(duration);
}

void TfrmMain::FinishFileOpen(qint64 duration) {
    // MOV files get video from stream 0 and audio from stream 1 explicitly; other kinds keep the
    // player's own choice.
    if (UpperExtension(playbackSequence.FrontFile()) == ".MOV") {
        playFront->SetVideoStreamIndex(0);
        playFront->SetVideoHook(true);
        playFront->SetAudioHook(true);
        playFront->SetAudioStreamIndex(1);
    }
    stxTimeStamp->clear();
    trkBar->setTickInterval(5);
    // The bar's range is its width in pixels, so one step is one pixel. Times map onto it through
    // the duration, e.g. a 600-pixel bar on a 60 s file gives 0.1 s per step.
    trkBar->setMaximum(trkBar->width());
    trkBar->SetPositionSilently(0);
    trkBar->SetSelEnd(0);
    // A file without a positive duration hides the bar, since no time can be mapped onto it.
    trkBar->setVisible(duration > 0);
    prShowBarEvents();
    prShowSensorCursor(0);
}

void TfrmMain::playFrontPosition(qint64 apts) {
    playbackSequence.PlayerPosition(apts);
}

std::int64_t TfrmMain::PictureTime(std::int64_t reported) const {
    if (reported == kNoTimeUs) {
        return kNoTimeUs;
    }
    // Reports come at most ten times a second; the picture on screen may be
    // a newer one, and a held picture is the one the user compares with.
    if (const auto frame = playFront->LatestFrame(); frame && frame->ptsUs != kNoTimeUs) {
        return frame->ptsUs;
    }
    return reported;
}

void TfrmMain::prShowPosition(std::int64_t apts) {
    const std::int64_t time = PictureTime(apts);
    if (time != kNoTimeUs) {
        // Only a real time reaches the stepper, so stepping starts from the last picture actually
        // shown.
        pictureStepper_.Shown(time);
    }
    prShowPictureTime(time);
}

void TfrmMain::prShowHeld() {
    const std::int64_t reported = playbackSequence.LastPosition();
    if (!playFront->LatestFrame() && reported < 0) {
        return; // nothing shown yet
    }
    prShowPictureTime(PictureTime(reported));
    // A picture on its way to the screen as the hold came is shown all the
    // same; its time follows once it is there.
    QTimer::singleShot(100, this, [this] {
        // This runs 100 ms later and only if the sequence is still paused, so a resume in between
        // leaves the display to the position reports.
        if (playbackSequence.Paused() && playFront->LatestFrame()) {
            prShowPictureTime(PictureTime(playbackSequence.LastPosition()));
        }
    });
}

void TfrmMain::prShowPictureTime(std::int64_t time) {
    stxTimeStamp->setText(QString::fromStdString(TelemetryTimeText(time)));
    if (time == kNoTimeUs) {
        return;
    }
    // Speed, position and map change with the second, not with every picture.
    const std::int64_t sample = TelemetrySampleIndex(time);
    // Speed, position and map are redrawn only when the sample index changes, e.g. two times
    // within the same second give one sample and only the first redraws.
    if (sample != shownSample_) {
        shownSample_ = sample;
        prShowTelemetryAt(time);
    }
    const std::int64_t duration = playbackSequence.Duration();
    if (duration <= 0) {
        return;
    }
    const std::int64_t shown = std::clamp<std::int64_t>(time, 0, duration);
    // The product is taken in 64 bits before dividing: a 600-pixel bar at 45 s of a 60 s file
    // gives 600 × 45 000 000 / 60 000 000 = 450.
    const int bar = static_cast<int>(static_cast<qint64>(trkBar->maximum()) * shown / duration);
    trkBar->SetSelEnd(bar);
    // While the user drags, only the selection end moves; the thumb and the sensor line stay where
    // the user has them.
    if (!UserDraggingBar()) {
        trkBar->SetPositionSilently(bar);
        prShowSensorCursor(time);
    }
}

bool TfrmMain::UserDraggingBar() const {
    return trkBar->Dragging();
}

void TfrmMain::prShowEnd(std::int64_t duration) {
    stxTimeStamp->setText(QString::fromStdString(TelemetryTimeText(duration)));
    trkBar->SetPositionSilently(trkBar->maximum());
    trkBar->SetSelEnd(trkBar->maximum());
    prShowSensorCursor(duration);
}

void TfrmMain::prShowStopped() {
    // Undoes what prShowOpening set, and also resets the bar's position, its selection and the
    // file name, so the window looks as it did before any file.
    trkBar->SetTicks({});
    trkBar->SetSelEnd(0);
    trkBar->SetPositionSilently(0);
    pictureStepper_.Reset();
    lblDirFile->clear();
    prClearSensorGraph();
    gintSensorCount = 0;
    shownSample_ = -1;
    FCurrentEntry.reset();
    stxTimeStamp->clear();
    prShowNoTelemetry();
    prShowTitle({});
}

void TfrmMain::playFrontOpenFailed() {
    // A failure taken up by the repair offer is not reported again. Otherwise the wrong-file
    // message is shown, if a message display is set.
    if (prOfferRepairOnOpenFailure(playbackSequence.FrontFile())) {
        return;
    }
    if (env_.showMessage) {
        env_.showMessage(LangText(kWrongFileKey));
    }
}

void TfrmMain::trkBarChange() {
    const std::int64_t duration = playbackSequence.Duration();
    if (trkBar->maximum() <= 0) {
        return;
    }
    // The bar value maps back to time the same way prShowPictureTime maps forward, e.g. 450 of 600
    // on a 60 s file gives 45 s.
    const std::int64_t time = duration * trkBar->value() / trkBar->maximum();
    // While the button is held the line follows the thumb; letting go seeks.
    if (!UserDraggingBar() && playbackSequence.State() == SequenceState::Playing && duration > 0) {
        pictureStepper_.Reset();
        playFront->Seek(time, 0, false);
    }
    prShowSensorCursor(time);
}

void TfrmMain::prShowSensorCursor(std::int64_t time) {
    const std::int64_t duration = playbackSequence.Duration();
    shpLine->move(SensorLineLeft(time, duration, imgSensor->width()), shpLine->y());
    const std::int64_t k = SensorSampleAt(time, duration, gintSensorCount);
    // The sample is used only when it lies within both the sensor count and the entry's own array.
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
    const std::int64_t duration = playbackSequence.Duration();
    if (playbackSequence.State() != SequenceState::Playing || duration <= 0) {
        return;
    }
    const std::int64_t shown = PictureTime(playbackSequence.LastPosition());
    // With no shown time the seek counts from 0, and the target is clamped to the file, e.g. 5 s
    // back from 3 s seeks to 0.
    const std::int64_t from = std::max<std::int64_t>(shown == kNoTimeUs ? 0 : shown, 0);
    const std::int64_t target = std::clamp<std::int64_t>(from + delta, 0, duration);
    pictureStepper_.Reset();
    playFront->Seek(target, 0, false);
}

void TfrmMain::prStepPicture(int direction) {
    std::optional<PictureSpan> shown;
    // The stepper gets the time and length of the picture on screen, or nothing when no frame has
    // a time. It returns no target when there is nowhere to step.
    if (const auto frame = playFront->LatestFrame(); frame && frame->ptsUs != kNoTimeUs) {
        shown = PictureSpan{frame->ptsUs, frame->durationUs};
    }
    if (const auto target = pictureStepper_.Step(shown, direction, playbackSequence.Duration())) {
        playFront->Seek(*target, 0, false);
    }
}

void TfrmMain::trkSpeedChange() {
    if (auto factor = PlaybackSpeedFactor(trkSpeed->value())) {
        playFront->SetPlaybackSpeed(*factor);
    }
    // Every speed change switches sync to the external clock, even when the slider value maps to
    // no factor and the speed stays as it was.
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
    // The entry is the playing recording's own; its path decides whether
    // its kind of file carries telemetry.
    std::vector<TGPSDATA>* gps = FCurrentEntry ? &FCurrentEntry->arrGPSDATA : nullptr;
    const std::string path = FCurrentEntry ? FCurrentEntry->Dir : std::string();
    const TelemetryView view =
        ShowTelemetryAt(apts, gps, path, gintSpeedUnit, gdblDefaultLAT, gdblDefaultLON);
    if (view.speed) {
        lblKMH->setText(QString::fromStdString(SpeedLedText(*view.speed)));
    }
    if (gps) {
        prShowSpeedOrigin(view.sample);
    }
    // The trip's marker follows the picture; a recording its trip does not
    // draw (not read, or without fixes) draws its own route.
    const bool onTrip = prMoveTripMarker(apts);
    if (view.showPosition) {
        if (!onTrip) {
            prDrawRoute(static_cast<int>(view.sample), view.lat, view.lon, *gps);
        }
        const char sep = DecimalSeparator();
        numLat->setText(QString::fromStdString(FormatCoordinate(view.lat, sep)));
        numLon->setText(QString::fromStdString(FormatCoordinate(view.lon, sep)));
    }
    // The time text is returned to the caller; prShowPictureTime does not use it.
    return view.timeText;
}

void TfrmMain::prClearSensorGraph() {
    // The cursor line goes back to its starting left edge along with the empty graph.
    shpLine->move(graph::kLineLeftStart, shpLine->y());
    PaintEmptySensorGraph(sensorImage_);
    imgSensor->setPixmap(QPixmap::fromImage(sensorImage_));
}

// The row index is not used; the graph is drawn from FCurrentEntry's arrays.
void TfrmMain::prDrawSensorGraph(int) {
    if (!FCurrentEntry) {
        return;
    }
    PaintSensorGraph(sensorImage_, FCurrentEntry->arrGSENGraph, FCurrentEntry->arrGSENDATA);
    imgSensor->setPixmap(QPixmap::fromImage(sensorImage_));
}

} // namespace tavolix
