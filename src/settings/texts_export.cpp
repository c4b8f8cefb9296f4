// The texts of saving copies, marks and the export dialogs (keys 300-329), in the
// three languages.
#include "settings/texts_export.h"
#include "settings/lang_texts.h"

namespace tavolix {

namespace {

// Keys 300 to 329 in ascending order. That order carries into the tables, because prLoadLangTables
// appends entries as listed. The translations may add words around a placeholder or reorder the
// sentence, but each keeps the placeholders of its English text; for example, key 324 fills %1
// with the file and %2 with the reason in all three languages. Key 321's text follows a percentage
// already on the status line, so it holds only the remaining time.
const LangText kTexts[] = {
    {kMarkInMenuKey, "Set in mark here", "ここをイン点に設定", "여기를 시작 지점으로 설정"},
    {kMarkOutMenuKey, "Set out mark here", "ここをアウト点に設定", "여기를 끝 지점으로 설정"},
    {kClearMarksMenuKey, "Clear marks", "イン点・アウト点をクリア", "시작·끝 지점 지우기"},
    {kExportClipMenuKey, "Export clip…", "クリップを書き出す…", "클립 내보내기…"},
    {kExportRouteMenuKey, "Export route…", "ルートを書き出す…", "경로 내보내기…"},
    {kFromMarksKey, "From the in mark to the out mark", "イン点からアウト点まで",
     "시작 지점부터 끝 지점까지"},
    {kWholeRecordingKey, "The whole recording being played", "再生中の録画全体",
     "재생 중인 녹화 전체"},
    {kSelectedRowsKey, "The selected recordings", "選択した録画", "선택한 녹화"},
    {kOverlayKey, "Telemetry in the picture", "映像に走行情報を入れる", "영상에 주행 정보 넣기"},
    {kPositionFieldKey, "Position", "位置", "위치"},
    {kGValuesFieldKey, "G values", "G値", "G 값"},
    {kTextAtBottomKey, "Text at the bottom", "文字は下に表示", "글자를 아래에 표시"},
    {kTextAtTopKey, "Text at the top", "文字は上に表示", "글자를 위에 표시"},
    {kAsRecordedKey, "As recorded", "元のサイズ", "원본 크기"},
    {kFormatKey, "Format", "形式", "형식"},
    {kYesKey, "Yes", "はい", "예"},
    {kNoKey, "No", "いいえ", "아니요"},
    {kInMarkStatusKey, "In mark: %1 at %2 s", "イン点：%1 の %2 秒", "시작 지점: %1, %2초"},
    {kOutMarkStatusKey, "Out mark: %1 at %2 s", "アウト点：%1 の %2 秒", "끝 지점: %1, %2초"},
    {kOutMarkAtEndStatusKey, "Out mark: the end of %1", "アウト点：%1 の最後", "끝 지점: %1의 끝"},
    {kSavingStatusKey, "Saving %1…", "%1 を保存しています…", "%1 저장 중…"},
    {kTimeLeftKey, "%1 left", "残り %1", "%1 남음"},
    {kSavedStatusKey, "Saved: %1", "保存しました：%1", "저장했습니다: %1"},
    {kCancelledStatusKey, "Cancelled; %1 was not saved.",
     "キャンセルしました。%1 は保存されていません。",
     "취소했습니다. %1 파일은 저장되지 않았습니다."},
    {kSaveFailedKey, "Could not save %1: %2", "%1 を保存できませんでした：%2",
     "%1 파일을 저장하지 못했습니다: %2"},
    {kReplaceFilesKey, "Files of these names are already there. Replace them all?",
     "同じ名前のファイルが既にあります。すべて置き換えますか？",
     "같은 이름의 파일이 이미 있습니다. 모두 바꾸시겠습니까?"},
    {kScratchFolderKey,
     "The program's temporary folder is emptied at every start; choose another folder.",
     "プログラムの一時フォルダは起動のたびに空になります。別のフォルダを選んでください。",
     "프로그램의 임시 폴더는 시작할 때마다 비워집니다. 다른 폴더를 선택하세요."},
    {kUnreadRecordingsKey, "Recordings that could not be read: %1", "読み込めなかった録画：%1 件",
     "읽지 못한 녹화: %1개"},
    {kNothingToExportKey, "There is nothing to export.", "書き出す範囲がありません。",
     "내보낼 범위가 없습니다."},
    {kExportRunningKey, "An export is running; wait for its end or cancel it.",
     "書き出し中です。終わるまで待つか、キャンセルしてください。",
     "내보내는 중입니다. 끝날 때까지 기다리거나 취소하세요."},
};

} // namespace

// As with the other feature lists, extern gives this const span external linkage so that
// FeatureTexts can gather it. The span views the array defined above, which has static storage
// duration.
extern const LangTextList kExportTexts;
const LangTextList kExportTexts{kTexts};

} // namespace tavolix
