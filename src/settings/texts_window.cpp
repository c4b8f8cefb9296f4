// The texts of the window and its dialogs (keys 230-299), in the
// three languages.
#include "settings/texts_window.h"
#include "settings/lang_texts.h"

namespace tavolix {

namespace {
const LangText kTexts[] = {
    {kEnglishMenuKey, "English", "英語", "영어"},
    {kVersionKey, "ver.", "バージョン", "버전"},
    {kRecordingFilesKey, "AVI Files", "動画ファイル", "동영상 파일"},
    {kRepairedCopyThereKey, "This recording was repaired before. Play the repaired copy?",
     "この録画は修復済みです。修復したファイルを再生しますか？",
     "이 녹화는 이미 복구되었습니다. 복구된 파일을 재생하시겠습니까?"},
    {kPlayRepairedCopyKey, "Play repaired copy", "修復したファイルを再生", "복구된 파일 재생"},
    {kRepairFailedKey, "Repair failed:", "修復できませんでした：", "복구하지 못했습니다:"},
    {kPassedOverKey, "Interrupted recording skipped:", "中断された録画を飛ばしました：",
     "중단된 녹화를 건너뛰었습니다:"},
};
} // namespace

extern const LangTextList kWindowTexts;
const LangTextList kWindowTexts{kTexts};

} // namespace tavolix
