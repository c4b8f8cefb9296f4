/*
 * Each case builds a TfrmMain from the ProgramEnv that ProgramFolder makes, then checks the
 * widgets and the conf.ini the start left. ProgramFolder gives the window a temporary program
 * folder, a fake map and a registry, and records every error, message and exit code the window
 * reports through the env's callbacks. Shown() constructs and shows the window, then waits for the
 * worker-driven start to finish or fail. The cases cover first-start defaults, layout, language
 * switching, clamped settings, write failures, folder cleanup, keys and moving, map centring and
 * registry writes.
 */
#include "../map/fake_map_view.h"
#include "../support/wait_until.h"
#include "app/main_window.h"
#include "platform/fakes.h"
#include "test_dir.h"
#include "version.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

using namespace tavolix;
using namespace tavolix::test;

namespace {

// A program folder with env/ and whatever conf.ini the case needs.
struct ProgramFolder {
    TempDir dir;
    std::string exePath;
    QStringList errors;
    QStringList messages;
    int exitCode = -1;
    FakeMapView map;
    // The browser case swaps this for a FakeRegistry before Shown(), because Env() copies the
    // pointer at the moment it is called.
    std::shared_ptr<IRegistry> registry = std::make_shared<NoRegistry>();

    explicit ProgramFolder(const char* conf = nullptr) {
        // The folder path, with a trailing slash, is what the window is given as its executable
        // path.
        exePath = dir.path.string() + "/";
        std::filesystem::create_directories(dir.path / "env");
        // With no conf text, env/ is left empty; this is the first-start case.
        if (conf) {
            WriteFile(dir.path / "env" / "conf.ini", conf);
        }
    }
    ProgramEnv Env() {
        ProgramEnv env;
        env.exePath = exePath;
        // These callbacks capture this, so the folder must outlive any window built from Env();
        // every case declares the folder before the window for that reason.
        env.showError = [this](const QString& t) { errors << t; };
        env.showMessage = [this](const QString& t) { messages << t; };
        env.exitProgram = [this](int code) { exitCode = code; };
        // The map widget is a plain QWidget; the FakeMapView records what the window asks of it,
        // such as its centre.
        env.createMap = [this](QWidget* parent) {
            auto* widget = new QWidget(parent);
            return MapParts{widget, &map};
        };
        env.registry = registry;
        return env;
    }
    // Read from disk on each call, so a check sees the window's latest write.
    std::string Conf() const { return ReadFile(dir.path / "env" / "conf.ini"); }
};

std::unique_ptr<TfrmMain> Shown(ProgramFolder& folder) {
    auto w = std::make_unique<TfrmMain>(folder.Env());
    w->show();
    // The start's settings and scratch folder come from a worker.
    WaitUntil([&] { return w->Started() || w->FirstShowFailed(); });
    // The wait's outcome is not checked here; cases that expect a failure ask FirstShowFailed()
    // themselves.
    return w;
}

} // namespace

TEST(MainWindow, FirstStartWithoutConfigWritesDefaultsAndShowsJapanese) {
    ProgramFolder folder;
    auto w = Shown(folder);
    EXPECT_TRUE(folder.errors.isEmpty());
    const std::string conf = folder.Conf();
    // Defaults written at first start, one key under each section: speed unit 0, Japanese, volume
    // 64.
    EXPECT_NE(conf.find("[CONF]\nSPEED=0\n"), std::string::npos) << conf;
    EXPECT_NE(conf.find("[LANG]\nDEFAULT=JAP\n"), std::string::npos) << conf;
    EXPECT_NE(conf.find("[USER]\nVOLUME=64\n"), std::string::npos) << conf;
    EXPECT_EQ(w->gstrDefaultLang, "JAP");
    EXPECT_EQ(w->btnLanguage->text(), QString::fromUtf8("日本語"));
    EXPECT_EQ(w->btnOpenFolder->text(), QString::fromUtf8("メディアを選択"));
    EXPECT_TRUE(w->mnuJap->isChecked());
    EXPECT_EQ(w->lblVersion->text().toStdString(), "[バージョン " TAVOLIX_VERSION_TEXT "]");
    // A second check that the version text's major number is 1.
    EXPECT_TRUE(w->lblVersion->text().startsWith(QString::fromUtf8("[バージョン 1.")));
}

TEST(MainWindow, GeometryOfTheAreas) {
    ProgramFolder folder("[LANG]\nDEFAULT=ENG\n");
    auto w = Shown(folder);
    EXPECT_EQ(w->size(), QSize(1200, 620));
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(w->palette().color(QPalette::Window), QColor(91, 91, 91));
    struct Area {
        QWidget* widget;
        QRect bounds;
    } areas[] = {
        {w->pnlTaskBar, QRect(0, 0, 1190, 30)}, {w->pnlTop, QRect(0, 30, 1190, 41)},
        {w->pnlFront, QRect(0, 70, 700, 393)},  {w->pnlControl, QRect(0, 463, 700, 144)},
        {w->pnlRear, QRect(705, 70, 487, 273)}, {w->pnlFiles, QRect(705, 346, 485, 262)},
        {w->Image2, QRect(0, 0, 200, 28)},      {w->imgSensor, QRect(15, 70, 565, 65)},
        {w->shpLine, QRect(45, 75, 1, 55)},
    };
    for (const auto& a : areas) {
        EXPECT_EQ(a.widget->geometry(), a.bounds) << a.widget->objectName().toStdString();
    }
    // The areas' bounds are taken inside a 5-pixel border of the window's grey.
    EXPECT_EQ(w->pnlTaskBar->mapTo(w.get(), QPoint(0, 0)), QPoint(5, 5));
    // pnlFiles sits at (705, 346) inside pnlTop's parent, so its far corner (485, 262) maps to
    // 705+485+5 = 1195 and 346+262+5 = 613 in the window.
    EXPECT_EQ(w->pnlFiles->mapTo(w.get(), QPoint(485, 262)), QPoint(1195, 613));
    const QImage shot = w->grab().toImage();
    // Each point lies in the 5-pixel border: (1197, 617) is past 1195/613 but still inside
    // 1200x620.
    for (const QPoint p : {QPoint(2, 2), QPoint(2, 300), QPoint(600, 2), QPoint(1197, 617)}) {
        EXPECT_EQ(shot.pixelColor(p), QColor(91, 91, 91)) << p.x() << "," << p.y();
    }
    EXPECT_EQ(w->FFrontRect, QRect(0, 70, 700, 393));
    EXPECT_EQ(w->FRearRect, QRect(705, 70, 487, 273));
    EXPECT_EQ(w->FFrontMaxRect.topLeft(), QPoint(0, 70));
    EXPECT_FALSE(w->btnImgSaveFront->isVisible());
    EXPECT_FALSE(w->btnConfig->isVisible());
    EXPECT_FALSE(w->lblDirFile->isVisible());
    EXPECT_FALSE(w->pnlBright->isVisible());
    EXPECT_FALSE(w->tmPlay->isActive());
    EXPECT_EQ(w->tmPlay->interval(), 50);
    EXPECT_EQ(w->trkSpeed->minimum(), -3);
    EXPECT_EQ(w->trkSpeed->maximum(), 3);
    EXPECT_EQ(w->trkVolume->maximum(), 128);
    EXPECT_EQ(w->trkSat->value(), 10);
    EXPECT_EQ(w->FSaturation, 1.0f);
    // Passes when the grid has focus or when no widget has focus at all.
    EXPECT_TRUE(w->grdFiles->hasFocus() || !QApplication::focusWidget());
    // Grid columns: four shown, at their designed widths.
    const int widths[] = {20, 149, 148, 73, 95, 52, 59, 47, 100};
    // Only columns 1 to 4 are shown; widths of hidden columns are not checked.
    const bool shown[] = {false, true, true, true, true, false, false, false, false};
    for (int c = 0; c < TfrmMain::kColumnCount; ++c) {
        EXPECT_EQ(!w->grdFiles->isColumnHidden(c), shown[c]) << c;
        if (shown[c]) {
            EXPECT_EQ(w->grdFiles->columnWidth(c), widths[c]) << c;
        }
    }
}

TEST(MainWindow, ChoosingEachLanguageChangesTextsFontsHeadersAndTheStoredKey) {
    ProgramFolder folder("[LANG]\nDEFAULT=JAP\n[USER]\nVOLUME=10\n");
    auto w = Shown(folder);
    struct Case {
        // A member-function pointer to the menu handler, called on the window below with ->*.
        void (TfrmMain::*choose)();
        const char* code;
        const char* button;
        const char* playHint;
        const char* typeHeader;
        const char* latitude;
        const char* font;
    } cases[] = {
        {&TfrmMain::mnuEngClick, "ENG", "English", "Play/Pause", "Video Type", "Latitude",
         "MS Sans Serif"},
        {&TfrmMain::mnuKorClick, "KOR", "한국어", "재생/일시정지", "비디오타입", "위도", "굴림"},
        {&TfrmMain::mnuJapClick, "JAP", "日本語", "再生/一時停止", "ビデオタイプ", "緯度",
         "MS Sans Serif"},
    };
    // Every case runs on the same window, one after another, so each check sees the texts after a
    // switch away from the previous language.
    for (const auto& c : cases) {
        (w.get()->*c.choose)();
        EXPECT_EQ(w->btnLanguage->text(), QString::fromUtf8(c.button)) << c.code;
        // The play button's hint names it and lists the keys of playing.
        EXPECT_TRUE(w->btnPlay->toolTip().startsWith(QString::fromUtf8(c.playHint)))
            << c.code << ": " << w->btnPlay->toolTip().toStdString();
        EXPECT_TRUE(w->btnPlay->toolTip().contains("[Space]")) << c.code;
        EXPECT_TRUE(w->btnPlay->toolTip().contains("[.]")) << c.code;
        EXPECT_EQ(w->grdFilesModel->horizontalHeaderItem(TfrmMain::colType)->text(),
                  QString::fromUtf8(c.typeHeader));
        EXPECT_EQ(w->Label11->text(), QString::fromUtf8(c.latitude)) << c.code;
        EXPECT_EQ(w->Label11->font().family(), QString::fromUtf8(c.font)) << c.code;
        // Label4 takes the same font family as Label11 in every language.
        EXPECT_EQ(w->Label11->font().family(), w->Label4->font().family());
        // Entry 135 of the current language's table.
        EXPECT_EQ(w->btnReset->text(), w->LangText(135));
        // The stored key is rewritten on every switch, not only when the program ends.
        EXPECT_NE(folder.Conf().find(std::string("DEFAULT=") + c.code), std::string::npos)
            << c.code;
    }
    // English speaks the designed texts of the whole window.
    w->mnuEngClick();
    EXPECT_EQ(w->grdFilesModel->horizontalHeaderItem(TfrmMain::colFileName)->text(), "File Name");
    EXPECT_EQ(w->grdFilesModel->horizontalHeaderItem(TfrmMain::colDateTime)->text(), "Date Time");
    EXPECT_EQ(w->grdFilesModel->horizontalHeaderItem(TfrmMain::colSize)->text(), "Size");
    EXPECT_EQ(w->btnOpenFolder->text(), "Select media");
    EXPECT_EQ(w->btnOpenFolder->toolTip(), ""); // the media button takes a caption, not a hint
    EXPECT_EQ(w->Label8->text(), "This GPS Speed may be different from actual speed.");
    EXPECT_EQ(w->mnuJap->text(), "Japanese");
    EXPECT_EQ(w->mnuKor->text(), "Korean");
    EXPECT_EQ(w->btnSaveFront->toolTip(), "Save file");
    EXPECT_TRUE(w->mnuEng->isChecked());
    EXPECT_FALSE(w->mnuJap->isChecked());
    // The volume stayed as stored and was written back at start.
    EXPECT_EQ(w->trkVolume->value(), 10);
    EXPECT_NE(folder.Conf().find("VOLUME=10"), std::string::npos);
}

TEST(MainWindow, StartSettingsTable) {
    struct Case {
        const char* conf;
        int volume;
        const char* unitText;
        const char* langButton;
    } cases[] = {
        {"[USER]\nVOLUME=500\n[LANG]\nDEFAULT=ENG\n", 128, "km/h", "English"},
        {"[USER]\nVOLUME=-5\n[CONF]\nSPEED=1\n[LANG]\nDEFAULT=ENG\n", 0, "mi/h", "English"},
        {"[CONF]\nSPEED=2\n[LANG]\nDEFAULT=KOR\n", 64, "knots", "한국어"},
        {"[CONF]\nSPEED=3\n[LANG]\nDEFAULT=FRA\n", 64, "km/h", "Language"},
    };
    // A fresh folder and window per case, so no setting carries over.
    for (const auto& c : cases) {
        ProgramFolder folder(c.conf);
        auto w = Shown(folder);
        EXPECT_EQ(w->trkVolume->value(), c.volume) << c.conf;
        // The clamped value, not the stored one, is written back.
        EXPECT_NE(folder.Conf().find("VOLUME=" + std::to_string(c.volume) + "\n"),
                  std::string::npos)
            << c.conf;
        EXPECT_EQ(w->lblSpeedUnit->text(), QString::fromUtf8(c.unitText)) << c.conf;
        EXPECT_EQ(w->btnLanguage->text(), QString::fromUtf8(c.langButton)) << c.conf;
    }
}

TEST(MainWindow, UnknownLanguageKeepsDesignedTextsAndIsNotRewritten) {
    ProgramFolder folder("[LANG]\nDEFAULT=FRA\n");
    auto w = Shown(folder);
    EXPECT_EQ(w->Label11->text(), "Latitude");
    EXPECT_EQ(w->btnPlay->toolTip(), "Play/Pause");
    // No table is loaded for an unknown language, so any entry is empty.
    EXPECT_EQ(w->LangText(128), "");
    EXPECT_NE(folder.Conf().find("DEFAULT=FRA"), std::string::npos);
}

TEST(MainWindow, DefaultPositionShownFromTheFile) {
    ProgramFolder folder("[LANG]\nDEFAULT=ENG\n[DEF_LATLON]\nLAT=37.5665\nLON=-126.978\n");
    auto w = Shown(folder);
    EXPECT_DOUBLE_EQ(w->gdblDefaultLAT, 37.5665);
    EXPECT_DOUBLE_EQ(w->gdblDefaultLON, -126.978);
    // Six decimals with the system's decimal point: 37.5665 shows as 37.566500.
    const QString dec = QLocale::system().decimalPoint();
    EXPECT_EQ(w->numLat->text(), "37" + dec + "566500");
    EXPECT_EQ(w->numLon->text(), "-126" + dec + "978000");
}

TEST(MainWindow, UnwritableConfigAtFirstShowReportsAndEnds) {
    ProgramFolder folder("[LANG]\nDEFAULT=ENG\n");
    const auto conf = folder.dir.path / "env" / "conf.ini";
    // Write bits are removed, so the start's write of its settings fails.
    std::filesystem::permissions(conf, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read);
    auto w = Shown(folder);
    EXPECT_TRUE(w->FirstShowFailed());
    ASSERT_EQ(folder.errors.size(), 1);
    // One error naming the file, then the exit callback with code 1.
    EXPECT_EQ(folder.errors[0], QString::fromStdString("Unable to write to " + conf.string()));
    EXPECT_EQ(folder.exitCode, 1);
}

TEST(MainWindow, LaterHandlerFailuresAreShownAndTheProgramGoesOn) {
    ProgramFolder folder("[LANG]\nDEFAULT=ENG\n");
    auto w = Shown(folder);
    // Removing env/ after a good start makes the next settings write fail.
    std::filesystem::remove_all(folder.dir.path / "env");
    w->mnuKor->trigger(); // writes the language: fails now
    ASSERT_EQ(folder.errors.size(), 1);
    EXPECT_TRUE(folder.errors[0].startsWith("Unable to write to "));
    // Still the initial -1: exitProgram was not called for a later failure.
    EXPECT_EQ(folder.exitCode, -1);
    EXPECT_TRUE(w->isVisible());
}

TEST(MainWindow, CreationClearsTempAndTheOldDebugFile) {
    ProgramFolder folder("[LANG]\nDEFAULT=ENG\n");
    // temp/ holds a loose file and a subfolder with its own file; only the loose file is expected
    // to go.
    std::filesystem::create_directories(folder.dir.path / "temp" / "keep");
    WriteFile(folder.dir.path / "temp" / "old.txt", "x");
    WriteFile(folder.dir.path / "temp" / "keep" / "inner.txt", "x");
    WriteFile(folder.dir.path / "DebugFile.txt", "x");
    auto w = Shown(folder);
    EXPECT_FALSE(std::filesystem::exists(folder.dir.path / "temp" / "old.txt"));
    EXPECT_TRUE(std::filesystem::exists(folder.dir.path / "temp" / "keep" / "inner.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder.dir.path / "DebugFile.txt"));

    // A folder with no temp/ gets one made at the start.
    ProgramFolder fresh("[LANG]\nDEFAULT=ENG\n");
    auto w2 = Shown(fresh);
    EXPECT_TRUE(std::filesystem::is_directory(fresh.dir.path / "temp"));
}

TEST(MainWindow, KeysTitleBarAndClose) {
    ProgramFolder folder("[LANG]\nDEFAULT=ENG\n");
    auto w = Shown(folder);
    w->btnBrightClick();
    EXPECT_TRUE(w->pnlBright->isVisible());
    w->btnBrightClick();
    EXPECT_FALSE(w->pnlBright->isVisible());

    // Space and Escape are taken by the window before the focused control.
    w->grdFiles->setFocus();
    // The window's filter is called directly as the grid's: true means Space was taken, and the
    // letter A is passed on (false).
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_TRUE(static_cast<QObject*>(w.get())->eventFilter(w->grdFiles, &space));
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    EXPECT_FALSE(static_cast<QObject*>(w.get())->eventFilter(w->grdFiles, &letter));

    // A press on the title bar starts a move (the offscreen platform lets the
    // window follow the mouse).
    const QPoint before = w->pos();
    QTest::mousePress(w->pnlTaskBar, Qt::LeftButton, {}, QPoint(400, 10));
    // A hand-built move with the left button held, 40 right and 20 down from the press at (400,
    // 10).
    QMouseEvent move(QEvent::MouseMove, QPointF(440, 30),
                     w->pnlTaskBar->mapToGlobal(QPointF(440, 30)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w->pnlTaskBar, &move);
    QTest::mouseRelease(w->pnlTaskBar, Qt::LeftButton, {}, QPoint(440, 30));
    // The window moves by the same offset as the mouse.
    EXPECT_EQ(w->pos(), before + QPoint(40, 20));

    QElapsedTimer timer;
    // Closing is timed: it must hide the window in under a second.
    timer.start();
    w->btnClose->click();
    EXPECT_FALSE(w->isVisible());
    EXPECT_LT(timer.elapsed(), 1000);
}

TEST(MainWindow, MapCentredOnTheDefaultPositionAtShow) {
    ProgramFolder folder("[LANG]\nDEFAULT=ENG\n[DEF_LATLON]\nLAT=35.5\nLON=139.25\n");
    auto w = Shown(folder);
    // Centred on the DEF_LATLON values from the file.
    EXPECT_EQ(folder.map.center, (MapCoordinate{35.5, 139.25}));
    EXPECT_EQ(w->WebBrowser->parentWidget(), w->pnlRear);
    // The browser fills pnlRear, whose size is 487x273.
    EXPECT_EQ(w->WebBrowser->geometry(), QRect(0, 0, 487, 273));
}

TEST(MainWindow, BrowserSettingWrittenOnlyUnderExistingKeys) {
    ProgramFolder folder("[LANG]\nDEFAULT=ENG\n");
    auto fake = std::make_shared<FakeRegistry>();
    // Only this key exists in the fake, so the window may write beneath it alone.
    const std::string present =
        "SOFTWARE\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
    fake->keys.insert(present);
    folder.registry = fake;
    auto w = Shown(folder);
    ASSERT_EQ(fake->values.size(), 1u);
    // rfind with position 0 returning 0 is a starts-with test: the single value sits under a
    // subkey of the present key, and its data is "0".
    EXPECT_EQ(fake->values.begin()->first.rfind(present + "\\", 0), 0u);
    EXPECT_EQ(fake->values.begin()->second, "0");
}
