// The texts of trips, events and the route map (keys 400-449), in the
// three languages.
#include "settings/texts_trip.h"
#include "settings/lang_texts.h"

namespace tavolix {

namespace {
// Rows give a key, then its English, Japanese and Korean text. Label texts keep their trailing
// space or full-width colon so a value can follow directly. `kTripComputedSpeedKey` opens with a
// space in English and Korean, while the Japanese uses full-width parentheses and no space.
const LangText kTexts[] = {
    {kTripTimeLabelKey, "Time: ", "時刻：", "시각: "},
    {kTripSpeedLabelKey, "Speed: ", "速度：", "속도: "},
    {kTripRecordingLabelKey, "Recording: ", "録画ファイル：", "녹화 파일: "},
    {kTripComputedSpeedKey, " (computed from positions)", "（位置から算出）", " (위치로 계산)"},
    {kTripPlayFromHereKey, "Click to play from here", "クリックでここから再生",
     "클릭하면 여기서부터 재생합니다"},
    {kUnitKmhKey, "km/h", "km/h", "km/h"},
    {kUnitMphKey, "mi/h", "mi/h", "mi/h"},
    {kUnitKnotsKey, "knots", "ノット", "노트"},
    {kUnitKmKey, "km", "km", "km"},
    {kUnitMileKey, "mi", "マイル", "마일"},
    {kUnitNauticalMileKey, "nmi", "海里", "해리"},
    {kLegendSpeedKey, "Speed", "速度", "속도"},
    {kLegendComputedKey, "Speed computed from positions", "位置から算出した速度",
     "위치로 계산한 속도"},
    {kLegendJoinKey, "Start of the next recording", "次の録画の始まり", "다음 녹화의 시작"},
    {kEventHardBrakingKey, "Hard braking", "急ブレーキ", "급제동"},
    {kEventHardAccelerationKey, "Hard acceleration", "急加速", "급가속"},
    {kEventSharpTurnKey, "Sharp turn", "急ハンドル", "급회전"},
    {kEventImpactKey, "Impact", "衝撃", "충격"},
    {kEventImpactRecordingKey, "Impact recording", "衝撃検知録画", "충격 감지 녹화"},
    {kEventManualRecordingKey, "Manual recording", "手動録画", "수동 녹화"},
    {kEventParkingRecordingKey, "Parking recording", "駐車録画", "주차 녹화"},
    {kEventPlayFromBeforeKey, "Click to play from just before", "クリックで直前から再生",
     "클릭하면 직전부터 재생합니다"},
    {kNextEventKey, "Next event", "次のイベント", "다음 이벤트"},
    {kPreviousEventKey, "Previous event", "前のイベント", "이전 이벤트"},
    {kNoMoreEventsKey, "No more events.", "これ以上イベントはありません。",
     "더 이상 이벤트가 없습니다."},
    {kTripSummaryTitleKey, "Trip", "走行", "주행"},
    {kTripStartLabelKey, "Start: ", "開始：", "시작: "},
    {kTripEndLabelKey, "End: ", "終了：", "종료: "},
    {kTripDurationLabelKey, "Duration: ", "所要時間：", "소요 시간: "},
    {kTripDistanceLabelKey, "Distance: ", "距離：", "거리: "},
    {kTripAverageSpeedLabelKey, "Average speed: ", "平均速度：", "평균 속도: "},
    {kTripTopSpeedLabelKey, "Top speed: ", "最高速度：", "최고 속도: "},
    {kTripEventsLabelKey, "Events: ", "イベント：", "이벤트: "},
    {kTripRecordingsLabelKey, "Recordings: ", "録画数：", "녹화 수: "},
    {kComputedSpeedMarkKey, "CALC", "算出", "계산"},
    {kComputedSpeedTipKey,
     "The recorder stored no speed for this second: it is computed from the positions.",
     "この秒の速度は記録されていないため、位置情報から算出しています。",
     "이 시점의 속도는 기록되어 있지 않아 위치 정보로 계산했습니다."},
    {kEventKeysHintKey, "N: next event   P: previous event", "N：次のイベント　P：前のイベント",
     "N: 다음 이벤트   P: 이전 이벤트"},
    {kExportTripRouteMenuKey, "Export the trip's route...", "この走行のルートを書き出す...",
     "이 주행의 경로 내보내기..."},
};
} // namespace

// Without this extern declaration the const list would have internal linkage and no other file
// could refer to it.
extern const LangTextList kTripTexts;
// The list covers every row of `kTexts`, in the order written there.
const LangTextList kTripTexts{kTexts};

} // namespace tavolix
