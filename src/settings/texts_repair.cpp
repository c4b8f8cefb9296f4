// The texts of the repair of recordings that lost their index (keys 350-399), in the
// three languages.
#include "settings/texts_repair.h"
#include "settings/lang_texts.h"

namespace tavolix {

// None yet; a list is written as
//   const LangText kTexts[] = {{kSomeKey, "English", "日本語", "한국어"}, ...};
//   const LangTextList kRepairTexts{kTexts};
extern const LangTextList kRepairTexts;
const LangTextList kRepairTexts{};

} // namespace tavolix
