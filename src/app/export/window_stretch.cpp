/*
 * Turns the window's grid, marks and playing recording into the stretch an export covers. The
 * grid's rows give the playing order, and MarkedStretch trims that list around the marks before
 * BuildStretch. ChosenStretch picks marks, the playing recording or the selected rows, and reports
 * an empty result through a text key.
 */
#include "app/export/window_stretch.h"

#include "app/main_window.h"
#include "settings/texts_export.h"

#include <algorithm>
#include <cmath>

namespace tavolix::window_export {

namespace {

// Text key ChosenStretch reports when the Recording source finds no file playing.
constexpr int kNotPlayingKey = 140;

} // namespace

exporting::Mark MarkAtRow(bool in, const std::string& rowFile, const std::string& playingFile,
                          double playingSeconds) {
    if (rowFile == playingFile) {
        // A negative playing position is clamped to 0, so the mark never falls before the
        // recording's start.
        return {rowFile, std::max(0.0, playingSeconds)};
    }
    // Rows other than the playing one have no position: an out mark gets infinity, which
    // MarkedStretch reads as the whole recording.
    return {rowFile, in ? 0.0 : kEndOfRecording};
}

std::vector<std::string> ListedRecordings(const TfrmMain& w) {
    std::vector<std::string> paths;
    for (int row = 0; row < w.grdFilesModel->rowCount(); ++row) {
        paths.push_back(w.RowPath(row));
    }
    return paths;
}

std::ptrdiff_t IndexOf(const std::vector<std::string>& list, const std::string& file) {
    const auto at = std::find(list.begin(), list.end(), file);
    // With duplicate paths, the first match wins.
    return at == list.end() ? -1 : at - list.begin();
}

std::vector<int> SelectedRows(const TfrmMain& w) {
    std::vector<int> rows;
    if (const QItemSelectionModel* selection = w.grdFiles->selectionModel()) {
        for (const QModelIndex& index : selection->selectedRows()) {
            rows.push_back(index.row());
        }
    }
    // The selection model lists rows in the order they were picked; sorting gives the grid's
    // top-to-bottom playing order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

namespace {

// The marked stretch. A lone in mark runs to the end of its recording, a lone
// out mark starts at the beginning of its own; an out mark at the end of its
// recording takes all of it.
exporting::Stretch MarkedStretch(const TfrmMain& w, int* errorKey) {
    std::vector<std::string> list = ListedRecordings(w);
    if (!w.markIn && !w.markOut) {
        *errorKey = kNothingToExportKey;
        return {};
    }
    std::optional<exporting::Mark> out = w.markOut;
    // For example, with list [a,b,c], an out mark at infinity on b and no in mark, the list
    // becomes [a,b] and then [b]. The out mark is dropped, so BuildStretch takes all of b.
    if (out && std::isinf(out->seconds)) {
        const auto at = IndexOf(list, out->file);
        if (at < 0) {
            *errorKey = kNothingToExportKey;
            return {};
        }
        list.resize(std::size_t(at) + 1);
        if (!w.markIn) {
            list.erase(list.begin(), list.end() - 1);
        }
        out.reset();
    } else if (!out) {
        // A lone in mark keeps recordings up to and including its own; an unlisted file leaves the
        // list whole.
        const auto in = IndexOf(list, w.markIn->file);
        if (in >= 0) {
            list.resize(std::size_t(in) + 1);
        }
    } else if (!w.markIn) {
        // A lone out mark drops the recordings before its own.
        const auto at = IndexOf(list, out->file);
        if (at >= 0) {
            list.erase(list.begin(), list.begin() + at);
        }
    }
    std::string error;
    exporting::Stretch stretch = exporting::BuildStretch(list, w.markIn, out, &error);
    if (stretch.empty()) {
        *errorKey = kNothingToExportKey;
    }
    return stretch;
}

} // namespace

exporting::Stretch ChosenStretch(const TfrmMain& w, TClipExportDialog::Source source,
                                 int* errorKey) {
    switch (source) {
    case TClipExportDialog::Source::Marks:
        return MarkedStretch(w, errorKey);
    case TClipExportDialog::Source::Recording:
        if (w.playbackSequence.FrontFile().empty()) {
            *errorKey = kNotPlayingKey;
            return {};
        }
        return {exporting::StretchPiece{w.playbackSequence.FrontFile()}};
    case TClipExportDialog::Source::Rows:
        // Rows falls through to the loop below.
        break;
    }
    exporting::Stretch stretch;
    for (const int row : SelectedRows(w)) {
        stretch.push_back(exporting::StretchPiece{w.RowPath(row)});
    }
    if (stretch.empty()) {
        *errorKey = kNothingToExportKey;
    }
    return stretch;
}

} // namespace tavolix::window_export
