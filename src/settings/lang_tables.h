#pragma once
// The interface texts: three tables of numbered lines "key=value", keys 101 to
// 161 as designed and the later ones after them, and the fixed grid headers.
#include <string>
#include <vector>

namespace tavolix {

class TLangTable {
public:
    void Add(std::string line) { lines_.push_back(std::move(line)); }
    const std::vector<std::string>& Lines() const { return lines_; }
    // The value of the first line whose key equals `key` (case-insensitive);
    // empty when there is none.
    std::string Value(const std::string& key) const;
    std::string Value(int key) const { return Value(std::to_string(key)); }

private:
    std::vector<std::string> lines_;
};

struct LangTables {
    TLangTable eng, jap, kor;
};

// Builds the three tables (created in the order English, Japanese, Korean).
LangTables prLoadLangTables();

// The table of a language code, or nullptr for a code that is none of the three.
const TLangTable* TableFor(const LangTables& tables, const std::string& lang);

inline constexpr int kFirstLangKey = 101;
// The last key of the designed tables and their first additions; later
// features add theirs through lang_texts.h.
inline constexpr int kLastLangKey = 174;

// Keys added after the designed 101 … 161, in every table.
inline constexpr int kFolderMissingKey = 162;    // the media dialog's folder does not exist
inline constexpr int kCopySavedKey = 163;        // status line after a saved copy
inline constexpr int kReplaceFileKey = 164;      // question before replacing a file
inline constexpr int kMinimizeHintKey = 165;     // hint of the title bar's minimize button
inline constexpr int kCloseHintKey = 166;        // hint of the title bar's close button
inline constexpr int kChooseFileHintKey = 167;   // hint of the media dialog's file button
inline constexpr int kChooseFolderHintKey = 168; // hint of its folder button
inline constexpr int kSpeedUnitHintKey = 169;    // hint of the speed unit label
inline constexpr int kInterruptedKey = 170;      // event class of a recording that lost its index
inline constexpr int kRepairMenuKey = 171;       // the grid's context menu: repair the row
inline constexpr int kRepairQuestionKey = 172;   // asked before repairing
inline constexpr int kRepairingKey = 173;        // status line while repairing
inline constexpr int kRepairedKey = 174;         // status line after a repair

enum class GridColumn { FileName, DateTime, Size, Type };
// The grid's header text of a column in a language; empty for an unknown code.
std::string GridHeaderText(GridColumn column, const std::string& lang);

} // namespace tavolix
