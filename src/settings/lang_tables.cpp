/*
 * Builds the three interface-text tables and answers lookups into them. prLoadLangTables fills
 * English, Japanese and Korean from the fixed "key=value" arrays through MakeTable, then appends
 * every feature's texts from FeatureTexts() in list order, so the designed lines always come
 * before the later ones. Value looks a key up by scanning a table's lines in insertion order and
 * comparing keys without regard to case. TableFor turns a language code into one of the tables,
 * and GridHeaderText serves the grid's column headers from a small table of its own that is not
 * part of the three.
 */
#include "settings/lang_tables.h"

#include "platform/same_text.h"
#include "settings/lang_texts.h"

#include <cctype>

namespace tavolix {

namespace {

// English. 122 stands before 121, and the two speakers are the other way
// round from the other tables; nothing shows either text.
const char* const kEnglish[] = {
    "101=Menu",
    "102=Speed Unit",
    "103=Extract continous images from current movie",
    "104=Enlarge focused screen",
    "105=Flip left/right",
    "106=Flip up/down",
    "107=Full screen",
    "108=Latitude",
    "109=Longitude",
    "110=Left/Right :",
    "111=Up/Down :",
    "112=Front/Rear :",
    "113=Open file",
    "114=Play previous file",
    "115=Play next file",
    "116=Play/Pause",
    "117=Stop",
    "118=Speed",
    "119=Normal",
    "120=Volume",
    "122=Left speaker",
    "121=Right speaker",
    "123=File Name",
    "124=Date Time",
    "125=Info.",
    "126=Size",
    "127=All",
    "128=Normal",
    "129=Event",
    "130=Emergency",
    "131=Bright",
    "132=Sat.",
    "133=Saturation",
    "134=Hue",
    "135=Reset",
    "136=Language",
    "137=Sound On/Off",
    "138=Adjust Brightness, Saturation, Hue",
    "139=Japanese",
    "140=There is no movie playing !",
    "141=This blackbox clip is not RIFF format !",
    "142=Now extracting images from file...",
    "143=Successfully saved !",
    "144=Korean",
    "145=Speed",
    "146=Switch front / Rear",
    "147=View map",
    "148=Save file",
    "149=Open folder",
    "150=Save rear file",
    "151=This GPS Speed may be different from actual speed.",
    "152=Manual",
    "153=Exit",
    "154=Select media",
    "155=Disk",
    "156=File",
    "157=Folder",
    "158=OK",
    "159=Cancel",
    "160=Selected file does not exists.",
    "161=Parking",
    "162=Selected folder does not exist.",
    "163=Copy saved:",
    "164=A file of this name is already there. Replace it?",
    "165=Minimize",
    "166=Close",
    "167=Choose a file",
    "168=Choose a folder",
    "169=Speed unit: click for km/h, mi/h or knots",
    "170=Interrupted — can be repaired",
    "171=Repair recording…",
    "172=This recording was interrupted. Repair it?",
    "173=Repairing…",
    "174=Repaired:",
};

// Japanese: shorter in places; 103 is "continuous capture", 137 "volume",
// 138 "picture quality", and 148/150 name the main and the sub camera.
const char* const kJapanese[] = {
    "101=メニュー",
    "102=速度単位",
    "103=連続キャプチャー",
    "104=選択画面を拡大",
    "105=左右反転",
    "106=上下反転",
    "107=全画面表示",
    "108=緯度",
    "109=経度",
    "110=左右 :",
    "111=上下 :",
    "112=前後 :",
    "113=ファイルを開く",
    "114=前のファイルを再生",
    "115=次のファイルを再生",
    "116=再生/一時停止",
    "117=停止",
    "118=速度",
    "119=標準",
    "120=音量",
    "121=左スピーカー",
    "122=右スピーカー",
    "123=ファイル名",
    "124=日時",
    "125=情報",
    "126=サイズ",
    "127=すべて",
    "128=常時",
    "129=イベント",
    "130=衝撃検知",
    "131=明るさ",
    "132=彩度",
    "133=彩度",
    "134=色相",
    "135=リセット",
    "136=言語",
    "137=音量",
    "138=画質",
    "139=日本語",
    "140=再生中のファイルがありません！",
    "141=この映像ファイルはRIFF形式ではありません！",
    "142=ファイルから画像を抽出しています...",
    "143=保存が完了しました！",
    "144=韓國語",
    "145=速度",
    "146=前方/後方切替",
    "147=地図を表示",
    "148=メインカメラ映像を保存",
    "149=フォルダを開く",
    "150=サブカメラ映像を保存",
    "151=GPS速度は実際の速度と異なる場合があります。",
    "152=手動",
    "153=終了",
    "154=メディアを選択",
    "155=ディスク",
    "156=ファイル",
    "157=フォルダ",
    "158=OK",
    "159=キャンセル",
    "160=該当ファイルがありません。",
    "161=パーキング",
    "162=該当フォルダがありません。",
    "163=コピーを保存しました：",
    "164=同じ名前のファイルがあります。置き換えますか？",
    "165=最小化",
    "166=閉じる",
    "167=ファイルを選択",
    "168=フォルダを選択",
    "169=速度の単位：クリックで km/h、mi/h、knots を切り替え",
    "170=中断 — 修復できます",
    "171=録画を修復…",
    "172=この録画は中断されています。修復しますか？",
    "173=修復中…",
    "174=修復しました：",
};

// Korean, with keys 101 to 174 in ascending order like the Japanese table; its speakers 121 and
// 122 are in the same order as the Japanese ones.
const char* const kKorean[] = {
    "101=메뉴",
    "102=속도 단위",
    "103=현재 영상에서 연속 이미지 추출",
    "104=선택한 화면 확대",
    "105=좌우 반전",
    "106=상하 반전",
    "107=전체 화면",
    "108=위도",
    "109=경도",
    "110=좌우 :",
    "111=상하 :",
    "112=전후 :",
    "113=파일 열기",
    "114=이전 파일 재생",
    "115=다음 파일 재생",
    "116=재생/일시정지",
    "117=정지",
    "118=속도",
    "119=보통",
    "120=볼륨",
    "121=좌 스피커",
    "122=우 스피커",
    "123=파일이름",
    "124=일시",
    "125=정보",
    "126=크기",
    "127=전체",
    "128=상시",
    "129=이벤트",
    "130=상황발생",
    "131=밝기",
    "132=채도",
    "133=채도",
    "134=색상",
    "135=초기화",
    "136=언어",
    "137=소리 켜기/끄기",
    "138=밝기, 채도, 색상 조정",
    "139=일본어",
    "140=재생중인 파일이 없습니다 !",
    "141=이 블랙박스 영상은 RIFF 형식이 아닙니다 !",
    "142=파일에서 이미지를 추출하는 중...",
    "143=저장이 완료되었습니다 !",
    "144=한국어",
    "145=속도",
    "146=전방 / 후방 전환",
    "147=지도 보기",
    "148=파일 저장",
    "149=폴더 열기",
    "150=후방 파일 저장",
    "151=GPS 속도는 실제 속도와 다를 수 있습니다.",
    "152=수동",
    "153=종료",
    "154=미디어 선택",
    "155=디스크",
    "156=파일",
    "157=폴더",
    "158=확 인",
    "159=취 소",
    "160=해당 파일이 없습니다.",
    "161=주차",
    "162=해당 폴더가 없습니다.",
    "163=사본 저장 위치:",
    "164=같은 이름의 파일이 있습니다. 바꾸시겠습니까?",
    "165=최소화",
    "166=닫기",
    "167=파일 선택",
    "168=폴더 선택",
    "169=속도 단위: 클릭하면 km/h, mi/h, knots 로 바뀝니다",
    "170=중단됨 — 복구할 수 있음",
    "171=녹화 복구…",
    "172=이 녹화는 중단되었습니다. 복구하시겠습니까?",
    "173=복구 중…",
    "174=복구됨:",
};

// N is deduced from the array, so the loop covers exactly its entries; each C string becomes a
// std::string in array order, which keeps, for example, the English 122 before 121.
template <size_t N> TLangTable MakeTable(const char* const (&lines)[N]) {
    TLangTable t;
    for (const char* line : lines) {
        t.Add(line);
    }
    return t;
}

} // namespace

// Splits each line at its first '=', so a value may itself contain '='; for "101=Menu" and key
// "101" the result is "Menu". Lines without '=' are skipped. Because feature texts are appended
// after the designed lines, a key defined twice resolves to its earlier line. An empty result
// means the key is missing, and it looks the same as a key whose value is empty.
std::string TLangTable::Value(const std::string& key) const {
    for (const std::string& line : lines_) {
        size_t eq = line.find('=');
        if (eq != std::string::npos && SameText(line.substr(0, eq), key)) {
            return line.substr(eq + 1);
        }
    }
    return {};
}

// Each feature key is written in decimal in front of its text, so key 330 becomes the line "330="
// followed by that language's text. The lines are appended in FeatureTexts() order and then in
// each list's own order.
LangTables prLoadLangTables() {
    LangTables t;
    t.eng = MakeTable(kEnglish);
    t.jap = MakeTable(kJapanese);
    t.kor = MakeTable(kKorean);
    // Each LangTextList is a span, so taking it by value copies only a pointer and a size, never
    // the texts.
    for (const LangTextList list : FeatureTexts()) {
        for (const LangText& text : list) {
            // Built once per text and shared by all three languages, so the three tables always
            // gain the same keys in the same order.
            const std::string key = std::to_string(text.key) + "=";
            t.eng.Add(key + text.eng);
            t.jap.Add(key + text.jap);
            t.kor.Add(key + text.kor);
        }
    }
    return t;
}

// The codes are compared exactly and with case, unlike Value's keys, so "eng" gives nullptr. The
// returned pointer points into `tables` and is only usable while that object lives.
const TLangTable* TableFor(const LangTables& tables, const std::string& lang) {
    if (lang == "ENG") {
        return &tables.eng;
    }
    if (lang == "JAP") {
        return &tables.jap;
    }
    if (lang == "KOR") {
        return &tables.kor;
    }
    return nullptr;
}

// The language codes are matched the same way as in TableFor, and an unknown code gives an empty
// string.
std::string GridHeaderText(GridColumn column, const std::string& lang) {
    struct Row {
        const char *eng, *jap, *kor;
    };
    static const Row rows[] = {
        {"File Name", "ファイル名", "파일이름"},
        {"Date Time", "ファイル日付", "파일일시"},
        {"Size", "サイズ", "크기"},
        {"Video Type", "ビデオタイプ", "비디오타입"},
    };
    // The row is picked by the enumerator's underlying value, so the rows must stay in
    // GridColumn's order (FileName, DateTime, Size, Type), and each new enumerator needs a row at
    // its position.
    const Row& r = rows[static_cast<int>(column)];
    if (lang == "ENG") {
        return r.eng;
    }
    if (lang == "JAP") {
        return r.jap;
    }
    if (lang == "KOR") {
        return r.kor;
    }
    return {};
}

} // namespace tavolix
