/*
 * Implements the argument reader shared by the commands, and the quoting of values in messages.
 * Shown walks a value one character at a time with CharacterBytes, printing control bytes and
 * malformed UTF-8 as '?', cutting near 60 bytes and noting the full length. CommandLine keeps the
 * registered options and flags in known_. Parse walks the arguments once, matching each "--name"
 * against known_ by linear search and collecting the rest as operands, so Option and Flag must be
 * called before Parse.
 */
#include "cli/cli_options.h"

namespace tavolix::cli {

namespace {

// The limit is checked before each character is added, so the result can run up to three bytes
// past it when a multi-byte character starts at byte 59.
constexpr std::size_t kShownBytes = 60;

// The bytes of a valid UTF-8 character starting at s[i], or 0.
std::size_t CharacterBytes(const std::string& s, std::size_t i) {
    // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx 2, 1110xxxx 3 and 11110xxx 4, and
    // any other lead gives 0. A sequence cut off by the end of the string, or with a following
    // byte that is not 10xxxxxx, also gives 0.
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80             ? 1
                          : (c & 0xE0) == 0xC0 ? 2
                          : (c & 0xF0) == 0xE0 ? 3
                          : (c & 0xF8) == 0xF0 ? 4
                                               : 0;
    if (n == 0 || i + n > s.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return n;
}

} // namespace

std::string Shown(const std::string& value) {
    std::string out;
    std::size_t i = 0;
    while (i < value.size() && out.size() < kShownBytes) {
        const std::size_t n = CharacterBytes(value, i);
        // Bytes below 0x20 and DEL become '?', and so does each byte of a malformed sequence, one
        // at a time: "a\tb" is shown as "a?b".
        if (n == 0 ||
            (n == 1 && (static_cast<unsigned char>(value[i]) < 0x20 || value[i] == 0x7F))) {
            out += '?';
            ++i;
        } else {
            out.append(value, i, n);
            i += n;
        }
    }
    // Added only when the loop stopped at the cut: a 100-byte value ends with "... (100 bytes)".
    if (i < value.size()) {
        out += "... (" + std::to_string(value.size()) + " bytes)";
    }
    return out;
}

CommandLine::CommandLine(std::string command, std::string help)
    : command_(std::move(command)), help_(std::move(help)) {}

void CommandLine::Option(std::string name,
                         std::function<std::string(const std::string& value)> take) {
    known_.push_back({std::move(name), std::move(take), nullptr});
}

void CommandLine::Flag(std::string name, bool* set) {
    known_.push_back({std::move(name), {}, set});
}

const CommandLine::Known* CommandLine::Find(const std::string& name) const {
    for (const auto& k : known_) {
        if (k.name == name) {
            return &k;
        }
    }
    return nullptr;
}

int CommandLine::Usage(std::ostream& err, const std::string& message) const {
    err << "tavolix-cli: " << message << "\n"
        << "Try 'tavolix-cli " << command_ << " --help' for more information.\n";
    return 2;
}

std::optional<int> CommandLine::Parse(const std::vector<std::string>& args, std::ostream& out,
                                      std::ostream& err) {
    operands_.clear();
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Empty arguments, "-", anything not starting with '-' and everything after "--" are
        // operands, kept in the order given. Options and operands may be mixed.
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            operands_.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a == "-h" || a == "--help") {
            out << help_;
            return 0;
        }
        const std::size_t equals = a.find('=');
        const std::string name = a.substr(0, equals);
        // Only double-dash names are looked up, so single-dash forms other than -h, such as "-o",
        // are unknown options. For "--out=x.gpx" the name looked up is "--out".
        const Known* option = name.rfind("--", 0) == 0 ? Find(name) : nullptr;
        if (!option) {
            return Usage(err, "unknown option '" + Shown(name) + "'");
        }
        if (!option->take) {
            if (equals != std::string::npos) {
                return Usage(err, name + " takes no value");
            }
            *option->set = true;
            continue;
        }
        std::string value;
        // A value after '=' may be empty ("--out=") and is passed on as it is. A separate value is
        // taken even when it starts with '-'. "--out" as the last argument is an error.
        if (equals != std::string::npos) {
            value = a.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return Usage(err, name + " needs a value");
        }
        // An option given twice calls take twice; with the assigning callbacks of export and
        // route, the later value wins.
        if (const std::string problem = option->take(value); !problem.empty()) {
            return Usage(err, problem);
        }
    }
    return std::nullopt;
}

} // namespace tavolix::cli
