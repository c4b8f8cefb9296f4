#include "settings/lang_texts.h"

namespace tavolix {

// Each feature's texts, defined in its own file.
extern const LangTextList kPlaybackTexts;
extern const LangTextList kWindowTexts;
extern const LangTextList kExportTexts;
extern const LangTextList kClipTexts;
extern const LangTextList kRepairTexts;
extern const LangTextList kTripTexts;

std::vector<LangTextList> FeatureTexts() {
    return {kPlaybackTexts, kWindowTexts, kExportTexts, kClipTexts, kRepairTexts, kTripTexts};
}

} // namespace tavolix
