#pragma once
// Reading "--name VALUE" and "--name=VALUE" options of tavolix-cli commands.
#include <optional>
#include <string>
#include <vector>

namespace tavolix::cli {

// When args[i] is the option `name` (either form): its value, with i moved
// past a separate value. *missing is set when the option has no value.
inline std::optional<std::string> OptionValue(const std::vector<std::string>& args, size_t& i,
                                              const std::string& name, bool* missing) {
    const std::string& a = args[i];
    if (a == name) {
        if (i + 1 >= args.size()) {
            *missing = true;
            return std::nullopt;
        }
        return args[++i];
    }
    if (a.rfind(name + "=", 0) == 0) {
        return a.substr(name.size() + 1);
    }
    return std::nullopt;
}

} // namespace tavolix::cli
