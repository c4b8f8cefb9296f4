// The main window's areas and controls, at their designed places and sizes.
#include "app/main_window.h"
#include "app/toolkit_translations.h"
#include "settings/texts_window.h"

#include <QActionGroup>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

namespace tavolix {

namespace {

// The window's background and the title bar's colour; the logo's inner disc uses the bar colour as
// well.
const QColor kWindowGrey(91, 91, 91);
const QColor kBarGrey(64, 64, 64);

// Extra arguments come before the parent, so T's constructor must take the parent last. For
// example, TGradientPanel gets its two colours and then pnlClient. The object name lets the
// "#name" selectors in the style sheets match, and the bounds are absolute within the parent.
template <typename T, typename... Args>
T* Make(QWidget* parent, const char* name, QRect bounds, Args&&... args) {
    T* w = new T(std::forward<Args>(args)..., parent); // owned by its parent
    w->setObjectName(name);
    w->setGeometry(bounds);
    return w;
}

// A tag above 100 lets prApplyLang replace the text from the language table. Tag 0 keeps the text
// given here.
QLabel* Caption(QWidget* parent, const char* name, QRect bounds, const QString& text, int tag,
                const QString& colour = "white") {
    auto* l = Make<QLabel>(parent, name, bounds);
    l->setText(text);
    l->setStyleSheet(QString("QLabel { color: %1; }").arg(colour));
    SetTag(l, tag);
    return l;
}

// The icon leaves a 3-pixel margin on each side: a 33×33 button gets a 27×27 icon, and a 26×26 one
// gets 20×20. Some callers replace the standard icon straight away with a LineIcon of the same
// size.
TGlowButton* Button(QWidget* parent, const char* name, QRect bounds, QStyle::StandardPixmap icon,
                    int tag, const QString& hint) {
    auto* b = Make<TGlowButton>(parent, name, bounds);
    b->setIcon(b->style()->standardIcon(icon));
    b->setIconSize(QSize(bounds.width() - 6, bounds.height() - 6));
    b->setToolTip(hint);
    SetTag(b, tag);
    return b;
}

// The range is set before the position, so the start value is placed against the final bounds.
TTrackBar* Slider(QWidget* parent, const char* name, QRect bounds, int min, int max, int position) {
    auto* t = Make<TTrackBar>(parent, name, bounds);
    t->setRange(min, max);
    t->SetPositionSilently(position);
    return t;
}

// The logo is drawn as a blue disc with a bar-grey disc inside it, which reads as a ring on the
// title bar's grey, followed by the program name in bold white on a transparent 200×28 picture.
QPixmap LogoPicture() {
    QPixmap pm(200, 28);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0, 160, 220));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(6, 4, 20, 20));
    p.setBrush(kBarGrey);
    p.drawEllipse(QRect(11, 9, 10, 10));
    QFont f("DejaVu Sans");
    f.setPixelSize(17);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(32, 0, 168, 28), Qt::AlignVCenter | Qt::AlignLeft, "TAVOLIX");
    return pm;
}

} // namespace

// The panels tile the client area. The front picture spans 0..700 × 70..463, and the control panel
// starts at y 463 (70 + 393). A 5-pixel strip at x 700 separates them from the right-hand column
// at x 705, where the map spans 70..343 and the files panel starts at 346.
void TfrmMain::BuildLayout() {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kWindowGrey);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    QFont font("MS Sans Serif");
    font.setPointSize(9);
    setFont(font);
    // The minimum is cleared before resizing, so kWindowSize is not held back by a larger minimum.
    setMinimumSize(0, 0);
    resize(kWindowSize);
    // An empty path gives a title of just the program name.
    prShowTitle({});
    // Tool tips show whether or not the window manager made the window active.
    setAttribute(Qt::WA_AlwaysShowToolTips);

    // The panels sit in a client area 5 pixels inside the window's edge.
    pnlClient = new QWidget(this); // owned by the window
    pnlClient->setObjectName("pnlClient");
    // The layout keeps pnlClient kInnerBorder pixels inside the window on every side. The panels
    // inside it are placed by fixed geometry, not by the layout.
    auto* border = new QVBoxLayout(this); // owned by the window
    border->setContentsMargins(kInnerBorder, kInnerBorder, kInnerBorder, kInnerBorder);
    border->setSpacing(0);
    border->addWidget(pnlClient);

    BuildTitleBar();
    BuildTopBar();

    pnlFront = Make<QFrame>(pnlClient, "pnlFront", QRect(0, 70, 700, 393));
    pnlFront->setStyleSheet("#pnlFront { background: black; }");
    pnlBox = Make<QFrame>(pnlClient, "pnlBox", QRect(700, 70, 5, 538));

    BuildControlPanel();

    pnlRear = Make<QFrame>(pnlClient, "pnlRear", QRect(705, 70, 487, 273));
    pnlRear->setStyleSheet("#pnlRear { background: rgb(40,40,40); }");
    // When createMap is present, it supplies both the widget and the map view. If it yields no
    // widget, a plain widget takes its place below, so WebBrowser is never null after this.
    if (env_.createMap) {
        MapParts parts = env_.createMap(pnlRear);
        WebBrowser = parts.widget;
        map_ = parts.view;
    }
    if (!WebBrowser) {
        WebBrowser = new QWidget(pnlRear); // owned by pnlRear
    }
    WebBrowser->setObjectName("WebBrowser");
    WebBrowser->setGeometry(QRect(0, 0, 487, 273));

    BuildFilesPanel();

    // The playback timer repeats every 50 ms; nothing is connected to it here.
    tmPlay = new QTimer(this);
    tmPlay->setObjectName("tmPlay");
    tmPlay->setInterval(50);
    tmPlay->setSingleShot(false);

    mnuLanguage = new QMenu(this);
    mnuLanguage->setObjectName("mnuLanguage");
    // The exclusive group keeps exactly one language item checked once any is chosen.
    auto* group = new QActionGroup(mnuLanguage);
    group->setExclusive(true);
    auto item = [&](const char* name, const QString& text, int tag) {
        auto* a = new QAction(text, mnuLanguage);
        a->setObjectName(name);
        a->setCheckable(true);
        group->addAction(a);
        mnuLanguage->addAction(a);
        // An item with tag 0 stays untagged, so prApplyLang leaves its text alone.
        if (tag) {
            SetTag(a, tag);
        }
        return a;
    };
    mnuJap = item("mnuJap", "Japanese", 139);
    mnuEng = item("mnuEng", "English", kEnglishMenuKey);
    mnuKor = item("mnuKor", "Korean", 144);
    connect(mnuJap, &QAction::triggered, this, [this] { Guarded([this] { mnuJapClick(); }); });
    connect(mnuEng, &QAction::triggered, this, [this] { Guarded([this] { mnuEngClick(); }); });
    connect(mnuKor, &QAction::triggered, this, [this] { Guarded([this] { mnuKorClick(); }); });
    // These translations are switched by ChooseLanguage through Use before the window's own texts
    // are applied.
    toolkitTexts = new ToolkitTranslations(QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                           this); // owned by the window
}

// Both the bar and the logo panel forward presses, moves and releases. The window follows the
// mouse only while manualDrag_ is set, which a release clears; setting it and dragOffset_ is left
// to pnlTaskBarMouseDown.
void TfrmMain::BuildTitleBar() {
    pnlTaskBar = Make<TPressPanel>(pnlClient, "pnlTaskBar", QRect(0, 0, kClientWidth, 30));
    pnlTaskBar->setStyleSheet("#pnlTaskBar { background: rgb(64,64,64); }");
    Panel2 = Make<QFrame>(pnlTaskBar, "Panel2", QRect(0, 1, 200, 28));
    auto* logo = Make<TPressPanel>(Panel2, "Image2Frame", QRect(0, 0, 200, 28));
    Image2 = Make<QLabel>(logo, "Image2", QRect(0, 0, 200, 28));
    Image2->setPixmap(LogoPicture());
    // Presses on the picture fall through to the logo panel beneath, which is wired for dragging.
    Image2->setAttribute(Qt::WA_TransparentForMouseEvents);
    lblVersion = Caption(pnlTaskBar, "lblVersion", QRect(210, 7, 200, 16), "[ver. ]", 0, "silver");
    lblDirFile = Caption(pnlTaskBar, "lblDirFile", QRect(420, 7, 400, 16), "", 0);
    lblDirFile->hide();
    // The standard icon set by Button is replaced at once by the line picture.
    btnMinimize = Button(pnlTaskBar, "btnMinimize", QRect(kClientWidth - 60, 2, 26, 26),
                         QStyle::SP_TitleBarMinButton, kMinimizeHintKey, "Minimize");
    btnMinimize->setIcon(LineIcon(LinePicture::Minimize, 20));
    btnClose = Button(pnlTaskBar, "btnClose", QRect(kClientWidth - 30, 2, 26, 26),
                      QStyle::SP_TitleBarCloseButton, kCloseHintKey, "Close");
    btnClose->setIcon(LineIcon(LinePicture::Close, 20));

    for (TPressPanel* p : {pnlTaskBar, logo}) {
        connect(p, &TPressPanel::Pressed, this, [this](QMouseEvent* e) { pnlTaskBarMouseDown(e); });
        connect(p, &TPressPanel::Moved, this, [this](QMouseEvent* e) {
            if (manualDrag_) {
                move(e->globalPosition().toPoint() - dragOffset_);
            }
        });
        connect(p, &TPressPanel::Released, this, [this](QMouseEvent*) { manualDrag_ = false; });
    }
    connect(btnClose, &QToolButton::clicked, this,
            [this] { Guarded([this] { btnCloseClick(); }); });
    connect(btnMinimize, &QToolButton::clicked, this,
            [this] { Guarded([this] { btnMinimizeClick(); }); });
}

void TfrmMain::BuildTopBar() {
    pnlTop = Make<TGradientPanel>(pnlClient, "pnlTop", QRect(0, 30, kClientWidth, 41),
                                  QColor(Qt::black), kWindowGrey);
    Label7 = Caption(pnlTop, "Label7", QRect(6, 2, 60, 14), "Speed", 145);
    // The LED label is skipped by prApplyLang, so language changes never overwrite the speed
    // digits.
    lblKMH = Make<TLedLabel>(pnlTop, "lblKMH", QRect(6, 15, 70, 24));
    lblKMH->setText("000");
    lblSpeedUnit = Make<TSmoothLabel>(pnlTop, "lblSpeedUnit", QRect(80, 20, 50, 16));
    lblSpeedUnit->setText("km/h");
    lblSpeedUnit->setStyleSheet("QLabel { color: lime; }");
    lblSpeedUnit->setCursor(Qt::PointingHandCursor);
    lblSpeedUnit->setToolTip("Speed unit: click for km/h, mi/h or knots");
    connect(lblSpeedUnit, &TSmoothLabel::Clicked, this,
            [this] { Guarded([this] { lblSpeedUnitClick(); }); });
    // Tag 151 puts this note under the table's text; the smaller point size set below is kept
    // across languages, because only plain labels' family is changed.
    Label8 = Caption(pnlTop, "Label8", QRect(135, 12, 280, 16),
                     "This GPS Speed may be different from actual speed.", 151, "silver");
    QFont noteFont = Label8->font();
    noteFont.setPointSize(7);
    Label8->setFont(noteFont);

    pnlButtonFront = Make<QFrame>(pnlTop, "pnlButtonFront", QRect(420, 4, 198, 33));
    // This button is built and tagged, but it starts hidden.
    btnImgSaveFront =
        Button(pnlButtonFront, "btnImgSaveFront", QRect(0, 0, 33, 33), QStyle::SP_DialogSaveButton,
               103, "Extract continous images from current movie");
    btnImgSaveFront->hide();
    btnSaveFront = Button(pnlButtonFront, "btnSaveFront", QRect(33, 0, 33, 33),
                          QStyle::SP_DialogSaveButton, 148, "Save file");
    btnZoomFront = Button(pnlButtonFront, "btnZoomFront", QRect(66, 0, 33, 33),
                          QStyle::SP_FileDialogContentsView, 104, "Enlarge focused screen");
    btnFlipFrontHorrizon = Button(pnlButtonFront, "btnFlipFrontHorrizon", QRect(99, 0, 33, 33),
                                  QStyle::SP_BrowserReload, 105, "Flip left/right");
    btnFlipVerticalFront = Button(pnlButtonFront, "btnFlipVerticalFront", QRect(132, 0, 33, 33),
                                  QStyle::SP_ArrowUp, 106, "Flip up/down");
    btnMaxFront = Button(pnlButtonFront, "btnMaxFront", QRect(165, 0, 33, 33),
                         QStyle::SP_TitleBarMaxButton, 107, "Full screen");
    btnMaxFront->setIcon(LineIcon(LinePicture::FullView, 27));

    Label11 = Caption(pnlTop, "Label11", QRect(630, 3, 70, 16), "Latitude", 108);
    Label12 = Caption(pnlTop, "Label12", QRect(630, 22, 70, 16), "Longitude", 109);
    numLat = Make<QLineEdit>(pnlTop, "numLat", QRect(705, 2, 110, 18));
    numLon = Make<QLineEdit>(pnlTop, "numLon", QRect(705, 21, 110, 18));
    // Both fields only display coordinates and never take focus or edits.
    for (QLineEdit* e : {numLat, numLon}) {
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::NoFocus);
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        e->setStyleSheet("QLineEdit { color: white; background: rgb(30,30,30);"
                         " border: 1px solid rgb(80,80,80); }");
        e->setText("0.000000");
    }
    // With tag 0, the message line keeps whatever text it is given at run time.
    lblMessage = Caption(pnlTop, "lblMessage", QRect(830, 12, 360, 16), "", 0, "yellow");
}

void TfrmMain::BuildControlPanel() {
    pnlControl = Make<QFrame>(pnlClient, "pnlControl", QRect(0, 463, 700, 144));
    // The bar's 0..580 range matches its 580-pixel width. Event ticks are scaled to this maximum,
    // so an event at half the duration lands on value 290.
    trkBar = Make<TTrackBar>(pnlControl, "trkBar", QRect(0, 2, 580, 24));
    trkBar->setRange(0, 580);
    pnlTimeStamp = Make<QFrame>(pnlControl, "pnlTimeStamp", QRect(585, 2, 112, 22));
    pnlTimeStamp->setStyleSheet("#pnlTimeStamp { background: black; }");
    stxTimeStamp =
        Caption(pnlTimeStamp, "stxTimeStamp", QRect(0, 0, 112, 22), "00:00:00.000", 0, "white");
    stxTimeStamp->setAlignment(Qt::AlignCenter);

    btnPlayBackward = Button(pnlControl, "btnPlayBackward", QRect(4, 28, 32, 32),
                             QStyle::SP_MediaSkipBackward, 114, "Play previous file");
    btnPlay = Button(pnlControl, "btnPlay", QRect(38, 28, 32, 32), QStyle::SP_MediaPlay, 116,
                     "Play/Pause");
    btnStop =
        Button(pnlControl, "btnStop", QRect(72, 28, 32, 32), QStyle::SP_MediaStop, 117, "Stop");
    btnNextFrame = Button(pnlControl, "btnNextFrame", QRect(106, 28, 32, 32),
                          QStyle::SP_MediaSkipForward, 115, "Play next file");
    Label9 = Caption(pnlControl, "Label9", QRect(146, 36, 40, 16), "Speed", 118);
    // Seven speed steps from -3 to 3, with one tick per step; a page step moves by one.
    trkSpeed = Slider(pnlControl, "trkSpeed", QRect(188, 32, 100, 24), -3, 3, 0);
    trkSpeed->setTickPosition(QSlider::TicksBelow);
    trkSpeed->setTickInterval(1);
    trkSpeed->setPageStep(1);

    // Tag 136 gives this button only a table hint; its visible text comes from the chosen menu
    // item in ChooseLanguage.
    btnLanguage = Make<TGlowButton>(pnlControl, "btnLanguage", QRect(294, 29, 86, 30));
    btnLanguage->setToolButtonStyle(Qt::ToolButtonTextOnly);
    btnLanguage->setText("Language");
    btnLanguage->setToolTip("Language");
    SetTag(btnLanguage, 136);
    btnBright = Button(pnlControl, "btnBright", QRect(384, 28, 32, 32), QStyle::SP_DesktopIcon, 138,
                       "Adjust Brightness, Saturation, Hue");
    btnSound = Button(pnlControl, "btnSound", QRect(418, 28, 32, 32), QStyle::SP_MediaVolume, 137,
                      "Sound On/Off");
    // The volume runs from 0 to 128 and starts halfway, at 64.
    trkVolume = Slider(pnlControl, "trkVolume", QRect(452, 32, 120, 24), 0, 128, 64);
    prbLeft = Make<TLevelBar>(pnlControl, "prbLeft", QRect(578, 32, 116, 10));
    prbRight = Make<TLevelBar>(pnlControl, "prbRight", QRect(578, 46, 116, 10));
    // The button has no tag and no hint, and it starts hidden.
    btnConfig = Button(pnlControl, "btnConfig", QRect(664, 60, 32, 32),
                       QStyle::SP_FileDialogDetailedView, 0, "");
    btnConfig->hide();

    imgSensor = Make<QLabel>(pnlControl, "imgSensor", QRect(15, 70, 565, 65));
    // A black picture the size of the label fills it until a sensor graph is drawn.
    QPixmap empty(565, 65);
    empty.fill(Qt::black);
    imgSensor->setPixmap(empty);
    shpLine = Make<QFrame>(pnlControl, "shpLine", QRect(15, 75, 1, 55));
    shpLine->setStyleSheet("#shpLine { background: aqua; }");

    Label4 = Caption(pnlControl, "Label4", QRect(584, 72, 68, 16), "Left/Right :", 110);
    Label5 = Caption(pnlControl, "Label5", QRect(584, 94, 68, 16), "Front/Rear :", 112);
    Label6 = Caption(pnlControl, "Label6", QRect(584, 116, 68, 16), "Up/Down :", 111);
    // Value labels have tag 0, so only their captions change with the language.
    lblLR = Caption(pnlControl, "lblLR", QRect(652, 72, 46, 16), "0.000", 0, "lime");
    lblFR = Caption(pnlControl, "lblFR", QRect(652, 94, 46, 16), "0.000", 0, "yellow");
    lblUD = Caption(pnlControl, "lblUD", QRect(652, 116, 46, 16), "0.000", 0, "red");
    for (QLabel* l : {lblLR, lblFR, lblUD}) {
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }

    // The colour panel sits under the language and sound buttons and starts hidden.
    pnlBright = Make<QFrame>(pnlControl, "pnlBright", QRect(294, 62, 290, 80));
    pnlBright->setStyleSheet("#pnlBright { background: rgb(50,50,50); }");
    Label1 = Caption(pnlBright, "Label1", QRect(6, 4, 70, 16), "Bright", 131);
    Label2 = Caption(pnlBright, "Label2", QRect(6, 28, 70, 16), "Sat.", 132);
    Label3 = Caption(pnlBright, "Label3", QRect(6, 52, 70, 16), "Hue", 134);
    trkBright = Slider(pnlBright, "trkBright", QRect(78, 2, 140, 20), -100, 100, 0);
    trkSat = Slider(pnlBright, "trkSat", QRect(78, 26, 140, 20), -100, 100, 10);
    trkHue = Slider(pnlBright, "trkHue", QRect(78, 50, 140, 20), -100, 100, 0);
    btnReset = Make<TGlowButton>(pnlBright, "btnReset", QRect(224, 26, 60, 24));
    btnReset->setToolButtonStyle(Qt::ToolButtonTextOnly);
    btnReset->setText("Reset");
    btnReset->setToolTip("Reset");
    SetTag(btnReset, 135);
    pnlBright->hide();

    connect(trkVolume, &TTrackBar::UserChanged, this,
            [this] { Guarded([this] { trkVolumeChange(); }); });
    connect(btnBright, &QToolButton::clicked, this,
            [this] { Guarded([this] { btnBrightClick(); }); });
    // The menu opens at the button's lower left corner, just below it.
    connect(btnLanguage, &QToolButton::clicked, this, [this] {
        mnuLanguage->popup(btnLanguage->mapToGlobal(QPoint(0, btnLanguage->height())));
    });
}

void TfrmMain::BuildFilesPanel() {
    pnlFiles = Make<QFrame>(pnlClient, "pnlFiles", QRect(705, 346, 485, 262));
    btnOpenFolder = Make<TGlowButton>(pnlFiles, "btnOpenFolder", QRect(4, 4, 130, 26));
    btnOpenFolder->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnOpenFolder->setIcon(btnOpenFolder->style()->standardIcon(QStyle::SP_DriveHDIcon));
    btnOpenFolder->setText("Select media");
    SetTag(btnOpenFolder, 154);
    pnlDriveLetter = Caption(pnlFiles, "pnlDriveLetter", QRect(140, 4, 200, 26), "", 0);

    grdFiles = Make<QTableView>(pnlFiles, "grdFiles", QRect(4, 34, 477, 224));
    grdFilesModel = new QStandardItemModel(0, kColumnCount, grdFiles);
    grdFiles->setModel(grdFilesModel);
    struct ColumnDesign {
        const char* header;
        int width;
        Qt::Alignment align;
        bool shown;
        int tag;
    };
    // There is one entry per column, with kColumnCount in all. Each column's alignment and tag are
    // stored on its header item under UserRole + 1 and UserRole + 2. Hidden columns still exist in
    // the model, so column numbers stay fixed.
    const ColumnDesign columns[kColumnCount] = {
        {"", 20, Qt::AlignCenter, false, 0},
        {"File Name", 149, Qt::AlignLeft | Qt::AlignVCenter, true, 123},
        {"Date Time", 148, Qt::AlignCenter, true, 124},
        {"Size", 73, Qt::AlignRight | Qt::AlignVCenter, true, 126},
        {"Video Type", 95, Qt::AlignCenter, true, 0},
        {"Info.", 52, Qt::AlignCenter, false, 125},
        {"Size", 59, Qt::AlignRight | Qt::AlignVCenter, false, 0},
        {"F / R", 47, Qt::AlignCenter, false, 0},
        {"경로", 100, Qt::AlignLeft | Qt::AlignVCenter, false, 0},
    };
    for (int c = 0; c < kColumnCount; ++c) {
        auto* header = new QStandardItem(QString::fromUtf8(columns[c].header));
        header->setTextAlignment(Qt::AlignCenter);
        header->setData(int(columns[c].align), Qt::UserRole + 1);
        header->setData(columns[c].tag, Qt::UserRole + 2);
        grdFilesModel->setHorizontalHeaderItem(c, header);
        grdFiles->setColumnWidth(c, columns[c].width);
        grdFiles->setColumnHidden(c, !columns[c].shown);
    }
    grdFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    // With sorting off, model rows keep the order in which they were listed, so a row number names
    // the same recording everywhere.
    grdFiles->setSortingEnabled(false);
    grdFiles->verticalHeader()->hide();
    // Rows are fixed at 22 pixels even though the row header is hidden.
    grdFiles->verticalHeader()->setDefaultSectionSize(22);
    grdFiles->verticalHeader()->setMinimumSectionSize(22);
    grdFiles->horizontalHeader()->setFixedHeight(23);
    grdFiles->horizontalHeader()->setSectionsMovable(false);
    grdFiles->horizontalHeader()->setSectionsClickable(false);
    grdFiles->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    QFont gridFont(QString::fromUtf8("굴림"));
    gridFont.setPixelSize(12);
    grdFiles->setFont(gridFont);
    // The header's room right of the last column and the corner take the
    // header's colour too, so no light block stands at its end.
    grdFiles->setStyleSheet(
        "QTableView { background: rgb(45,45,48); color: white; gridline-color: rgb(70,70,70);"
        " selection-background-color: rgb(0,122,204); selection-color: white; }"
        "QHeaderView { background: rgb(30,30,30); }"
        "QHeaderView::section { background: rgb(30,30,30); color: white; border: 1px solid "
        "rgb(70,70,70); }"
        "QTableCornerButton::section { background: rgb(30,30,30); border: none; }");
    // Names too long for their column show whole under the mouse.
    new TElidedCellTips(grdFiles); // owned by the grid
    // The media dialog, the drive events, the media button and the grid's double click.
    BuildMediaSource();
}

// decodeName turns the stored bytes into a QString before only the file name is kept. For
// "a/b/c.mp4", the title is the program name, a dash and "c.mp4"; an empty path gives the program
// name alone.
void TfrmMain::prShowTitle(const std::string& path) {
    const QString name = QFileInfo(QFile::decodeName(path.c_str())).fileName();
    setWindowTitle(name.isEmpty() ? QString(kProgramName)
                                  : kProgramName + QString::fromUtf8(" — ") + name);
}

} // namespace tavolix
