#pragma once
// The interface texts: three tables of numbered lines "key=value", keys 101 to
// 161, and the fixed grid headers.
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
inline constexpr int kLastLangKey = 161;

enum class GridColumn { FileName, DateTime, Size, Type };
// The grid's header text of a column in a language; empty for an unknown code.
std::string GridHeaderText(GridColumn column, const std::string& lang);

} // namespace tavolix
