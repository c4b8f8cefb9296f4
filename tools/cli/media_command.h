#pragma once
// The hand-over of `tavolix-cli export` and `tavolix-cli repair` to the
// companion program tavolix-cli-media beside the executable.
namespace tavolix::cli {

inline constexpr const char* kMediaProgram = "tavolix-cli-media";

// Replaces this process with the companion, given the command and its
// arguments (null-terminated). Returns only when that fails: 1, with the
// reason on stderr.
int RunMediaCommand(char** commandAndArgs);

} // namespace tavolix::cli
