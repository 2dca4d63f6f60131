// Writes the seed corpus of the Paradox fuzzer: the fixture tables, packed as fuzz inputs.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fuzz_open_table.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: paradox_fuzz_seeds OUTPUT_FOLDER [FIXTURES_FOLDER]\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    const std::filesystem::path fixtures = argc == 3 ? argv[2] : ERRLOG_FIXTURES_DIR;
    std::filesystem::create_directories(out);
    int n = 0;
    for (const auto& input : errlog::fuzz::fixtureInputs(fixtures)) {
        std::ofstream file(out / ("seed-" + std::to_string(++n)), std::ios::binary);
        file.write(reinterpret_cast<const char*>(input.data()),
                   static_cast<std::streamsize>(input.size()));
    }
    std::printf("%d seeds in %s\n", n, out.c_str());
    return 0;
}
