// The texts of playing: time, frames, keys and the sequence (keys 175-229), in the
// three languages.
#include "settings/texts_playback.h"
#include "settings/lang_texts.h"

namespace tavolix {

// None yet; a list is written as
//   const LangText kTexts[] = {{kSomeKey, "English", "日本語", "한국어"}, ...};
//   const LangTextList kPlaybackTexts{kTexts};
extern const LangTextList kPlaybackTexts;
const LangTextList kPlaybackTexts{};

} // namespace tavolix
