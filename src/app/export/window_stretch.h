#pragma once
// The recordings a window export covers: the marked stretch, the recording
// being played or the rows chosen in the grid, in playing order; and where
// a mark set from a row's menu goes.
#include "app/export/clip_export_dialog.h"
#include "export/stretch.h"

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace tavolix {

class TfrmMain;

namespace window_export {

// The seconds of an out mark at the end of its recording, whatever its length.
inline constexpr double kEndOfRecording = std::numeric_limits<double>::infinity();

// The mark "Set in/out mark here" on a row's menu sets: the playing
// position when the row is the recording playing, else the row's start
// (in) or its end (out).
exporting::Mark MarkAtRow(bool in, const std::string& rowFile, const std::string& playingFile,
                          double playingSeconds);

// The grid's recordings, top to bottom (the order they play in).
std::vector<std::string> ListedRecordings(const TfrmMain& w);
// The place of `file` in `list`; -1 when it is not there.
std::ptrdiff_t IndexOf(const std::vector<std::string>& list, const std::string& file);
// The grid rows chosen, top to bottom.
std::vector<int> SelectedRows(const TfrmMain& w);
// The stretch of `source`; empty with *errorKey set to the text key of the
// reason when there is none.
exporting::Stretch ChosenStretch(const TfrmMain& w, TClipExportDialog::Source source,
                                 int* errorKey);

} // namespace window_export
} // namespace tavolix
