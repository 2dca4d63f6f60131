#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace errlog::bench {

// "10000,1000000" -> {10000, 1000000}.
std::vector<std::uint32_t> parseRows(const std::string& text);

// Resident memory of this process in MiB, from /proc/self/statm.
double residentMiB();

// A new folder under base named prefix plus a unique suffix; throws on failure.
std::filesystem::path makeScratchFolder(const std::filesystem::path& base,
                                        const std::string& prefix);

}  // namespace errlog::bench
