#pragma once
// The keys of the texts of the window and its dialogs (keys 230-299).
namespace tavolix {

inline constexpr int kEnglishMenuKey = 230;    // the language menu's English item
inline constexpr int kVersionKey = 231;        // the title bar's version label, before the number
inline constexpr int kRecordingFilesKey = 232; // the file chooser's filter name
inline constexpr int kRepairedCopyThereKey = 233; // asked when a repaired copy is already there
inline constexpr int kPlayRepairedCopyKey = 234;  // the row menu: play that copy
inline constexpr int kRepairFailedKey = 235;      // status line after a repair that failed
inline constexpr int kPassedOverKey = 236;        // status line: an interrupted recording skipped

} // namespace tavolix
