#pragma once
// Texts added with a feature after the designed tables: each key with its
// English, Japanese and Korean side by side, in a file of the feature's own
// (texts_<feature>.cpp, its keys named in texts_<feature>.h), so the three
// languages are written together. They join the three tables after the
// designed lines.
//
// Key ranges: 175-229 playing, 230-299 the window and its dialogs, 300-329
// copies, marks and export dialogs, 330-349 clip and route results, 350-399
// repair, 400-449 trips and the map.
#include <cstddef>
#include <span>
#include <vector>

namespace tavolix {

struct LangText {
    int key;
    const char* eng;
    const char* jap;
    const char* kor;
};
using LangTextList = std::span<const LangText>;

// Every feature's list, in key order.
std::vector<LangTextList> FeatureTexts();

} // namespace tavolix
