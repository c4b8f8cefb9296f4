#pragma once
// The recordings a window export covers: the marked stretch, the recording
// being played or the rows chosen in the grid, in playing order.
#include "app/export/clip_export_dialog.h"
#include "export/stretch.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tavolix {

class TfrmMain;

namespace window_export {

// The grid's recordings, top to bottom (the order they play in).
std::vector<std::string> ListedRecordings(const TfrmMain& w);
// The place of `file` in `list`; -1 when it is not there.
std::ptrdiff_t IndexOf(const std::vector<std::string>& list, const std::string& file);
// The grid rows chosen, top to bottom.
std::vector<int> SelectedRows(const TfrmMain& w);
// The stretch of `source`; empty with *error set when there is none.
exporting::Stretch ChosenStretch(const TfrmMain& w, TClipExportDialog::Source source,
                                 std::string* error);

} // namespace window_export
} // namespace tavolix
