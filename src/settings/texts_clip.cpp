// The texts of clip and route export results and warnings (keys 330-349), in the
// three languages.
#include "settings/texts_clip.h"
#include "settings/lang_texts.h"

namespace tavolix {

// None yet; a list is written as
//   const LangText kTexts[] = {{kSomeKey, "English", "日本語", "한국어"}, ...};
//   const LangTextList kClipTexts{kTexts};
extern const LangTextList kClipTexts;
const LangTextList kClipTexts{};

} // namespace tavolix
