#include "cli/command_line.h"

#include <algorithm>
#include <charconv>

namespace errlog::cli {

CommandLine::CommandLine(const std::vector<std::string>& args,
                         std::initializer_list<OptionSpec> options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto& arg = args[i];
        if (arg.size() < 2 || arg[0] != '-' || arg == "--") {
            positional_.push_back(arg);
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            values_["--help"];
            continue;
        }
        const auto equals = arg.find('=');
        const auto name = arg.substr(0, equals);
        const auto known = std::find_if(options.begin(), options.end(),
                                        [&](const OptionSpec& o) { return o.name == name; });
        if (known == options.end()) throw UsageError("unknown option '" + name + "'");
        if (!known->takesValue) {
            if (equals != std::string::npos)
                throw UsageError("option '" + name + "' takes no value");
            values_[name];
        } else if (equals != std::string::npos) {
            values_[name].push_back(arg.substr(equals + 1));
        } else if (i + 1 < args.size()) {
            values_[name].push_back(args[++i]);
        } else {
            throw UsageError("option '" + name + "' needs a value");
        }
    }
}

std::optional<std::string> CommandLine::value(const std::string& name) const {
    const auto it = values_.find(name);
    if (it == values_.end() || it->second.empty()) return std::nullopt;
    return it->second.back();
}

std::vector<std::string> CommandLine::values(const std::string& name) const {
    const auto it = values_.find(name);
    return it == values_.end() ? std::vector<std::string>() : it->second;
}

std::uint64_t parseNumber(std::string_view text, std::uint64_t max, std::string_view option) {
    std::uint64_t n = 0;
    const auto* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, n);
    if (text.empty() || result.ec != std::errc() || result.ptr != end || n > max)
        throw UsageError("bad number '" + std::string(text) + "' for " + std::string(option) +
                         " (0 to " + std::to_string(max) + ")");
    return n;
}

}  // namespace errlog::cli
