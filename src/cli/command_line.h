#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace errlog::cli {

// Bad usage: the command prints the message and its usage line and exits with 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct OptionSpec {
    std::string name;  // with the leading "--"
    bool takesValue = false;
};

// The arguments after the command's name: positional ones and the options the command knows
// ("--name value" or "--name=value"). "--help" is always known. An option may be given more
// than once: value() is the last one, values() all of them in order.
class CommandLine {
public:
    // Throws UsageError on an unknown option or an option missing its value.
    CommandLine(const std::vector<std::string>& args, std::initializer_list<OptionSpec> options);

    const std::vector<std::string>& positional() const { return positional_; }
    bool has(const std::string& name) const { return values_.contains(name); }
    std::optional<std::string> value(const std::string& name) const;
    std::vector<std::string> values(const std::string& name) const;
    bool help() const { return has("--help"); }

private:
    std::vector<std::string> positional_;
    std::map<std::string, std::vector<std::string>> values_;
};

// A whole decimal number from 0 to max; UsageError naming the option otherwise.
std::uint64_t parseNumber(std::string_view text, std::uint64_t max, std::string_view option);

}  // namespace errlog::cli
