/*
 * Builds the export dialog for a clip or a route and carries the user's answers out. The
 * constructor lays out the source radio buttons, then either the overlay and size controls (clip)
 * or the format box (route), the elided target with its browse button, and OK/Cancel. SetChoices
 * writes choices in with settingChoices_ set so that no change is reported, while user edits go
 * through ChoicesChanged to onChoicesChanged. The target lives in target_ as a QString and is
 * converted to and from std::string with QFile's file name encoding. UpdateOk, rerun after source
 * and target changes, enables OK only when a source is checked and the target is not blank.
 */
#include "app/export/clip_export_dialog.h"

#include "settings/texts_export.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tavolix {

namespace {

// Keys of the designed tables the dialogs share.
constexpr int kDateTimeKey = 124;
constexpr int kSizeKey = 126;
constexpr int kSpeedKey = 145;
constexpr int kFileKey = 156;
constexpr int kOkKey = 158;
constexpr int kCancelKey = 159;
constexpr int kChooseFileKey = 167;

// A path that keeps its start (the folder) and its end (the name) when it
// is longer than the field: the middle gives way.
class ElidedPathLabel final : public QLabel {
public:
    // The minimum keeps the field usable; the actual width comes from the layout.
    explicit ElidedPathLabel(QWidget* parent) : QLabel(parent) {
        setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        setMinimumWidth(360);
        // The width comes from the dialog, not from the text.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    // path_ and the tooltip keep the whole path, while the label shows only the elided text.
    void SetPath(const QString& path) {
        path_ = path;
        setToolTip(path);
        Elide();
    }

protected:
    // Eliding runs after the base resize so contentsRect already has the new size.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        Elide();
    }

private:
    void Elide() {
        // Another 4 pixels of slack is kept beside the margins, and a negative width is clamped to
        // 0.
        const int width = contentsRect().width() - 2 * margin() - 4;
        setText(fontMetrics().elidedText(path_, Qt::ElideMiddle, std::max(0, width)));
    }
    QString path_;
};

} // namespace

TClipExportDialog::TClipExportDialog(
    Kind kind, QWidget* parent, std::function<QString(int)> text,
    std::function<std::optional<std::string>(const std::string&)> chooseFile)
    : QDialog(parent), kind_(kind), chooseFile_(std::move(chooseFile)) {
    setObjectName(kind == Kind::Clip ? "dlgExportClip" : "dlgExportRoute");
    setWindowTitle(text(kind == Kind::Clip ? kExportClipMenuKey : kExportRouteMenuKey));
    auto* layout = new QVBoxLayout(this);

    auto* stretch = new QGroupBox(this);
    auto* stretchLayout = new QVBoxLayout(stretch);
    rdoMarks = new QRadioButton(text(kFromMarksKey), stretch);
    rdoRecording = new QRadioButton(text(kWholeRecordingKey), stretch);
    rdoRows = new QRadioButton(text(kSelectedRowsKey), stretch);
    // All three buttons share the group box, so Qt makes them exclusive. toggled fires for the
    // button being unchecked as well as the one being checked, and both rerun UpdateOk.
    for (QRadioButton* b : {rdoMarks, rdoRecording, rdoRows}) {
        stretchLayout->addWidget(b);
        connect(b, &QRadioButton::toggled, this, [this] { UpdateOk(); });
    }
    layout->addWidget(stretch);

    auto* form = new QFormLayout;
    if (kind == Kind::Clip) {
        chkOverlay = new QCheckBox(text(kOverlayKey), this);
        auto* fields = new QHBoxLayout;
        chkTime = new QCheckBox(text(kDateTimeKey), this);
        chkSpeed = new QCheckBox(text(kSpeedKey), this);
        chkPosition = new QCheckBox(text(kPositionFieldKey), this);
        chkG = new QCheckBox(text(kGValuesFieldKey), this);
        for (QCheckBox* c : {chkTime, chkSpeed, chkPosition, chkG}) {
            fields->addWidget(c);
        }
        cboEdge = new QComboBox(this);
        cboEdge->addItems({text(kTextAtBottomKey), text(kTextAtTopKey)});
        cboSize = new QComboBox(this);
        // "720p" stays untranslated; index 1 maps to Hd720 in Size and SetChoices.
        cboSize->addItems({text(kAsRecordedKey), "720p"});
        form->addRow(chkOverlay);
        form->addRow(fields);
        form->addRow(cboEdge);
        form->addRow(text(kSizeKey), cboSize);
        // Only the field boxes and the edge box follow the overlay switch; the size box stays
        // enabled.
        connect(chkOverlay, &QCheckBox::toggled, this, [this](bool on) {
            for (QWidget* c :
                 std::initializer_list<QWidget*>{chkTime, chkSpeed, chkPosition, chkG, cboEdge}) {
                c->setEnabled(on);
            }
        });
        // Changes made by SetChoices also reach these slots, but settingChoices_ stops them from
        // being reported.
        for (QCheckBox* c : {chkOverlay, chkTime, chkSpeed, chkPosition, chkG}) {
            connect(c, &QCheckBox::toggled, this, [this] { ChoicesChanged(); });
        }
        for (QComboBox* c : {cboEdge, cboSize}) {
            connect(c, &QComboBox::currentIndexChanged, this, [this] { ChoicesChanged(); });
        }
    } else {
        cboFormat = new QComboBox(this);
        cboFormat->addItems({"GPX", "KML", "CSV"});
        form->addRow(text(kFormatKey), cboFormat);
        connect(cboFormat, &QComboBox::currentIndexChanged, this, [this] {
            // The target follows the format while it keeps its name.
            if (!target_.isEmpty()) {
                const QFileInfo info(target_);
                // completeBaseName drops only the last suffix: trip.day1.gpx becomes trip.day1.csv
                // when CSV is chosen.
                ShowTarget(info.path() + "/" + info.completeBaseName() + Extension());
            }
            ChoicesChanged();
        });
    }
    auto* target = new QHBoxLayout;
    lblTarget = new ElidedPathLabel(this);
    lblTarget->setObjectName("lblTarget");
    btnBrowse = new QToolButton(this);
    btnBrowse->setText("…");
    btnBrowse->setToolTip(text(kChooseFileKey));
    target->addWidget(lblTarget, 1);
    target->addWidget(btnBrowse);
    form->addRow(text(kFileKey), target);
    layout->addLayout(form);

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(text(kOkKey));
    buttons->button(QDialogButtonBox::Cancel)->setText(text(kCancelKey));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(btnBrowse, &QToolButton::clicked, this, [this] { Browse(); });
    // Setting the default choices runs the overlay toggle, so the field enables match it. OK
    // starts disabled because no source is checked and the target is empty.
    SetChoices(ExportChoices{});
    UpdateOk();
}

void TClipExportDialog::SetAvailable(bool marks, bool recording, bool rows) {
    rdoMarks->setEnabled(marks);
    rdoRecording->setEnabled(recording);
    rdoRows->setEnabled(rows);
    // Checks the first enabled button in the order marks, recording, rows. When none is available,
    // no button is checked here, and any earlier check stays.
    for (QRadioButton* b : {rdoMarks, rdoRecording, rdoRows}) {
        if (b->isEnabled()) {
            b->setChecked(true);
            break;
        }
    }
    UpdateOk();
}

void TClipExportDialog::SetTarget(const std::string& path) {
    // decodeName turns the local file name encoding into a QString; Target does the reverse.
    ShowTarget(QFile::decodeName(path.c_str()));
}

void TClipExportDialog::ShowTarget(const QString& path) {
    target_ = path;
    // lblTarget is created as an ElidedPathLabel in the constructor, which this cast relies on.
    static_cast<ElidedPathLabel*>(lblTarget)->SetPath(path);
    UpdateOk();
}

void TClipExportDialog::SetChoices(const ExportChoices& c) {
    settingChoices_ = true;
    if (kind_ == Kind::Clip) {
        chkTime->setChecked(c.dateTime);
        chkSpeed->setChecked(c.speed);
        chkPosition->setChecked(c.position);
        chkG->setChecked(c.gValues);
        cboEdge->setCurrentIndex(c.edge == exporting::OverlayEdge::Top ? 1 : 0);
        cboSize->setCurrentIndex(c.size == exporting::ClipSize::Hd720 ? 1 : 0);
        // Set last, and toggled for certain, so the fields follow it.
        chkOverlay->setChecked(!c.overlay);
        // Example: with the box already checked and c.overlay true, a single set would emit
        // nothing; unchecking first guarantees one toggled with the final value.
        chkOverlay->setChecked(c.overlay);
    } else {
        // The indices follow the order of the items: GPX 0, KML 1, CSV 2, with any other format
        // shown as GPX.
        cboFormat->setCurrentIndex(c.format == exporting::RouteFormat::Kml   ? 1
                                   : c.format == exporting::RouteFormat::Csv ? 2
                                                                             : 0);
    }
    settingChoices_ = false;
}

ExportChoices TClipExportDialog::Choices() const {
    ExportChoices c;
    // A route fills in only the format; the clip fields keep ExportChoices' defaults.
    if (kind_ == Kind::Clip) {
        c.overlay = chkOverlay->isChecked();
        c.dateTime = chkTime->isChecked();
        c.speed = chkSpeed->isChecked();
        c.position = chkPosition->isChecked();
        c.gValues = chkG->isChecked();
        c.edge = Edge();
        c.size = Size();
    } else {
        c.format = Format();
    }
    return c;
}

void TClipExportDialog::ChoicesChanged() {
    // onChoicesChanged may be empty, so it is checked before the call.
    if (!settingChoices_ && onChoicesChanged) {
        onChoicesChanged();
    }
}

TClipExportDialog::Source TClipExportDialog::ChosenSource() const {
    // Rows wins over the others; with nothing checked the result falls back to Marks.
    if (rdoRows->isChecked()) {
        return Source::Rows;
    }
    return rdoRecording->isChecked() ? Source::Recording : Source::Marks;
}

std::string TClipExportDialog::Target() const {
    return QFile::encodeName(target_).toStdString();
}

std::optional<exporting::OverlayFields> TClipExportDialog::Overlay() const {
    // chkOverlay is null in a route dialog. An overlay that is switched on with all four fields
    // off also gives nothing.
    if (!chkOverlay || !chkOverlay->isChecked()) {
        return std::nullopt;
    }
    exporting::OverlayFields fields;
    fields.dateTime = chkTime->isChecked();
    fields.speed = chkSpeed->isChecked();
    fields.position = chkPosition->isChecked();
    fields.gValues = chkG->isChecked();
    if (!fields.dateTime && !fields.speed && !fields.position && !fields.gValues) {
        return std::nullopt;
    }
    return fields;
}

exporting::OverlayEdge TClipExportDialog::Edge() const {
    // The combo boxes are null in a route dialog, which gives Bottom here and AsRecorded in Size.
    return cboEdge && cboEdge->currentIndex() == 1 ? exporting::OverlayEdge::Top
                                                   : exporting::OverlayEdge::Bottom;
}

exporting::ClipSize TClipExportDialog::Size() const {
    return cboSize && cboSize->currentIndex() == 1 ? exporting::ClipSize::Hd720
                                                   : exporting::ClipSize::AsRecorded;
}

exporting::RouteFormat TClipExportDialog::Format() const {
    if (!cboFormat) {
        return exporting::RouteFormat::Gpx;
    }
    switch (cboFormat->currentIndex()) {
    case 1:
        return exporting::RouteFormat::Kml;
    case 2:
        return exporting::RouteFormat::Csv;
    default:
        return exporting::RouteFormat::Gpx;
    }
}

QString TClipExportDialog::Extension() const {
    if (kind_ == Kind::Clip) {
        return ".mp4";
    }
    switch (Format()) {
    case exporting::RouteFormat::Kml:
        return ".kml";
    case exporting::RouteFormat::Csv:
        return ".csv";
    default:
        return ".gpx";
    }
}

void TClipExportDialog::Browse() {
    if (!chooseFile_) {
        return;
    }
    // The chooser gets the current target in its encoded form; a cancel leaves the target
    // unchanged.
    if (const auto chosen = chooseFile_(Target())) {
        QString path = QFile::decodeName(chosen->c_str());
        // The extension is added only when the chosen name has none: /v/trip becomes /v/trip.gpx
        // for GPX, while /v/trip.txt is kept as it is.
        if (QFileInfo(path).suffix().isEmpty()) {
            path += Extension();
        }
        ShowTarget(path);
    }
}

void TClipExportDialog::UpdateOk() {
    const bool anySource =
        rdoMarks->isChecked() || rdoRecording->isChecked() || rdoRows->isChecked();
    // trimmed() keeps a target made only of spaces from enabling OK.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(anySource && !target_.trimmed().isEmpty());
}

} // namespace tavolix
