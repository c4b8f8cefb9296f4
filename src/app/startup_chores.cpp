#include "app/startup_chores.h"

#include "platform/file_ops.h"

#include <filesystem>
#include <stdexcept>

namespace tavolix {

namespace {
bool KnownLanguage(const std::string& lang) {
    return lang == "ENG" || lang == "JAP" || lang == "KOR";
}
} // namespace

StartupResult RunStartupChores(const std::string& exePath, char decimalSeparator) {
    StartupResult result;
    std::error_code ec;
    // A folder that cannot be made shows up later, when something is written there.
    std::filesystem::create_directories(exePath + "temp", ec);
    prDeleteFiles(exePath + "temp/", "*.*");
    prDeleteFiles(exePath, "DebugFile.txt");
    try {
        TIniFile ini(ConfigFilePath(exePath));
        result.settings = LoadStartupSettings(ini, decimalSeparator);
        // What the window shows is what the file holds: a volume out of the
        // slider's range is stored as the slider shows it, and the language
        // as its menu checks it.
        result.settings.volume = ClampVolume(result.settings.volume);
        ini.WriteInteger(conf::kUserSection, conf::kVolumeKey, result.settings.volume);
        if (KnownLanguage(result.settings.lang)) {
            ini.WriteString(conf::kLangSection, conf::kLangKey, result.settings.lang);
        }
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    return result;
}

} // namespace tavolix
