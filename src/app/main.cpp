#include "app/program.h"

int main(int argc, char* argv[]) {
    return errlog::app::runProgram(argc, argv);
}
