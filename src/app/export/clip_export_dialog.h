#pragma once
// The questions before a clip or a route leaves the window: which stretch,
// the burned-in text and the picture size (clips), the format (routes), and
// the target file. Its texts come from the language tables; its choices are
// the ones the user left last time, and each change is told at once.
#include "app/export/export_choices.h"
#include "export/clip_export.h"
#include "export/route_export.h"
#include "export/telemetry_overlay.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QRadioButton;
class QToolButton;

namespace tavolix {

class TClipExportDialog : public QDialog {
    Q_OBJECT
public:
    enum class Kind { Clip, Route };
    enum class Source { Marks, Recording, Rows };

    // text gives a key's text in the interface language; chooseFile gets the
    // path shown and returns the chosen one (nothing when the user cancels).
    TClipExportDialog(Kind kind, QWidget* parent, std::function<QString(int)> text,
                      std::function<std::optional<std::string>(const std::string&)> chooseFile);

    // Which sources can be chosen; the first available one is preselected.
    void SetAvailable(bool marks, bool recording, bool rows);
    void SetTarget(const std::string& path);
    // Sets the widgets to the choices, without telling a change.
    void SetChoices(const ExportChoices& choices);
    ExportChoices Choices() const;
    // Called after every change of a choice by the user.
    std::function<void()> onChoicesChanged;

    Kind kind() const { return kind_; }
    Source ChosenSource() const;
    std::string Target() const;
    // The overlay fields, or nothing when the overlay is off.
    std::optional<exporting::OverlayFields> Overlay() const;
    exporting::OverlayEdge Edge() const;
    exporting::ClipSize Size() const;
    exporting::RouteFormat Format() const;
    // The extension the target should have for the chosen format.
    QString Extension() const;

    QRadioButton* rdoMarks = nullptr;
    QRadioButton* rdoRecording = nullptr;
    QRadioButton* rdoRows = nullptr;
    QCheckBox* chkOverlay = nullptr;
    QCheckBox* chkTime = nullptr;
    QCheckBox* chkSpeed = nullptr;
    QCheckBox* chkPosition = nullptr;
    QCheckBox* chkG = nullptr;
    QComboBox* cboEdge = nullptr;   // bottom, top
    QComboBox* cboSize = nullptr;   // as recorded, 720p
    QComboBox* cboFormat = nullptr; // GPX, KML, CSV
    // The target, cut in its middle to fit and whole under the mouse.
    QLabel* lblTarget = nullptr;
    QToolButton* btnBrowse = nullptr;
    QDialogButtonBox* buttons = nullptr;

private:
    void Browse();
    void UpdateOk();
    void ShowTarget(const QString& path);
    void ChoicesChanged();

    Kind kind_;
    std::function<std::optional<std::string>(const std::string&)> chooseFile_;
    QString target_;
    bool settingChoices_ = false;
};

} // namespace tavolix
