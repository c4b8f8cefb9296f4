// tavolix-cli-media: the commands of tavolix-cli that decode and encode
// recordings (tavolix-cli hands them over); run as "tavolix-cli-media COMMAND ...".
#include "cli/cli_repair.h"
#ifdef TAVOLIX_CLI_EXPORT
#include "cli/cli_export.h"
#endif

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace tavolix;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "repair") {
        return cli::RunRepairCommand({args.begin() + 1, args.end()}, std::cout, std::cerr);
    }
#ifdef TAVOLIX_CLI_EXPORT
    if (!args.empty() && args[0] == "export") {
        return cli::RunExportCommand({args.begin() + 1, args.end()}, std::cout, std::cerr);
    }
#endif
    std::cerr << "tavolix-cli-media: the command must be repair"
#ifdef TAVOLIX_CLI_EXPORT
              << " or export"
#endif
              << " (see tavolix-cli --help)\n";
    return 2;
}
