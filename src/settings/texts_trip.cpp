// The texts of trips, events and the route map (keys 400-449), in the
// three languages.
#include "settings/texts_trip.h"
#include "settings/lang_texts.h"

namespace tavolix {

// None yet; a list is written as
//   const LangText kTexts[] = {{kSomeKey, "English", "日本語", "한국어"}, ...};
//   const LangTextList kTripTexts{kTexts};
extern const LangTextList kTripTexts;
const LangTextList kTripTexts{};

} // namespace tavolix
