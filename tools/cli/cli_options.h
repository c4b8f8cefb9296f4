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

// When args[i] is --from or --to (either form): its FILE@SECONDS value read
// into `from` or `to`, with i moved past a separate value; true then. *error
// says why when the value is missing or not FILE@SECONDS.
template <typename ParseMark, typename Mark>
bool TakeStretchMark(const std::vector<std::string>& args, size_t& i, std::optional<Mark>& from,
                     std::optional<Mark>& to, const ParseMark& parse, std::string* error) {
    for (auto [name, mark] : {std::pair{"--from", &from}, std::pair{"--to", &to}}) {
        bool missing = false;
        const std::optional<std::string> v = OptionValue(args, i, name, &missing);
        if (missing) {
            *error = std::string(name) + " needs a value";
            return true;
        }
        if (v) {
            *mark = parse(*v);
            if (!*mark) {
                *error = std::string(name) + " needs FILE@SECONDS, not '" + *v + "'";
            }
            return true;
        }
    }
    return false;
}

} // namespace tavolix::cli
