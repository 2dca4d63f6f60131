#include "app/application.h"

int main(int argc, char* argv[]) {
    errlog::app::Application application(argc, argv);
    try {
        application.initialize();
        application.createForm();
        return application.run();
    } catch (...) {
        return application.reportFatalFailure(std::current_exception());
    }
}
