#pragma once
// The keys of the texts of saving copies, marks and the export dialogs (keys 300-329).
namespace tavolix {

// The picture's and the rows' menu.
inline constexpr int kMarkInMenuKey = 300;
inline constexpr int kMarkOutMenuKey = 301;
inline constexpr int kClearMarksMenuKey = 302;
inline constexpr int kExportClipMenuKey = 303;  // also the clip dialog's title
inline constexpr int kExportRouteMenuKey = 304; // also the route dialog's title
// The export dialogs.
inline constexpr int kFromMarksKey = 305;
inline constexpr int kWholeRecordingKey = 306;
inline constexpr int kSelectedRowsKey = 307;
inline constexpr int kOverlayKey = 308;
inline constexpr int kPositionFieldKey = 309;
inline constexpr int kGValuesFieldKey = 310;
inline constexpr int kTextAtBottomKey = 311;
inline constexpr int kTextAtTopKey = 312;
inline constexpr int kAsRecordedKey = 313;
inline constexpr int kFormatKey = 314;
// The buttons of the questions.
inline constexpr int kYesKey = 315;
inline constexpr int kNoKey = 316;
// The status line; %1, %2 are filled in.
inline constexpr int kInMarkStatusKey = 317;       // file, seconds
inline constexpr int kOutMarkStatusKey = 318;      // file, seconds
inline constexpr int kOutMarkAtEndStatusKey = 319; // file
inline constexpr int kSavingStatusKey = 320;       // file
inline constexpr int kTimeLeftKey = 321;           // minutes:seconds, after the percentage
inline constexpr int kSavedStatusKey = 322;        // file
inline constexpr int kCancelledStatusKey = 323;    // file
inline constexpr int kSaveFailedKey = 324;         // file, reason
inline constexpr int kReplaceFilesKey = 325;       // asked before replacing several files
inline constexpr int kScratchFolderKey = 326;
inline constexpr int kUnreadRecordingsKey = 327; // count
inline constexpr int kNothingToExportKey = 328;
inline constexpr int kExportRunningKey = 329;

} // namespace tavolix
