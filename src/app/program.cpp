#include "app/program.h"

#include "app/application.h"

namespace errlog::app {

int runProgram(int argc, char** argv) {
    // The window scales itself to the screen's pixels per inch at start and keeps its outer
    // size; Qt's own scaling would grow the window as well.
    if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING"))
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    Application application(argc, argv);
    try {
        application.initialize();
        application.createForm();
        return application.run();
    } catch (...) {
        return application.reportFatalFailure(std::current_exception());
    }
}

}  // namespace errlog::app
