#include "engine/table_path.h"

namespace errlog::engine {

std::filesystem::path resolveTablePath(std::string_view name) { return std::filesystem::path(name); }
std::filesystem::path matchFileCase(const std::filesystem::path& path) { return path; }

}  // namespace errlog::engine
