#pragma once
// tavolix-cli catalogue: the viewer's catalogue rows of a folder or one file.
#include <ostream>
#include <string>
#include <vector>

namespace tavolix::cli {

// Runs the command with the arguments that follow "catalogue"; writes the
// rows to out and messages to err. Returns the exit status: 0 listed, 1 the
// source cannot be read, 2 usage error.
int RunCatalogueCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The help text of the command.
extern const char* const kCatalogueHelp;

} // namespace tavolix::cli
