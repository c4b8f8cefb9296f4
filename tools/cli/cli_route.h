#pragma once
// tavolix-cli route: the route of a stretch of a drive as GPX, KML or CSV.
#include <ostream>
#include <string>
#include <vector>

namespace tavolix::cli {

// Runs the command with the arguments that follow "route"; writes the route
// to out (or to --out) and messages to err. Returns the exit status: 0
// written, 1 a recording could not be read or the file not written, 2 usage
// error.
int RunRouteCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

extern const char* const kRouteHelp;

} // namespace tavolix::cli
