#pragma once

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTimer>
#include <filesystem>

#include "app/application.h"
#include "gui_test_support.h"

namespace errlog::app::test {

// Records every modal dialog with its class, caption and text; message boxes are answered
// OK and checked for the error icon and the OK button alone.
struct MessageBoxes : ui::test::ModalAnswers {
    MessageBoxes()
        : ModalAnswers([this](QDialog& dialog) {
              const auto* box = qobject_cast<QMessageBox*>(&dialog);
              allCritical &= box && box->icon() == QMessageBox::Critical &&
                             box->standardButtons() == QMessageBox::Ok;
              return box ? int(QMessageBox::Ok) : int(QDialog::Rejected);
          }) {}
    bool allCritical = true;
};

// Each test starts with an empty drive C:, so that the default log is missing unless the
// test writes one.
class ApplicationTest : public ::testing::Test {
protected:
    ApplicationTest() {
        std::filesystem::remove_all(ui::test::driveC());
        std::filesystem::create_directories(ui::test::driveC());
    }
    // Runs the loop until the window is closed, as a user would close it.
    static int runAndClose(Application& app) {
        QTimer::singleShot(0, &app, [&app] { app.mainForm()->close(); });
        return app.run();
    }

    int argc = 1;
    char name[16] = "app_tests";
    char* argv[2] = {name, nullptr};
};

}  // namespace errlog::app::test
