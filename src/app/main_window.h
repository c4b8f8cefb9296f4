#pragma once
// The main window: it owns the viewer's state and its handlers. The logic
// behind the handlers lives in UI-free modules; the handlers stay thin.
#include "app/catalogue/main_window_catalogue.h"
#include "app/controls/controls.h"
#include "app/program_env.h"
#include "export/stretch.h"
#include "map/route_drawer.h"
#include "playback/picture_step.h"
#include "playback/playback_sequence.h"
#include "settings/app_config.h"
#include "settings/lang_tables.h"
#include "telemetry/trip.h"

#include <QAction>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QRect>
#include <QSize>
#include <QStandardItemModel>
#include <QStringList>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavolix {

class TFFPlayer;
class TClipExportDialog;
class FileCopyJob;
struct StartupResult;
class ToolkitTranslations;
namespace exporting {
class ClipExportJob;
}

class TfrmMain : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMain(ProgramEnv env, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // --- window state ---------------------------------------------------
    int RunningThreadsCount() const { return fRunningThreadsCount; }
    void SetRunningThreadsCount(int value) { fRunningThreadsCount = value; }

    // The open → play → end → advance sequence. It keeps the file being
    // played (FrontFile), its row, duration and position, and whether the
    // user holds it; the window changes them only through its events.
    PlaybackSequence playbackSequence;
    std::string gstrLastFile;
    bool gblMaxView = false;
    bool gblFlipFront = false;
    int gintSensorCount = 0;
    QStringList stlAudioDeviceList;
    QRect FFrontRect, FRearRect, FFrontMaxRect;
    int gintLastVolume = 0;
    std::string gstrModel;
    std::string gstrExePath;
    std::string gstrSDDriveLetter;
    std::string gstrFolder;
    float FBrightness = 0, FSaturation = 0, FHue = 0;
    int gintSpeedUnit = 0;
    LangTables gstlTables; // gstlENG, gstlJAP, gstlKOR
    std::string gstrDefaultLang;
    double gdblDefaultLAT = 0, gdblDefaultLON = 0;
    int gintArrIndex = -1;

    const TLangTable& gstlENG() const { return gstlTables.eng; }
    const TLangTable& gstlJAP() const { return gstlTables.jap; }
    const TLangTable& gstlKOR() const { return gstlTables.kor; }
    // The text of a key in the current language; empty when no language is chosen.
    QString LangText(int key) const;

    // The window's fixed size and its inner border; the panels' bounds are
    // taken inside the border, in pnlClient.
    static constexpr int kInnerBorder = 5;
    static constexpr QSize kWindowSize{1200, 620};
    static constexpr int kClientWidth = 1200 - 2 * kInnerBorder;

    // --- components -------------------------------------------------------
    QWidget* pnlClient = nullptr;
    TPressPanel* pnlTaskBar = nullptr;
    QFrame* Panel2 = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblDirFile = nullptr;
    TGlowButton* btnMinimize = nullptr;
    TGlowButton* btnClose = nullptr;

    TGradientPanel* pnlTop = nullptr;
    TLedLabel* lblKMH = nullptr;
    TSmoothLabel* lblSpeedUnit = nullptr;
    QLabel* Label7 = nullptr; // "Speed"
    QLabel* Label8 = nullptr; // GPS speed note
    QFrame* pnlButtonFront = nullptr;
    TGlowButton* btnImgSaveFront = nullptr;
    TGlowButton* btnSaveFront = nullptr;
    TGlowButton* btnZoomFront = nullptr;
    TGlowButton* btnFlipFrontHorrizon = nullptr;
    TGlowButton* btnFlipVerticalFront = nullptr;
    TGlowButton* btnMaxFront = nullptr;
    QLabel* Label11 = nullptr; // latitude caption
    QLabel* Label12 = nullptr; // longitude caption
    QLineEdit* numLat = nullptr;
    QLineEdit* numLon = nullptr;
    QLabel* lblMessage = nullptr;

    QFrame* pnlFront = nullptr;
    QFrame* pnlBox = nullptr;

    QFrame* pnlControl = nullptr;
    TTrackBar* trkBar = nullptr;
    QFrame* pnlTimeStamp = nullptr;
    QLabel* stxTimeStamp = nullptr;
    TGlowButton* btnPlayBackward = nullptr;
    TGlowButton* btnPlay = nullptr;
    TGlowButton* btnStop = nullptr;
    TGlowButton* btnNextFrame = nullptr;
    QLabel* Label9 = nullptr; // playback speed caption
    TTrackBar* trkSpeed = nullptr;
    QLabel* lblSpeedFactor = nullptr; // the speed played, as "1.0×"
    TGlowButton* btnLanguage = nullptr;
    TGlowButton* btnBright = nullptr;
    TGlowButton* btnSound = nullptr;
    TTrackBar* trkVolume = nullptr;
    TLevelBar* prbLeft = nullptr;
    TLevelBar* prbRight = nullptr;
    TGlowButton* btnConfig = nullptr;
    QLabel* imgSensor = nullptr;
    QFrame* shpLine = nullptr;
    QLabel* Label4 = nullptr; // left/right caption
    QLabel* Label5 = nullptr; // front/rear caption
    QLabel* Label6 = nullptr; // up/down caption
    QLabel* lblLR = nullptr;
    QLabel* lblFR = nullptr;
    QLabel* lblUD = nullptr;
    QFrame* pnlBright = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    TTrackBar* trkBright = nullptr;
    TTrackBar* trkSat = nullptr;
    TTrackBar* trkHue = nullptr;
    TGlowButton* btnReset = nullptr;

    QFrame* pnlRear = nullptr;
    QWidget* WebBrowser = nullptr;
    // The map operations of WebBrowser; a no-op map when there is none.
    IMapView& Map() { return map_ ? *map_ : noMap_; }
    TRouteDrawer& Route() { return route_; }

    QFrame* pnlFiles = nullptr;
    TGlowButton* btnOpenFolder = nullptr;
    QLabel* pnlDriveLetter = nullptr;
    QTableView* grdFiles = nullptr;
    QStandardItemModel* grdFilesModel = nullptr;

    QTimer* tmPlay = nullptr;
    QMenu* mnuLanguage = nullptr;
    QAction* mnuJap = nullptr;
    QAction* mnuEng = nullptr;
    QAction* mnuKor = nullptr;

    // Grid columns, in their order.
    enum Column {
        colCheckBox,
        colFileName,
        colDateTime,
        colSize,
        colType,
        colResol,
        colDuration,
        colFandR,
        colDir,
        kColumnCount
    };

    // --- handlers -------------------------------------------------------
    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    // Returns true when the key was taken.
    bool FormKeyPress(QChar key);
    void pnlTaskBarMouseDown(QMouseEvent* event);
    void btnCloseClick();
    void btnMinimizeClick();
    void btnBrightClick();
    void btnConfigClick() {}
    void trkVolumeChange();
    // The sound picture and the player's volume follow the slider.
    void prApplyVolume();
    void mnuJapClick();
    void mnuEngClick();
    void mnuKorClick();
    void prWriteLangConfig(const std::string& lang);
    void prApplyLang();
    void prWriteMapRegistry();
    // Draws sample index of the current recording's route.
    void prDrawRoute(int index, double lat, double lon, std::vector<TGPSDATA>& gps);

    // True after the start failed (its message is shown, the program ends).
    bool FirstShowFailed() const { return firstShowFailed_; }
    // The start's file work is done and its settings shown.
    bool Started() const { return started_; }
    // Runs `action` now when started, else once the start is done (a load
    // asked for before needs the scratch folder emptied and the settings).
    void WhenStarted(std::function<void()> action);
    const ProgramEnv& Env() const { return env_; }
    TIniFile& Config() { return ini_; }

    // --- media source and catalogue ---
    // Declared in this order so the workers end before the catalogue they
    // fill, and the drive events stop before the dialog they feed.
    TelemetryCatalogue arrFileData;
    // The readers of the last load: dataThreadFromFirst, dataThreadFromLast
    // and the reader of the file about to play.
    TelemetryWorkers dataThreads;
    // Ends the readers of earlier loads without the window waiting for them;
    // declared after the catalogue, so it has waited before that goes.
    ThreadReaper retiredThreads;
    std::unique_ptr<TfrmMediaSelect> frmMediaSelect;
    std::shared_ptr<IDriveSystem> driveSystem;
    std::shared_ptr<IDriveEvents> driveEvents;
    // Set by the parts that own these; a load and the removal of the
    // catalogue's drive call them.
    std::function<void()> onStopPlayerAndWait;
    std::function<void()> onClearSensorGraph;
    // The listing of the load under way: its rows come in batches, then the
    // whole listing in display order. Null when no listing runs.
    std::unique_ptr<CatalogueListingJob> listingJob_;
    // Answers of earlier listings, still on their way, are dropped by this.
    std::uint64_t listingGeneration_ = 0;
    bool ListingRunning() const { return listingJob_ != nullptr; }
    void StartCatalogueListing(CatalogueListingJob::Source source, const std::string& path);
    // Tells the listing to stop and hands it to retiredThreads; returns at once.
    void StopCatalogueListing();
    // All rows are known: the grid shows them in their final order and
    // dates, the readers start and the first row opens.
    void FinishCatalogueListing(FinishedListing finished);
    void btnOpenFolderClick();
    // Loads the catalogue from the media dialog's current choice, as its OK
    // would, without showing the dialog.
    void prLoadCatalogueFromDialog();
    // A folder or a recording named when the program starts: chosen in the
    // media dialog as its Folder or File source, then loaded.
    void prOpenPath(const std::string& path);
    // Drive removed or media removed: empties the window when it was the catalogue's drive.
    void LMDShellNotifyDriveRemove(const std::string& root);
    void grdFilesTVCellDblClick(int row);
    // Replaces the drive services (tests pass fakes); the dialog and the
    // window subscribe to the events.
    void UseDriveServices(std::shared_ptr<IDriveSystem> system,
                          std::shared_ptr<IDriveEvents> events);
    // The full path of a grid row's file, byte for byte; empty for no row.
    std::string RowPath(int row) const;
    void FocusCatalogueRow(int row);
    void BuildMediaSource();
    // Tells the readers to stop and hands them to retiredThreads; returns at once.
    void StopCatalogueWorkers();
    // The readers of the rows whose files are `rowPaths`, in display order.
    void StartCatalogueWorkers(std::vector<std::string> rowPaths);
    // Reads the entry of path ahead of the others; TelemetryReady follows.
    void RequestTelemetryRead(const std::string& path);
    // The last error of the reader of the file about to play; empty when none.
    std::string LastTelemetryError() const;
    // A reading ended (on the window's thread).
    void TelemetryEntryFinished(int index, std::uint64_t generation);
    void WatchTelemetryProgress();
    void EmptyCatalogueGrid();
    // The grid shows `next` (owned by the grid from here on) with the
    // headers, column widths and hidden columns of the model it replaces;
    // that one's thousands of cells are freed on a thread of retiredThreads.
    void ShowGridModel(QStandardItemModel* next);
    // Appends rows to the grid: one insertion, one change notice.
    void FillCatalogueGrid(GridCells rows);
    // --- end of media source and catalogue ---

    // --- playback ---
    TFFPlayer* playFront = nullptr; // owned by the window
    // The current recording's telemetry as the display uses it: a copy of
    // its catalogue entry taken when it opens (the display fills gaps and
    // the shown G values in it).
    std::optional<TFileData> FCurrentEntry;
    TFFPlayer* ThePlayer(int) { return playFront; }
    QWidget* TheHandle(int) { return pnlFront; }
    void tmPlayTimer();
    void prSelectedFilePlay();
    void playFrontFileOpen(qint64 duration, int frameWidth, int frameHeight);
    void playFrontPosition(qint64 apts);
    // What the window shows when the file being opened failed: the offer of
    // a repair, or the message.
    void playFrontOpenFailed();
    // The user moved the position bar: a seek where it was left.
    void trkBarChange();
    void trkSpeedChange();
    void btnPlayClick();
    void btnStopClick();
    void btnNextFrameClick();
    void btnPlayBackwardClick();
    std::string prShowTelemetryAt(std::int64_t apts);
    void prClearSensorGraph();
    void prDrawSensorGraph(int index);
    // The picture of btnPlay: 3 play, 4 pause.
    int PlayPicture() const { return playPicture_; }
    void SetPlayPicture(int picture);
    // Opens the focused row (double click, or the timer when fromTimer).
    void prOpenFocusedRow(bool fromTimer);
    void FinishFileOpen(qint64 duration);
    // What the playback sequence asks of the window.
    void prShowOpening(const std::string& path);
    bool prRequestTelemetry(const std::string& path);
    void prTakeEntryTelemetry();
    void prShowArrivedTelemetry(std::int64_t position);
    void prShowTelemetryProgress(std::int64_t done, std::int64_t total);
    void prShowNoTelemetry();
    void prShowPosition(std::int64_t apts);
    // Held: the time and telemetry of the picture on screen.
    void prShowHeld();
    void prShowEnd(std::int64_t duration);
    void prShowStopped();
    // The time of the picture on screen; `reported` when the player shows
    // none (a recording without pictures).
    std::int64_t PictureTime(std::int64_t reported) const;
    // Time text, telemetry, bar and G-sensor line of a picture time.
    void prShowPictureTime(std::int64_t time);
    // The G-sensor line and values of a time of the file.
    void prShowSensorCursor(std::int64_t time);
    // Seeks to the next (1) or previous (-1) picture of the one on screen.
    void prStepPicture(int direction);
    bool UserDraggingBar() const;
    void ShowSpeedFactor();
    // Seeks from the picture on screen by delta µs, within the file.
    void prSeekRelative(std::int64_t delta);
    bool ArrowsBelongToFocus() const;
    int FocusedRow() const;
    int GridRowCount() const;
    // Frame steps waiting for their picture.
    PictureStepper pictureStepper_;
    // The GPS sample whose speed and position are on display; -1 for none.
    std::int64_t shownSample_ = -1;
    // --- end of playback ---

    // --- picture, sound and export ---
    // Console-capture runners started and not yet ended (they own themselves).
    QList<QObject*> SimpleThreadList;
    // The folder choosers; tests replace them. Each gets the folder to start
    // in and returns the chosen one, or nothing when the user cancels. The
    // directory chooser of the extraction can also make a new folder.
    std::function<std::optional<std::string>(const std::string&)> FolderDialog;
    std::function<std::optional<std::string>(const std::string&)> SelectDirectory;
    // Asked once before an export or a copy replaces files (their full
    // paths); true to replace them all.
    std::function<bool(const std::vector<std::string>&)> ConfirmReplace;
    // The pictures of btnSound (8 sound on, 9 off) and btnZoomFront (16 zoom
    // off, 17 on); the handlers go by them.
    int SoundPicture() const { return soundPicture_; }
    void SetSoundPicture(int picture);
    int ZoomPicture() const { return zoomPicture_; }
    void SetZoomPicture(int picture);
    void trkBrightChange();
    void trkSatChange();
    void trkHueChange();
    void btnResetClick();
    void btnFlipVerticalFrontClick();
    void btnFlipFrontHorrizonClick();
    void btnZoomFrontClick();
    // Positions in pixels of pnlFront.
    void pnlFrontMouseMove(int x, int y);
    void pnlFrontMouseDown(Qt::MouseButton button, int x, int y);
    void btnMaxFrontClick();
    void pnlFrontDblClick();
    void prApplyPictureAdjust();
    void prEnterFullView();
    void prLeaveFullView();
    void btnSoundClick();
    // On the window's thread: shows the peaks handed over since the last call.
    void prShowSoundLevels();
    void btnSaveFrontClick();
    // Copies sourceFile and the files its telemetry is read from into
    // folder, on a worker with progress and Cancel in the status area.
    void prCopyFileToFolder(const std::string& folder, const std::string& sourceFile);
    // The copy running or last run; null before the first.
    std::shared_ptr<FileCopyJob> copyJob;
    void btnImgSaveFrontClick();
    void SpecificInstanceThreadComplete(QObject* sender, int internalNumber);
    void SpecificInstanceThreadCurrentData(QObject* sender, int internalNumber,
                                           const std::string& data);
    void SpecificInstanceThreadAllData(QObject* sender, int internalNumber,
                                       const std::string& data);
    // The encoder command of the last extraction, as text.
    std::string gstrLastImageCommand;
    void BuildPictureSoundExport();
    void BuildPictureControls();
    void BuildSoundControls();
    void BuildExportControls();
    struct SoundLevelFeed;
    std::shared_ptr<SoundLevelFeed> soundLevels_; // shared with the audio thread
    QTimer* tmSoundLevels = nullptr;
    QObject* panelMouse_ = nullptr;
    int soundPicture_ = 8;
    int zoomPicture_ = 16;
    // --- end of picture, sound and export ---

    // --- repair of interrupted recordings ---
    // Asked before an interrupted recording is repaired (its full path); true
    // to repair. Tests replace it.
    std::function<bool(const std::string&)> ConfirmRepair;
    void BuildRepair();
    // Checks the MOV/MP4 files among `rowPaths` (the rows' files, in display
    // order) on a worker; the rows of recordings that lost their index are
    // marked as the answers come.
    void StartInterruptionChecks(std::vector<std::string> rowPaths);
    bool RowInterrupted(int row) const;
    // A right click on the grid: the row's menu.
    void grdFilesContextMenu(const QPoint& pos);
    // An open failed: true when the offer of a repair took it over.
    bool prOfferRepairOnOpenFailure(const std::string& path);
    // Repairs path on a worker; the repaired copy is listed and played.
    void prRepairRecording(const std::string& path);
    // After a failed open of an interrupted recording: the repair, or the
    // copy of an earlier one, is offered once; otherwise, and after a no,
    // playback goes on with the next recording.
    void prAskAboutInterrupted(const std::string& path);
    // Plays the repaired copy: its row when it is listed, else on its own.
    void prPlayRepairedCopy(const std::string& copy);
    QPointer<QMenu> mnuRow; // the grid's row menu while it is shown
    struct RepairState;
    std::shared_ptr<RepairState> repair_; // its workers post to the window
    // --- end of repair ---
    // --- clip and route export ---
    // The in and out marks of the stretch to export; either may be missing.
    // An out mark at infinite seconds is the end of its recording. They
    // name listed recordings: when those leave the grid, the marks go.
    std::optional<exporting::Mark> markIn, markOut;
    // Sets the in (or out) mark at the playing position of the file played.
    void prSetMark(bool in);
    // Sets the in (or out) mark from a grid row's menu: at the start (in) or
    // the end (out) of the row's recording, or at the playing position when
    // the row is the one playing.
    void prSetMarkAtRow(bool in, int row);
    // Removes both marks, from the bar and the status line as well.
    void prClearMarks();
    void prWatchGridForMarks();
    // The marked stretch on the position bar, for the file being played.
    void prShowMarks();
    QMenu* mnuClip = nullptr;
    QAction* mnuMarkIn = nullptr;
    QAction* mnuMarkOut = nullptr;
    QAction* mnuClearMarks = nullptr;
    QAction* mnuExportClip = nullptr;
    QAction* mnuExportRoute = nullptr;
    // The grid row whose menu mnuClip is; -1 for the picture's menu.
    int clipMenuRow = -1;
    // The export running in the status area (a clip or a copy), and its Cancel.
    QProgressBar* prbExport = nullptr;
    QToolButton* btnCancelExport = nullptr;
    std::shared_ptr<exporting::ClipExportJob> clipJob;
    // The status area's state (export/export_status.h).
    struct ExportArea;
    std::shared_ptr<ExportArea> exportArea;
    // The export texts (menus, status area) in the language just chosen.
    void prApplyExportLang();
    // Asks every running export and copy to stop, leaving nothing behind.
    void prCancelExports();
    // The target file chooser (tests replace it): gets the path to start
    // from and the filter, returns the chosen file.
    std::function<std::optional<std::string>(const std::string&, const QString&)> ChooseExportFile;
    // Shows an export dialog; tests replace it to fill in the widgets and
    // press OK. Returns true when the dialog was accepted.
    std::function<bool(TClipExportDialog&)> RunExportDialog;
    void BuildClipExport();
    void prExportClip();
    // chosenRows: the dialog opens on the rows chosen in the grid.
    void prExportRoute(bool chosenRows = false);
    // --- end of clip and route export ---

    // --- the drive on the map ---
    // The trips of the load, derived again as each reading ends. Rows are
    // catalogue entries, which are the grid's rows in the same order.
    TripBook trips;
    // The trip on the map (-1: none), as drawn last.
    int shownTrip = -1;
    std::optional<Trip> shownTripData;
    // Redraws the shown trip after readings changed it: at once for its
    // first drawing and once it is whole, at most every kTripRedrawMs
    // between (since tripDrawnAt_).
    QTimer* tmTripRedraw = nullptr;
    static constexpr int kTripRedrawMs = 250;
    QElapsedTimer tripDrawnAt_;
    // Beside the map: the trip in short, its summary in the tooltip.
    QLabel* lblTripSummary = nullptr;
    // Beside the speed: shown when the speed was computed from positions.
    QLabel* lblComputedSpeed = nullptr;
    // The picture's menu items that jump to the next and previous event.
    QAction* mnuNextEvent = nullptr;
    QAction* mnuPreviousEvent = nullptr;
    // The map's own menu (a right click on it): the trip's route exported.
    QMenu* mnuMap = nullptr;
    QAction* mnuExportTripRoute = nullptr;
    // Chooses the rows of the trip on the map in the grid and offers them to
    // the route export.
    void prExportTripRoute();
    // Keys of those jumps (the menus and tooltips show them).
    static constexpr char kNextEventLetter = 'n';
    static constexpr char kPreviousEventLetter = 'p';
    // The speed of each second of the recording on display: the recorder's,
    // or computed from positions where it stored none.
    std::vector<SecondSpeed> currentSpeeds;
    void BuildTrips();
    // A new load's trips, made where it was listed (empty when the
    // catalogue went): every trip starts again.
    void prResetTrips(TripBook next);
    // A reading of entry `row` ended: its trip is derived again.
    void prTripReadingFinished(int row);
    // The trip of the recording on display, drawn when it is another than
    // the one on the map or `redraw` (it changed).
    void prShowTripOfRow(int row, bool redraw);
    // True when the map draws the recording's route as part of its trip.
    bool TripDrawsRow(int row) const;
    // The marker at the picture's moment; false when the trip does not
    // draw this recording (the recording's own route is drawn then).
    bool prMoveTripMarker(std::int64_t time);
    // Plays the next (1) or previous (-1) event of the catalogue's trips.
    void prJumpToEvent(int direction);
    // The events of the recording on display as ticks on the position bar.
    void prShowBarEvents();
    void prShowTripSummary();
    // The computed-speed mark and the speed shown for a second without a
    // stored speed; returns the speed (km/h) shown there, none when stored.
    std::optional<double> ComputedSpeedAt(std::int64_t sample) const;
    void prShowSpeedOrigin(std::int64_t sample);
    void prApplyTripLang();
    // --- end of the drive on the map ---

    // --- speed unit ---
    // A click on lblSpeedUnit: km/h, mi/h and knots in turn, stored at once;
    // the speed on display follows.
    void lblSpeedUnitClick();
    // lblSpeedUnit's text for gintSpeedUnit; another code keeps the text.
    void prShowSpeedUnit();
    // --- end of speed unit ---

    // --- languages, title and later starts ---
    // The program's name, in the title and the message boxes.
    static constexpr const char* kProgramName = "Tavolix";
    // The title: the program's name, and the file name of the recording
    // being played (path; empty for none).
    void prShowTitle(const std::string& path);
    // The toolkit's own texts (the buttons and labels of its dialogs, the
    // text fields' menus) in the interface language.
    ToolkitTranslations* toolkitTexts = nullptr; // owned by the window
    // The grid's event classes in the current language.
    void prApplyGridLang();
    // A folder or recording handed over by a later start of the program
    // (empty: none): the window comes to the front and opens it once no
    // dialog is open over it.
    void prTakeHandedPath(const std::string& path);
    // Opens the handed path, or looks again a moment later while a dialog is open.
    void prOpenHandedPath();
    std::optional<std::string> handedPath;
    QTimer* tmHandedPath = nullptr; // owned by the window
    // --- end of languages, title and later starts ---

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildPlayback();
    void BuildLayout();
    void BuildTitleBar();
    void BuildTopBar();
    void BuildControlPanel();
    void BuildFilesPanel();
    // store: the choice is written to the settings (a start shows the stored one).
    void ChooseLanguage(const std::string& lang, QAction* item, bool store = true);
    // The start's file work ran on a worker: its settings are shown, or its
    // failure ends the program.
    void FinishStartup(const StartupResult& result);
    void ShowDefaultPosition();
    // Runs a handler body; an error reaching here goes to the error box and
    // the program goes on.
    void Guarded(const std::function<void()>& body);

    struct NoMap final : IMapView {
        void SetCenterCoordinate(double, double) override {}
        void ClearPolylines() override {}
        void ClearCircles() override {}
        void BeginUpdate() override {}
        void EndUpdate() override {}
        int AddPolyline(const std::vector<MapCoordinate>&, bool, const PolylineStyle&) override {
            return 0;
        }
        void ExtendPolyline(int, const std::vector<MapCoordinate>&) override {}
        void AddCircle(const MapCoordinate&, double, const CircleStyle&) override {}
    };

    ProgramEnv env_;
    IMapView* map_ = nullptr;
    NoMap noMap_;
    TRouteDrawer route_;
    int playPicture_ = 3;
    class PlaybackHostImpl;
    std::unique_ptr<PlaybackHost> playbackHost_;
    // The status line says the telemetry is being read.
    bool telemetryReadingShown_ = false;
    // The status the reading's text covers, shown again when it ends.
    QString statusUnderReading_;
    QImage sensorImage_;
    TIniFile ini_;
    int fRunningThreadsCount = 0;
    bool shown_ = false;
    bool firstShowFailed_ = false;
    bool started_ = false;
    std::vector<std::function<void()>> afterStart_;
    QPoint dragOffset_;
    bool manualDrag_ = false;
};

} // namespace tavolix
