/*
 * Builds the telemetry-reading status text in the given language, or in English when no table
 * matches, and adds the share read as a percent.
 */
#include "playback/playback_status_text.h"

#include "settings/lang_tables.h"
#include "settings/texts_window.h"

namespace tavolix {

std::string TelemetryReadingText(const std::string& lang, std::int64_t done, std::int64_t total) {
    // Built once, read only afterwards.
    static const LangTables tables = prLoadLangTables();
    const TLangTable* table = TableFor(tables, lang);
    std::string text = (table ? *table : tables.eng).Value(kReadingTelemetryKey);
    if (total > 0 && done >= 0) {
        // At or past total this shows 100; otherwise it truncates, e.g. 50 of 200 gives " 25%".
        const std::int64_t percent = done >= total ? 100 : done * 100 / total;
        text += " " + std::to_string(percent) + "%";
    }
    return text;
}

} // namespace tavolix
