#pragma once
// The questions before a clip or a route leaves the window: which stretch,
// the burned-in text and the picture size (clips), the format (routes), and
// the target file.
#include "export/clip_export.h"
#include "export/route_export.h"
#include "export/telemetry_overlay.h"

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QRadioButton;
class QToolButton;

namespace tavolix {

class TClipExportDialog : public QDialog {
    Q_OBJECT
public:
    enum class Kind { Clip, Route };
    enum class Source { Marks, Recording, Rows };

    // chooseFile gets the path shown and returns the chosen one (nothing when
    // the user cancels).
    TClipExportDialog(Kind kind, QWidget* parent,
                      std::function<std::optional<std::string>(const std::string&)> chooseFile);

    // Which sources can be chosen; the first available one is preselected.
    void SetAvailable(bool marks, bool recording, bool rows);
    void SetTarget(const std::string& path);

    Kind kind() const { return kind_; }
    Source ChosenSource() const;
    std::string Target() const;
    // The overlay fields, or nothing when the overlay is off.
    std::optional<exporting::OverlayFields> Overlay() const;
    exporting::OverlayEdge Edge() const;
    exporting::ClipSize Size() const;
    exporting::RouteFormat Format() const;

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
    QLineEdit* edtTarget = nullptr;
    QToolButton* btnBrowse = nullptr;
    QDialogButtonBox* buttons = nullptr;

private:
    void Browse();
    void UpdateOk();
    // The extension the target should have for the chosen format.
    QString Extension() const;

    Kind kind_;
    std::function<std::optional<std::string>(const std::string&)> chooseFile_;
};

} // namespace tavolix
