#include "app/export/window_stretch.h"

#include "app/main_window.h"

#include <algorithm>

namespace tavolix::window_export {

std::vector<std::string> ListedRecordings(const TfrmMain& w) {
    std::vector<std::string> paths;
    for (int row = 0; row < w.grdFilesModel->rowCount(); ++row) {
        paths.push_back(w.RowPath(row));
    }
    return paths;
}

std::ptrdiff_t IndexOf(const std::vector<std::string>& list, const std::string& file) {
    const auto at = std::find(list.begin(), list.end(), file);
    return at == list.end() ? -1 : at - list.begin();
}

std::vector<int> SelectedRows(const TfrmMain& w) {
    std::vector<int> rows;
    if (const QItemSelectionModel* selection = w.grdFiles->selectionModel()) {
        for (const QModelIndex& index : selection->selectedRows()) {
            rows.push_back(index.row());
        }
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

namespace {

// The marked stretch. A lone in mark runs to the end of its recording, a lone
// out mark starts at the beginning of its own.
exporting::Stretch MarkedStretch(const TfrmMain& w, std::string* error) {
    std::vector<std::string> list = ListedRecordings(w);
    if (!w.markIn && !w.markOut) {
        *error = "No in or out mark is set.";
        return {};
    }
    if (!w.markOut) {
        const auto in = IndexOf(list, w.markIn->file);
        if (in >= 0) {
            list.resize(std::size_t(in) + 1);
        }
    } else if (!w.markIn) {
        const auto out = IndexOf(list, w.markOut->file);
        if (out >= 0) {
            list.erase(list.begin(), list.begin() + out);
        }
    }
    return exporting::BuildStretch(list, w.markIn, w.markOut, error);
}

} // namespace

exporting::Stretch ChosenStretch(const TfrmMain& w, TClipExportDialog::Source source,
                                 std::string* error) {
    switch (source) {
    case TClipExportDialog::Source::Marks:
        return MarkedStretch(w, error);
    case TClipExportDialog::Source::Recording:
        if (w.playbackSequence.FrontFile().empty()) {
            *error = "No recording is being played.";
            return {};
        }
        return {exporting::StretchPiece{w.playbackSequence.FrontFile()}};
    case TClipExportDialog::Source::Rows:
        break;
    }
    exporting::Stretch stretch;
    for (const int row : SelectedRows(w)) {
        stretch.push_back(exporting::StretchPiece{w.RowPath(row)});
    }
    if (stretch.empty()) {
        *error = "No recording is selected.";
    }
    return stretch;
}

} // namespace tavolix::window_export
