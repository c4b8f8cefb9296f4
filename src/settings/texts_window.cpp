// The texts of the window and its dialogs (keys 230-299), in the
// three languages.
#include "settings/texts_window.h"
#include "settings/lang_texts.h"

namespace tavolix {

// None yet; a list is written as
//   const LangText kTexts[] = {{kSomeKey, "English", "日本語", "한국어"}, ...};
//   const LangTextList kWindowTexts{kTexts};
extern const LangTextList kWindowTexts;
const LangTextList kWindowTexts{};

} // namespace tavolix
