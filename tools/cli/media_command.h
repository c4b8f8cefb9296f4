#pragma once
// The hand-over of `tavolix-cli export` and `tavolix-cli repair` to the
// companion program tavolix-cli-media beside the executable.
#include <string>

namespace tavolix::cli {

inline constexpr const char* kMediaProgram = "tavolix-cli-media";

// The folder of the running program (the program folder, for both
// programs); empty when the system does not tell.
std::string ProgramFolder();

// Replaces this process with the companion, given the command and its
// arguments (null-terminated). Returns only when that fails: 1, with the
// reason on stderr.
int RunMediaCommand(char** commandAndArgs);

} // namespace tavolix::cli
