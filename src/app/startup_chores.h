#pragma once
// The file work of a start, for a thread that may wait on the disk: the
// scratch folder made and emptied, an old debug file removed, the settings
// read (defaults written on a first start) and the values the window shows
// stored back as it shows them.
#include "settings/app_config.h"

#include <string>

namespace tavolix {

struct StartupResult {
    StartupSettings settings;
    // Why the settings could not be had (the program cannot run); empty when they were.
    std::string error;
};

// exePath: the program folder with a trailing "/".
StartupResult RunStartupChores(const std::string& exePath, char decimalSeparator);

} // namespace tavolix
