/*
 * Tests the language tables built by prLoadLangTables. English, Japanese and Korean must each hold
 * every key from kFirstLangKey through kLastLangKey, plus the feature texts above that range,
 * exactly once and never empty. The file also checks the exact texts of chosen keys, the table
 * order around keys 121 and 122, and lookups by key, language code and grid column.
 */
#include "settings/lang_tables.h"
#include "settings/lang_texts.h"

#include <gtest/gtest.h>
#include <set>

using namespace tavolix;

TEST(LangTables, EveryKeyInEveryTableOnce) {
    LangTables t = prLoadLangTables();
    size_t added = 0;
    std::set<int> featureKeys;
    // Feature texts must use keys above kLastLangKey, each used once, with a non-empty text in
    // every language.
    for (const LangTextList list : FeatureTexts()) {
        for (const LangText& text : list) {
            EXPECT_GT(text.key, kLastLangKey);
            EXPECT_TRUE(featureKeys.insert(text.key).second) << "key twice: " << text.key;
            for (const char* value : {text.eng, text.jap, text.kor}) {
                ASSERT_NE(value, nullptr) << text.key;
                EXPECT_NE(value[0], '\0') << text.key;
            }
            ++added;
        }
    }
    for (const TLangTable* table : {&t.eng, &t.jap, &t.kor}) {
        // The base range is inclusive, hence the +1; the feature texts add to that count.
        const auto count = static_cast<size_t>(kLastLangKey - kFirstLangKey + 1) + added;
        ASSERT_EQ(table->Lines().size(), count);
        std::set<int> keys;
        for (const auto& line : table->Lines()) {
            // The key is the number before '='. A set the same size as the line count shows that
            // no key repeats.
            keys.insert(std::stoi(line.substr(0, line.find('='))));
            EXPECT_NE(line.find('='), std::string::npos);
            EXPECT_GT(line.size(), line.find('=') + 1) << line; // no empty text
        }
        EXPECT_EQ(keys.size(), count);
        EXPECT_EQ(*keys.begin(), kFirstLangKey);
        // When feature texts exist, the highest key is the largest feature key.
        EXPECT_EQ(*keys.rbegin(), featureKeys.empty() ? kLastLangKey : *featureKeys.rbegin());
    }
}

TEST(LangTables, EnglishOrderAndSpeakerQuirk) {
    LangTables t = prLoadLangTables();
    // Lines() keeps table order, not key order: English puts 122 before 121 at indices 20 and 21,
    // while Japanese has 121 at index 20.
    EXPECT_EQ(t.eng.Lines()[20], "122=Left speaker");
    EXPECT_EQ(t.eng.Lines()[21], "121=Right speaker");
    EXPECT_EQ(t.jap.Lines()[20], "121=左スピーカー");
    EXPECT_EQ(t.kor.Value(122), "우 스피커");
}

TEST(LangTables, GivenTextsExact) {
    LangTables t = prLoadLangTables();
    struct Case {
        int key;
        const char *eng, *jap, *kor;
    } cases[] = {
        {103, "Extract continous images from current movie", "連続キャプチャー", nullptr},
        {116, "Play/Pause", nullptr, nullptr},
        {128, "Normal", "常時", "상시"},
        {130, "Emergency", "衝撃検知", "상황발생"},
        {135, "Reset", "リセット", "초기화"},
        {137, "Sound On/Off", "音量", nullptr},
        {138, "Adjust Brightness, Saturation, Hue", "画質", nullptr},
        {139, "Japanese", "日本語", "일본어"},
        {140, "There is no movie playing !", "再生中のファイルがありません！",
         "재생중인 파일이 없습니다 !"},
        {143, "Successfully saved !", "保存が完了しました！", "저장이 완료되었습니다 !"},
        {144, "Korean", "韓國語", "한국어"},
        {151, "This GPS Speed may be different from actual speed.", nullptr, nullptr},
        {152, "Manual", "手動", "수동"},
        {154, "Select media", "メディアを選択", "미디어 선택"},
        {155, "Disk", "ディスク", "디스크"},
        {156, "File", "ファイル", "파일"},
        {157, "Folder", "フォルダ", "폴더"},
        {158, "OK", "OK", "확 인"},
        {159, "Cancel", "キャンセル", "취 소"},
        {160, "Selected file does not exists.", "該当ファイルがありません。",
         "해당 파일이 없습니다."},
        {161, "Parking", "パーキング", "주차"},
    };
    // A null Japanese or Korean text means the case checks only English for that language; English
    // is checked in every case.
    for (const auto& c : cases) {
        EXPECT_EQ(t.eng.Value(c.key), c.eng) << c.key;
        if (c.jap) {
            EXPECT_EQ(t.jap.Value(c.key), c.jap) << c.key;
        }
        if (c.kor) {
            EXPECT_EQ(t.kor.Value(c.key), c.kor) << c.key;
        }
    }
}

TEST(LangTables, LookupRulesAndUnknownLanguage) {
    LangTables t = prLoadLangTables();
    // An unknown key gives an empty string. Language codes match exactly, so "eng" finds no table,
    // and an unknown language gives an empty grid header.
    EXPECT_EQ(t.eng.Value(999), "");
    EXPECT_EQ(TableFor(t, "ENG"), &t.eng);
    EXPECT_EQ(TableFor(t, "FRA"), nullptr);
    EXPECT_EQ(TableFor(t, "eng"), nullptr);
    EXPECT_EQ(GridHeaderText(GridColumn::Type, "ENG"), "Video Type");
    EXPECT_EQ(GridHeaderText(GridColumn::DateTime, "JAP"), "ファイル日付");
    EXPECT_EQ(GridHeaderText(GridColumn::FileName, "KOR"), "파일이름");
    EXPECT_EQ(GridHeaderText(GridColumn::Size, "FRA"), "");
}
