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

// Writes the files of a Paradox table (.DB, .MB, .PX, .VAL) out and drops them from the page
// cache, as for a table not read lately: the first touch of each region is a read from disk.
void dropFromPageCache(const std::string& table);

// Runs a program with standard input and output the files given; returns the seconds it
// took, or throws when it fails.
double run(const std::vector<std::string>& argv, const std::string& in, const std::string& out);

double median(std::vector<double> values);

}  // namespace errlog::bench
