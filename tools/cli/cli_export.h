#pragma once
// tavolix-cli export: a stretch of a drive as one MP4 clip.
#include <ostream>
#include <string>
#include <vector>

namespace tavolix::cli {

// Runs the command with the arguments that follow "export"; messages go to
// err. Returns the exit status: 0 written, 1 the clip could not be made, 2
// usage error.
int RunExportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

extern const char* const kExportHelp;

} // namespace tavolix::cli
