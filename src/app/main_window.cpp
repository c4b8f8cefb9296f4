#include "app/main_window.h"

#include "app/startup_chores.h"
#include "export/clip_export_job.h"
#include "platform/file_ops.h"
#include "playback/picture_adjust.h"
#include "player/ff_player.h"
#include "version.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLocale>
#include <QScreen>
#include <QWindow>
#include <filesystem>

namespace tavolix {

TfrmMain::TfrmMain(ProgramEnv env, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), env_(std::move(env)),
      ini_(ConfigFilePath(env_.exePath)) {
    setObjectName("frmMain");
    BuildLayout();
    BuildPlayback();
    BuildPictureSoundExport();
    BuildClipExport();
    BuildTrips();
    FormCreate();
    // The window sees key presses before its controls do.
    qApp->installEventFilter(this);
}

TfrmMain::~TfrmMain() {
    qApp->removeEventFilter(this);
    // The readers tell the window of their ends; they must be gone before it
    // is. They were told to stop at the close and end within a block's read.
    StopCatalogueListing();
    StopCatalogueWorkers();
    // Exports and copies end at their next picture or buffer and leave
    // nothing behind.
    prCancelExports();
    retiredThreads.JoinAll();
}

QString TfrmMain::LangText(int key) const {
    const TLangTable* table = TableFor(gstlTables, gstrDefaultLang);
    return table ? QString::fromStdString(table->Value(key)) : QString();
}

void TfrmMain::Guarded(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        if (env_.showError) {
            env_.showError(QString::fromUtf8(e.what()));
        }
    }
}

void TfrmMain::FormCreate() {
    gstrExePath = env_.exePath;
    prWriteMapRegistry();
    SetRunningThreadsCount(0);
    FBrightness = 0;
    FSaturation = 1.0f;
    FHue = 0;
    gstlTables = prLoadLangTables();
    gblMaxView = false;
    stlAudioDeviceList.clear();
    // The scratch folder and the settings file are the disk's business: a
    // worker empties and reads them, and the window is told when they are
    // done (FinishStartup).
    const char decimalSeparator = QLocale::system().decimalPoint().at(0).toLatin1();
    retiredThreads.RetireTask(
        [this, exePath = gstrExePath, separator = decimalSeparator ? decimalSeparator : '.'] {
            auto result = std::make_shared<StartupResult>(RunStartupChores(exePath, separator));
            QMetaObject::invokeMethod(
                this, [this, result] { FinishStartup(*result); }, Qt::QueuedConnection);
        });
}

void TfrmMain::FinishStartup(const StartupResult& result) {
    if (!result.error.empty()) {
        // Without its settings the program cannot run: say why and end.
        firstShowFailed_ = true;
        afterStart_.clear();
        if (env_.showError) {
            env_.showError(QString::fromStdString(result.error));
        }
        if (env_.exitProgram) {
            env_.exitProgram(1);
        }
        return;
    }
    Guarded([&] {
        const StartupSettings& s = result.settings;
        gintSpeedUnit = s.speedUnit;
        gstrDefaultLang = s.lang;
        trkVolume->SetPositionSilently(s.volume);
        prApplyVolume();
        gdblDefaultLAT = s.defaultLat;
        gdblDefaultLON = s.defaultLon;
        ShowDefaultPosition();
        Map().SetCenterCoordinate(gdblDefaultLAT, gdblDefaultLON);
        // The stored language, shown as its menu item would (it is stored already).
        if (gstrDefaultLang == "ENG") {
            ChooseLanguage("ENG", mnuEng, false);
        } else if (gstrDefaultLang == "JAP") {
            ChooseLanguage("JAP", mnuJap, false);
        } else if (gstrDefaultLang == "KOR") {
            ChooseLanguage("KOR", mnuKor, false);
        }
        prShowSpeedUnit();
    });
    started_ = true;
    for (auto& action : std::exchange(afterStart_, {})) {
        Guarded(action);
    }
}

void TfrmMain::WhenStarted(std::function<void()> action) {
    if (started_) {
        Guarded(action);
    } else if (!firstShowFailed_) {
        afterStart_.push_back(std::move(action));
    }
}

void TfrmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_) {
        return;
    }
    shown_ = true;
    Guarded([this] { FormShow(); });
}

void TfrmMain::FormShow() {
    shpLine->move(45, 75);
    SetRunningThreadsCount(0);
    lblVersion->setText(QStringLiteral("[ver. %1]").arg(QStringLiteral(TAVOLIX_VERSION_TEXT)));
    // The settings are shown once the start's worker has read them.

    // The empty graph with its axes and marks, before any recording plays.
    prClearSensorGraph();

    // The layout is fixed: the window manager may not shrink the window
    // until its own close button is cut off.
    setFixedSize(kWindowSize);
    if (QScreen* screen = this->screen()) {
        const QRect avail = screen->availableGeometry();
        move(avail.center() - rect().center());
    }
    FFrontRect = pnlFront->geometry();
    FRearRect = pnlRear->geometry();
    const QSize screenSize = this->screen() ? this->screen()->size() : QSize(1200, 620);
    const PanelBounds full = FullViewBounds(screenSize.width(), screenSize.height());
    FFrontMaxRect = QRect(full.left, full.top, full.width, full.height);
    grdFiles->setFocus();
}

void TfrmMain::ShowDefaultPosition() {
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    numLat->setText(locale.toString(gdblDefaultLAT, 'f', 6));
    numLon->setText(locale.toString(gdblDefaultLON, 'f', 6));
}

bool TfrmMain::FormCloseQuery() {
    return true;
}

void TfrmMain::FormClose() {
    // On this platform the window always takes the normal end (the forced
    // end of the old platform is not needed): stop what runs, then go.
    tmPlay->stop();
    // The playback threads end in the background; the player joins them
    // when it goes, after the window's loop has ended.
    playFront->Stop(false);
    StopCatalogueListing();
    StopCatalogueWorkers();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

bool TfrmMain::FormKeyPress(QChar key) {
    if (key == QChar(27)) {
        if (gblMaxView) {
            prLeaveFullView();
        }
        // Mirror and zoom end here; the zoom button stays on, so the next
        // move over the video zooms again.
        playFront->SetVideoFilters(QString());
        return true;
    }
    if (key == QChar(32)) {
        playbackSequence.TogglePause();
        return true;
    }
    // A text field takes its letters and marks itself.
    if (qobject_cast<const QLineEdit*>(QApplication::focusWidget())) {
        return false;
    }
    if (key.toLower() == 'i' || key.toLower() == 'o') {
        prSetMark(key.toLower() == 'i');
        return true;
    }
    if (key.toLower() == kNextEventLetter || key.toLower() == kPreviousEventLetter) {
        prJumpToEvent(key.toLower() == kNextEventLetter ? 1 : -1);
        return true;
    }
    // Picture by picture, as the play button's hint lists.
    if (key == '.' || key == ',') {
        playbackSequence.StepPicture(key == '.' ? 1 : -1);
        return true;
    }
    return false;
}

bool TfrmMain::ArrowsBelongToFocus() const {
    // A focused slider (speed, volume, picture) or text field uses the arrows
    // itself; the position bar's arrows seek as the window's do.
    const QWidget* focus = QApplication::focusWidget();
    return (qobject_cast<const QAbstractSlider*>(focus) != nullptr && focus != trkBar) ||
           qobject_cast<const QLineEdit*>(focus) != nullptr;
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        QChar ch = text.size() == 1 ? text.at(0) : QChar();
        if (key->key() == Qt::Key_Escape) {
            ch = QChar(27);
        } else if (key->key() == Qt::Key_Space) {
            // A button reached with Tab takes Space as its press.
            if (qobject_cast<const QAbstractButton*>(QApplication::focusWidget())) {
                return QWidget::eventFilter(watched, event);
            }
            ch = QChar(32);
        } else if ((key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) &&
                   !ArrowsBelongToFocus()) {
            const std::int64_t step = key->key() == Qt::Key_Left ? -5'000'000 : 5'000'000;
            Guarded([&] { prSeekRelative(step); });
            return true;
        }
        if (!ch.isNull()) {
            bool taken = false;
            Guarded([&] { taken = FormKeyPress(ch); });
            if (taken) {
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmMain::pnlTaskBarMouseDown(QMouseEvent* event) {
    // The window system moves the window itself where it can; elsewhere the
    // window follows the mouse until the button is released.
    manualDrag_ = false;
    if (QWindow* handle = windowHandle(); handle && handle->startSystemMove()) {
        return;
    }
    manualDrag_ = true;
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TfrmMain::prWriteMapRegistry() {
    // Browser settings of the old platform; where there is no registry both
    // keys are missing and skipped, as a missing key always was.
    static const char* const keys[] = {
        "SOFTWARE\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION",
        "SOFTWARE\\Wow6432Node\\Microsoft\\Internet "
        "Explorer\\MAIN\\FeatureControl\\FEATURE_BROWSER_EMULATION",
    };
    if (!env_.registry) {
        return;
    }
    const std::string exeName =
        QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
    for (const char* key : keys) {
        if (env_.registry->KeyExists(key)) {
            env_.registry->WriteValue(key, exeName, "0");
        }
    }
}

void TfrmMain::prDrawRoute(int index, double lat, double lon, std::vector<TGPSDATA>& gps) {
    route_.prDrawRoute(Map(), index, lat, lon, gps);
}

void TfrmMain::btnCloseClick() {
    close();
}

void TfrmMain::btnMinimizeClick() {
    showMinimized();
}

void TfrmMain::btnBrightClick() {
    pnlBright->setVisible(!pnlBright->isVisible());
}

} // namespace tavolix
