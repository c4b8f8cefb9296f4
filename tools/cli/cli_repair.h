#pragma once
// tavolix-cli repair: rebuilds the index of recordings a power cut left without one.
#include <ostream>
#include <string>
#include <vector>

namespace tavolix::cli {

// Runs the command with the arguments that follow "repair"; writes the path
// of each repaired file to out and progress and messages to err. Returns the
// exit status: 0 all repaired, 1 some failed, 2 usage error.
int RunRepairCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

extern const char* const kRepairHelp;

} // namespace tavolix::cli
