#include "app/application.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <stdexcept>

#include "gui_test_support.h"
#include "log/log_error.h"
#include "log/log_table.h"

namespace errlog::app {
namespace {

using ui::test::ModalAnswers;

// Records every message box with its icon and buttons, and answers OK.
struct MessageBoxes : ModalAnswers {
    MessageBoxes()
        : ModalAnswers([this](QDialog& dialog) {
              const auto* box = qobject_cast<QMessageBox*>(&dialog);
              allCritical &= box && box->icon() == QMessageBox::Critical &&
                             box->standardButtons() == QMessageBox::Ok;
              return int(QMessageBox::Ok);
          }) {}
    bool allCritical = true;
};

class ApplicationTest : public ::testing::Test {
protected:
    ApplicationTest() {
        std::filesystem::remove_all(ui::test::driveC());
        std::filesystem::create_directories(ui::test::driveC());
    }
    // Runs the loop until the window is closed, as a user would close it.
    int runAndClose(Application& app) {
        QTimer::singleShot(0, &app, [&app] { app.mainForm()->close(); });
        return app.run();
    }

    int argc = 1;
    char name[16] = "app_tests";
    char* argv[2] = {name, nullptr};
};

// Throws from its event handler, as a failing handler of the program would.
class FailingObject : public QObject {
public:
    explicit FailingObject(std::exception_ptr failure) : failure_(std::move(failure)) {}
    bool event(QEvent*) override { std::rethrow_exception(failure_); }

private:
    std::exception_ptr failure_;
};

TEST_F(ApplicationTest, TitleAndIconComeFromTheExecutable) {
    Application app(argc, argv);
    EXPECT_EQ(app.title(), "app_tests");
    EXPECT_EQ(QApplication::applicationDisplayName(), "app_tests");
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_EQ(QApplication::windowIcon().pixmap(QSize(32, 32)).size(), QSize(32, 32));
}

TEST_F(ApplicationTest, MissingDefaultLogShowsOneMessageAndTheWindowStillOpens) {
    MessageBoxes boxes;
    Application app(argc, argv);
    app.initialize();
    app.createForm();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, "app_tests");
    EXPECT_TRUE(boxes.shown[0].text.contains("BrindleError")) << boxes.shown[0].text.toStdString();
    EXPECT_TRUE(boxes.allCritical);
    ASSERT_NE(app.mainForm(), nullptr);
    EXPECT_FALSE(app.mainForm()->tbError->table().active());
    EXPECT_EQ(app.mainForm()->DBEdit1->text(), "");
    EXPECT_EQ(runAndClose(app), 0);
    EXPECT_EQ(boxes.shown.size(), 1u);
}

TEST_F(ApplicationTest, SampleLogOpensWithoutAMessageOnItsFirstRow) {
    {
        engine::Session engine;
        ui::test::createLog(engine, "c:\\BrindleError", 3);
    }
    MessageBoxes boxes;
    Application app(argc, argv);
    app.initialize();
    app.createForm();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(app.mainForm()->tbError->table().recNo(), 1u);
    EXPECT_NE(app.mainForm()->DBEdit1->text(), "");
    EXPECT_EQ(runAndClose(app), 0);
}

TEST_F(ApplicationTest, LogWithoutSenderPropIsReportedAsTheUserSeesIt) {
    {
        engine::Session engine;
        ui::test::createLog(engine, "c:\\BrindleError", 2, "SenderProp");
    }
    MessageBoxes boxes;
    Application app(argc, argv);
    app.initialize();
    app.createForm();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "DBMemo1: Field 'SenderProp' not found.");
    EXPECT_TRUE(app.mainForm()->tbError->table().active());
    EXPECT_EQ(app.mainForm()->wwDBGrid1->model()->rowCount(), 2);
}

TEST_F(ApplicationTest, ClosingTheWindowWhileARowIsEditedWritesNothing) {
    {
        engine::Session engine;
        ui::test::createLog(engine, "c:\\BrindleError", 3);
    }
    const auto rowsOnDisk = [] {
        engine::Session engine;
        auto table = engine.openTable("c:\\BrindleError", "PARADOX", engine::OpenMode::ReadOnly);
        return std::vector{table->row(0), table->row(1), table->row(2)};
    };
    const auto before = rowsOnDisk();
    {
        MessageBoxes boxes;
        Application app(argc, argv);
        app.initialize();
        app.createForm();
        app.mainForm()->show();
        app.mainForm()->DBEdit1->setFocus();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("X"));
        QApplication::sendEvent(app.mainForm()->DBEdit1, &key);
        ASSERT_EQ(app.mainForm()->tbError->table().state(), log::DataSetState::Edit);
        EXPECT_EQ(runAndClose(app), 0);
        EXPECT_TRUE(boxes.shown.empty());
    }
    EXPECT_EQ(rowsOnDisk(), before);
}

TEST_F(ApplicationTest, HandlerFailuresAreShownAndAbortIsDropped) {
    MessageBoxes boxes;
    Application app(argc, argv);
    FailingObject failing(std::make_exception_ptr(std::runtime_error("Disk is full")));
    QEvent event(QEvent::User);
    EXPECT_FALSE(QCoreApplication::sendEvent(&failing, &event));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, "app_tests");
    EXPECT_EQ(boxes.shown[0].text, "Disk is full.");
    EXPECT_TRUE(boxes.allCritical);

    FailingObject aborting(std::make_exception_ptr(log::Abort()));
    QCoreApplication::sendEvent(&aborting, &event);
    EXPECT_EQ(boxes.shown.size(), 1u);
}

TEST_F(ApplicationTest, GenericFailureReportEndsWithExitCodeOne) {
    MessageBoxes boxes;
    Application app(argc, argv);
    EXPECT_EQ(app.reportFatalFailure(std::make_exception_ptr(std::runtime_error("No window"))), 1);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, "Application Error");
    EXPECT_EQ(boxes.shown[0].text,
              "Exception std::runtime_error in module app_tests at 00000000.\nNo window.");
    EXPECT_TRUE(boxes.allCritical);
}

}  // namespace
}  // namespace errlog::app
