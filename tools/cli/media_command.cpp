/*
 * Finds the folder of the running executable through the /proc/self/exe link, and hands the export
 * and repair commands to the companion program in that folder by exec, passing the command and its
 * arguments on unchanged.
 */
#include "cli/media_command.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tavolix::cli {

std::string ProgramFolder() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
}

int RunMediaCommand(char** commandAndArgs) {
    const std::string folder = ProgramFolder();
    if (folder.empty()) {
        std::cerr << "tavolix-cli: cannot find its own folder\n";
        return 1;
    }
    // The companion is taken from the same folder as this program, not looked up on PATH.
    const std::string program = folder + "/" + kMediaProgram;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (char** a = commandAndArgs; *a != nullptr; ++a) {
        argv.push_back(*a);
    }
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    std::cerr << "tavolix-cli: cannot run " << program << ": " << std::strerror(errno) << "\n";
    return 1;
}

} // namespace tavolix::cli
