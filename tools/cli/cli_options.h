#pragma once
// The one way the commands of tavolix-cli read their arguments: options as
// "--name VALUE" or "--name=VALUE", flags as "--name", "-h"/"--help" for the
// help text, "--" before operands that start with "-", and a usage error
// (exit status 2) for anything else, worded the same in every command.
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tavolix::cli {

// A value as a message quotes it: cut to a readable length, control
// characters shown as '?', so that junk typed or pasted is not echoed whole.
std::string Shown(const std::string& value);

class CommandLine {
public:
    // `command` names the command in messages ("export"); `help` is printed
    // for -h and --help.
    CommandLine(std::string command, std::string help);

    // An option with a value. `take` checks and keeps the value; it returns
    // the reason it is not valid (empty when it is), which becomes a usage
    // error.
    void Option(std::string name, std::function<std::string(const std::string& value)> take);
    // An option without a value.
    void Flag(std::string name, bool* set);

    // Reads `args` (what follows the command). nullopt: go on and run the
    // command with Operands(). Otherwise the exit status the command ends
    // with: 0 after the help was printed to `out`, 2 after a usage error was
    // written to `err`.
    std::optional<int> Parse(const std::vector<std::string>& args, std::ostream& out,
                             std::ostream& err);

    const std::vector<std::string>& Operands() const { return operands_; }

    // Writes a usage error found after parsing (a missing operand, options
    // that do not go together) and returns its exit status, 2.
    int Usage(std::ostream& err, const std::string& message) const;

private:
    struct Known {
        std::string name;
        std::function<std::string(const std::string&)> take; // empty: a flag
        bool* set = nullptr;
    };
    const Known* Find(const std::string& name) const;

    std::string command_;
    std::string help_;
    std::vector<Known> known_;
    std::vector<std::string> operands_;
};

} // namespace tavolix::cli
