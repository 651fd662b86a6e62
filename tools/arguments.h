#pragma once
// A subcommand's command line as people write it: options before, between or
// after the operands, "--name value" or "--name=value", "--" ending the options,
// "-" an operand (standard input or output), "-h" or "--help" for the help text.
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

struct OptionSpec {
    std::string_view name;  // without its dashes: "quality"
    bool takesValue = false;
};

struct Arguments {
    std::map<std::string, std::string, std::less<>> values;  // the last one given wins
    std::set<std::string, std::less<>> flags;
    std::vector<std::string> operands;
    bool help = false;

    bool Has(std::string_view name) const {
        return flags.count(name) > 0 || values.count(name) > 0;
    }
    // The option's value, or null when it was not given.
    const std::string* Value(std::string_view name) const {
        const auto found = values.find(name);
        return found == values.end() ? nullptr : &found->second;
    }
};

// False with `error` set for an unknown option, a value missing or one given to
// an option that takes none.
bool ParseArguments(const std::vector<std::string>& arguments, std::span<const OptionSpec> specs,
                    Arguments& parsed, std::string& error);

}  // namespace tool
