// The texts of playing: time, frames, keys and the sequence (keys 175-229), in the
// three languages.
#include "settings/texts_playback.h"
#include "settings/lang_texts.h"

namespace tavolix {

namespace {
const LangText kTexts[] = {
    {kPlayKeysHintKey,
     "Play/Pause [Space]\n[.] next picture, [,] previous picture (paused)\n"
     "[←] [→] 5 seconds back, forward",
     "再生/一時停止 [Space]\n[.] 次のコマ、[,] 前のコマ（一時停止中）\n[←] [→] 5秒戻る、5秒進む",
     "재생/일시정지 [Space]\n[.] 다음 프레임, [,] 이전 프레임 (일시정지 중)\n"
     "[←] [→] 5초 뒤로, 5초 앞으로"},
    {kWrongFileKey, "This clip is wrong file.", "ビデオファイルのエラーです。",
     "영상파일 오류입니다."},
    {kReadingTelemetryKey, "Reading telemetry…", "テレメトリを読み込み中…", "주행 기록을 읽는 중…"},
};
} // namespace

extern const LangTextList kPlaybackTexts;
const LangTextList kPlaybackTexts{kTexts};

} // namespace tavolix
