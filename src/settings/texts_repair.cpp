// The texts of the repair of recordings that lost their index (keys 350-399), in the
// three languages.
#include "settings/texts_repair.h"
#include "settings/lang_texts.h"

namespace tavolix {

namespace {

// Each row holds a key from `texts_repair.h` followed by its English, Japanese and Korean text, in
// that order. A key in the header with no row here has no text in this table.
const LangText kTexts[] = {
    {kRepairUnreadableKey, "The recording cannot be read.", "録画ファイルを読み込めません。",
     "녹화 파일을 읽을 수 없습니다."},
    {kRepairNotMovMp4Key, "This file is not a MOV or MP4 recording.",
     "このファイルはMOV/MP4形式の録画ではありません。", "이 파일은 MOV/MP4 녹화 파일이 아닙니다."},
    {kRepairNoMediaDataKey, "The recording holds no pictures or sound to repair.",
     "修復できる映像や音声が録画に含まれていません。",
     "복구할 영상이나 음성이 녹화 파일에 없습니다."},
    {kRepairNotDamagedKey, "The recording is not damaged: there is nothing to repair.",
     "この録画は破損していないため、修復の必要はありません。",
     "이 녹화 파일은 손상되지 않아 복구할 필요가 없습니다."},
    {kRepairAlreadyRepairedKey, "This recording has already been repaired.",
     "この録画はすでに修復済みです。", "이 녹화 파일은 이미 복구되었습니다."},
    {kRepairNoReferenceKey, "No healthy recording of the same camera was found to repair it with.",
     "修復の手本となる、同じカメラの正常な録画が見つかりません。",
     "복구에 참고할 같은 카메라의 정상 녹화 파일을 찾을 수 없습니다."},
    {kRepairReferenceUnusableKey, "The healthy recording cannot serve as a pattern for the repair.",
     "この正常な録画は修復の手本として使えません。",
     "이 정상 녹화 파일은 복구의 참고 자료로 사용할 수 없습니다."},
    {kRepairReferenceOtherTypeKey, "The healthy recording is of another file type.",
     "正常な録画のファイル形式が異なります。", "정상 녹화 파일의 파일 형식이 다릅니다."},
    {kRepairReferenceOtherTracksKey,
     "The healthy recording's video and sound formats do not match the damaged recording.",
     "正常な録画の映像・音声の形式が、破損した録画と一致しません。",
     "정상 녹화 파일의 영상·음성 형식이 손상된 녹화 파일과 맞지 않습니다."},
    {kRepairReferenceOtherPicturesKey,
     "The healthy recording was made with another picture size or encoder setting.",
     "正常な録画は画像サイズまたは圧縮設定が異なります。",
     "정상 녹화 파일은 화면 크기나 인코딩 설정이 다릅니다."},
    {kRepairReferenceOtherRateKey, "The healthy recording was made at another frame rate.",
     "正常な録画はフレームレートが異なります。", "정상 녹화 파일은 프레임 레이트가 다릅니다."},
    {kRepairNoPicturesKey, "No pictures could be recovered from the recording.",
     "録画から映像を復元できませんでした。", "녹화 파일에서 영상을 복구하지 못했습니다."},
    {kRepairWriteFailedKey, "The repaired copy could not be written.",
     "修復したファイルを書き込めませんでした。", "복구한 파일을 저장하지 못했습니다."},
    {kRepairCancelledKey, "The repair was cancelled.", "修復を中止しました。",
     "복구를 취소했습니다."},
    {kRepairTelemetryLostKey,
     "Speed and position were kept in the lost index and could not be recovered.",
     "速度と位置の情報は失われたインデックスに記録されていたため、復元できませんでした。",
     "속도와 위치 정보는 손실된 인덱스에 기록되어 있어 복구하지 못했습니다."},
    {kRepairDamageSkippedKey, "Damaged parts of the recording were left out.",
     "録画の破損した部分は除きました。", "녹화 파일의 손상된 부분은 제외했습니다."},
};

} // namespace

// A namespace-scope const object has internal linkage unless it is declared extern, so this
// declaration lets other files link to the list.
extern const LangTextList kRepairTexts;
// The list is built from the whole of `kTexts`, whose static storage outlives any use of it.
const LangTextList kRepairTexts{kTexts};

} // namespace tavolix
