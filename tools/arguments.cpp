/*
 * Sorts a subcommand's arguments into flags, values and operands in one pass from left to right,
 * checking each option against the table its caller hands in. The first argument that does not fit
 * stops the pass with a message in `error`, and `parsed` then keeps what was gathered before it. A
 * request for help does not stop the pass, so an unknown option after it still fails.
 */
#include "tools/arguments.h"

namespace tool {
namespace {

const OptionSpec* FindSpec(std::span<const OptionSpec> specs, std::string_view name) {
    for (const OptionSpec& spec : specs)
        if (spec.name == name) return &spec;
    return nullptr;
}

}  // namespace

bool ParseArguments(const std::vector<std::string>& arguments, std::span<const OptionSpec> specs,
                    Arguments& parsed, std::string& error) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
            parsed.operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "-h" || argument == "--help") {
            parsed.help = true;
            continue;
        }
        const std::size_t equals = argument.find('=');
        // A lone "-" was taken as an operand above, so there are at least two characters here and
        // substr(2) cannot throw. "--fit=8x6" has `equals` at 5 and gives "fit".
        const std::string name =
            argument.substr(2, equals == std::string::npos ? equals : equals - 2);
        const OptionSpec* spec = argument.rfind("--", 0) == 0 ? FindSpec(specs, name) : nullptr;
        if (spec == nullptr) {
            error = "unknown option '" + argument.substr(0, equals) + "'";
            return false;
        }
        if (!spec->takesValue) {
            if (equals != std::string::npos) {
                error = "--" + name + " takes no value";
                return false;
            }
            parsed.flags.insert(name);
        } else if (equals != std::string::npos) {
            parsed.values[name] = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // The next argument is the value whatever it looks like: "--out --force" sets out to
            // "--force".
            parsed.values[name] = arguments[++i];
        } else {
            error = "--" + name + " needs a value";
            return false;
        }
    }
    return true;
}

}  // namespace tool
