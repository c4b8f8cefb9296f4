#include "app/export/clip_export_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavolix {

TClipExportDialog::TClipExportDialog(
    Kind kind, QWidget* parent,
    std::function<std::optional<std::string>(const std::string&)> chooseFile)
    : QDialog(parent), kind_(kind), chooseFile_(std::move(chooseFile)) {
    setObjectName(kind == Kind::Clip ? "dlgExportClip" : "dlgExportRoute");
    setWindowTitle(kind == Kind::Clip ? tr("Export clip") : tr("Export route"));
    auto* layout = new QVBoxLayout(this);

    auto* stretch = new QGroupBox(tr("Stretch"), this);
    auto* stretchLayout = new QVBoxLayout(stretch);
    rdoMarks = new QRadioButton(tr("From the in mark to the out mark"), stretch);
    rdoRecording = new QRadioButton(tr("The whole recording being played"), stretch);
    rdoRows = new QRadioButton(tr("The selected recordings"), stretch);
    for (QRadioButton* b : {rdoMarks, rdoRecording, rdoRows}) {
        stretchLayout->addWidget(b);
    }
    layout->addWidget(stretch);

    auto* form = new QFormLayout;
    if (kind == Kind::Clip) {
        chkOverlay = new QCheckBox(tr("Telemetry in the picture"), this);
        chkOverlay->setChecked(true);
        auto* fields = new QHBoxLayout;
        chkTime = new QCheckBox(tr("Date and time"), this);
        chkSpeed = new QCheckBox(tr("Speed"), this);
        chkPosition = new QCheckBox(tr("Latitude/longitude"), this);
        chkG = new QCheckBox(tr("G values"), this);
        for (QCheckBox* c : {chkTime, chkSpeed, chkPosition, chkG}) {
            c->setChecked(c != chkG);
            fields->addWidget(c);
        }
        cboEdge = new QComboBox(this);
        cboEdge->addItems({tr("Bottom"), tr("Top")});
        cboSize = new QComboBox(this);
        cboSize->addItems({tr("As recorded"), tr("720p")});
        form->addRow(chkOverlay);
        form->addRow(fields);
        form->addRow(tr("Text at"), cboEdge);
        form->addRow(tr("Size"), cboSize);
        connect(chkOverlay, &QCheckBox::toggled, this, [this](bool on) {
            for (QWidget* c :
                 std::initializer_list<QWidget*>{chkTime, chkSpeed, chkPosition, chkG, cboEdge}) {
                c->setEnabled(on);
            }
        });
    } else {
        cboFormat = new QComboBox(this);
        cboFormat->addItems({"GPX", "KML", "CSV"});
        form->addRow(tr("Format"), cboFormat);
        connect(cboFormat, &QComboBox::currentIndexChanged, this, [this] {
            // The target follows the format while it keeps its name.
            if (!edtTarget->text().isEmpty()) {
                const QFileInfo info(edtTarget->text());
                edtTarget->setText(info.path() + "/" + info.completeBaseName() + Extension());
            }
        });
    }
    auto* target = new QHBoxLayout;
    edtTarget = new QLineEdit(this);
    edtTarget->setObjectName("edtTarget");
    btnBrowse = new QToolButton(this);
    btnBrowse->setText("…");
    target->addWidget(edtTarget);
    target->addWidget(btnBrowse);
    form->addRow(tr("File"), target);
    layout->addLayout(form);

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(btnBrowse, &QToolButton::clicked, this, [this] { Browse(); });
    connect(edtTarget, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
    UpdateOk();
}

void TClipExportDialog::SetAvailable(bool marks, bool recording, bool rows) {
    rdoMarks->setEnabled(marks);
    rdoRecording->setEnabled(recording);
    rdoRows->setEnabled(rows);
    for (QRadioButton* b : {rdoMarks, rdoRecording, rdoRows}) {
        if (b->isEnabled()) {
            b->setChecked(true);
            break;
        }
    }
    UpdateOk();
}

void TClipExportDialog::SetTarget(const std::string& path) {
    edtTarget->setText(QFile::decodeName(path.c_str()));
}

TClipExportDialog::Source TClipExportDialog::ChosenSource() const {
    if (rdoRows->isChecked()) {
        return Source::Rows;
    }
    return rdoRecording->isChecked() ? Source::Recording : Source::Marks;
}

std::string TClipExportDialog::Target() const {
    return QFile::encodeName(edtTarget->text()).toStdString();
}

std::optional<exporting::OverlayFields> TClipExportDialog::Overlay() const {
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
    if (const auto chosen = chooseFile_(Target())) {
        QString path = QFile::decodeName(chosen->c_str());
        if (QFileInfo(path).suffix().isEmpty()) {
            path += Extension();
        }
        edtTarget->setText(path);
    }
}

void TClipExportDialog::UpdateOk() {
    const bool anySource =
        rdoMarks->isChecked() || rdoRecording->isChecked() || rdoRows->isChecked();
    buttons->button(QDialogButtonBox::Ok)
        ->setEnabled(anySource && !edtTarget->text().trimmed().isEmpty());
}

} // namespace tavolix
