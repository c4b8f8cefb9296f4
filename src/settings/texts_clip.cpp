// The texts of clip and route export results and warnings (keys 330-349), in the
// three languages.
#include "settings/texts_clip.h"
#include "settings/lang_texts.h"

namespace tavolix {

namespace {

// The %n placeholders are numbered by meaning, not by where they appear, so a translation may use
// them in its own order; key 332's Japanese and Korean texts put %2 and %3 before %1. Adjacent
// string literals, as in key 331's Japanese text, join into one text.
const LangText kTexts[] = {
    {kExportTargetIsRecordingKey,
     "%1 is one of the recordings being exported. Choose another file to save to.",
     "%1 は書き出す録画そのものです。保存先には別のファイルを選んでください。",
     "%1 은(는) 내보내는 영상 파일 자체입니다. 다른 파일에 저장하세요."},
    {kExportTargetIsReadWithKey,
     "%1 holds the GPS data of %2, which the export reads. Choose another file to save to.",
     "%1 には書き出しで読み込む %2 の GPS "
     "データが入っています。保存先には別のファイルを選んでください。",
     "%1 에는 내보낼 때 읽어 들이는 %2 의 GPS 데이터가 들어 있습니다. 다른 파일에 저장하세요."},
    {kExportJoinGapKey,
     "%1 s are missing between %2 and %3: the clip joins recordings that are not one drive.",
     "%2 と %3 の間に %1 秒の空きがあります。続いていない録画をつないでクリップにします。",
     "%2 와(과) %3 사이에 %1초가 비어 있습니다. 이어지지 않는 영상을 이어 붙여 클립을 만듭니다."},
    {kExportJoinOverlapKey, "%3 starts %1 s before %2 ends: the clip shows the same time twice.",
     "%3 は %2 が終わる %1 秒前に始まっています。クリップには同じ時間が二度映ります。",
     "%3 은(는) %2 이(가) 끝나기 %1초 전에 시작합니다. 클립에 같은 시간이 두 번 나옵니다."},
    {kExportJoinOtherModelKey, "%1 and %2 were recorded by different camera models.",
     "%1 と %2 は別の機種のカメラで録画されています。",
     "%1 와(과) %2 은(는) 서로 다른 기종의 카메라로 녹화되었습니다."},
};

} // namespace

// A namespace-scope const object has internal linkage unless it is declared extern, so this
// declaration is what lets feature_texts.cpp refer to the list.
extern const LangTextList kClipTexts;
// The span takes its length from the array and views kTexts, which lives for the whole program, so
// the span never dangles.
const LangTextList kClipTexts{kTexts};

} // namespace tavolix
