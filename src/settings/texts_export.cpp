// The texts of saving copies, marks and the export dialogs (keys 300-329), in the
// three languages.
#include "settings/texts_export.h"
#include "settings/lang_texts.h"

namespace tavolix {

// None yet; a list is written as
//   const LangText kTexts[] = {{kSomeKey, "English", "日本語", "한국어"}, ...};
//   const LangTextList kExportTexts{kTexts};
extern const LangTextList kExportTexts;
const LangTextList kExportTexts{};

} // namespace tavolix
