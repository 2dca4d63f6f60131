// Writes the seed corpus of the dBASE fuzzer: the fixture tables, packed as fuzz inputs.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fuzz_open_dbase.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dbase_fuzz_seeds OUTPUT_FOLDER\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    int n = 0;
    for (const auto& input : errlog::fuzz::dbaseFixtureInputs(ERRLOG_FIXTURES_DIR)) {
        std::ofstream file(out / ("seed-" + std::to_string(++n)), std::ios::binary);
        file.write(reinterpret_cast<const char*>(input.data()),
                   static_cast<std::streamsize>(input.size()));
    }
    std::printf("%d seeds in %s\n", n, out.c_str());
    return 0;
}
