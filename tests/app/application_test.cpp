/*
 * Tests the application as a user meets it, on the offscreen platform. It covers start-up with and
 * without the default log on drive C, the title and icon, arguments that change nothing, and how
 * failures thrown from event handlers are reported. It also checks that closing the window,
 * SIGTERM and SIGHUP end a session without writing a pending edit, and that a locale change
 * reloads the table's formats. Helpers write the default log through an engine Session before the
 * Application exists and read it back after it is gone. startWindow brings the window up in the
 * order initialize, createForm, show, and a MessageBoxes made first records every modal box the
 * test then counts.
 */
#include "app/application.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <functional>
#include <stdexcept>

#include "application_testing.h"
#include "cli/sample_log.h"
#include "log/log_error.h"
#include "log/log_table.h"

namespace errlog::app::test {
namespace {

// Throws from its event handler, as a failing handler of the program would.
class FailingObject : public QObject {
public:
    explicit FailingObject(std::exception_ptr failure) : failure_(std::move(failure)) {}
    // Never returns: every event sent to this object rethrows the same stored exception, so each
    // sendEvent drives the application's handler-failure path.
    bool event(QEvent*) override { std::rethrow_exception(failure_); }

private:
    std::exception_ptr failure_;
};

// The default log with `rows` sample rows; change adjusts the structure first and
// rowChange each row.
void writeDefaultLog(int rows, const std::function<void(engine::TableStructure&)>& change = {},
                     const std::function<void(engine::Row&)>& rowChange = {}) {
    // The session is local to this helper, so the log is written before the Application under test
    // opens it.
    engine::Session engine;
    auto structure = cli::sampleLogStructure(false);
    if (change) change(structure);
    // The table gets the form's default name and the PARADOX driver, with the structure as change
    // left it.
    engine.createTable(ui::TForm1::kDefaultTableName, "PARADOX", structure);
    cli::SampleLogRows sample(7, false);
    std::vector<engine::Row> values;
    for (int i = 0; i < rows; ++i) {
        values.push_back(sample.next());
        // rowChange sees each row after it is drawn from the sample and before the single append
        // below, so its changes are what gets written.
        if (rowChange) rowChange(values.back());
    }
    // The table is opened again read-write, and all rows go in with one appendRows call.
    engine.openTable(ui::TForm1::kDefaultTableName, "PARADOX", engine::OpenMode::ReadWrite)
        ->appendRows(values);
}

// Reads every row in order through a read-only session of its own; tests compare this before and
// after a session to prove that nothing was written.
std::vector<engine::Row> defaultLogRows() {
    engine::Session engine;
    auto table =
        engine.openTable(ui::TForm1::kDefaultTableName, "PARADOX", engine::OpenMode::ReadOnly);
    std::vector<engine::Row> rows;
    for (std::uint32_t i = 0; i < table->rowCount(); ++i) rows.push_back(table->row(i));
    return rows;
}

// The window shown and active, as the user first sees it.
ui::TForm1& startWindow(Application& app) {
    // The order matters: createForm needs initialize first. Making the window active and
    // processing events means focus and pending events are settled before keys or clicks are
    // simulated.
    app.initialize();
    app.createForm();
    ui::TForm1& form = *app.mainForm();
    form.show();
    QApplication::setActiveWindow(&form);
    QApplication::processEvents();
    return form;
}

TEST_F(ApplicationTest, TitleAndIconComeFromTheExecutable) {
    Application app(argc, argv);
    // The title is the executable's name, and the icon renders at 32 by 32.
    EXPECT_EQ(app.title(), "app_tests");
    EXPECT_EQ(QApplication::applicationDisplayName(), "app_tests");
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_EQ(QApplication::windowIcon().pixmap(QSize(32, 32)).size(), QSize(32, 32));
}

TEST_F(ApplicationTest, ArgumentsChangeNothing) {
    QString plainStyle;
    {
        // The first Application exists only in this scope, to learn the style chosen without
        // arguments; it is gone before the second one is built.
        Application app(argc, argv);
        plainStyle = QApplication::style()->name();
    }
    char reverse[] = "-reverse", style[] = "-style", windows[] = "windows",
         title[] = "-qwindowtitle", other[] = "Other", platform[] = "-platform",
         minimal[] = "minimal", file[] = "c:\\Other.db";
    char* arguments[] = {name,  reverse,  style,   windows, title,
                         other, platform, minimal, file,    nullptr};
    MessageBoxes boxes;
    // 9 counts the arguments before the terminating null. The Qt options, the window title and the
    // file path are all dropped: the platform stays offscreen, the layout stays left to right, and
    // the table keeps its default name.
    Application app(9, arguments);
    EXPECT_EQ(QGuiApplication::platformName(), "offscreen");
    EXPECT_EQ(QApplication::layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(QApplication::style()->name(), plainStyle);
    EXPECT_EQ(QCoreApplication::arguments(), QStringList{"app_tests"});
    ui::TForm1& form = startWindow(app);
    EXPECT_TRUE(form.isLeftToRight());
    EXPECT_EQ(form.windowTitle(), "Pregled napak");
    EXPECT_EQ(form.tbError->table().tableName(), "c:\\BrindleError");
    EXPECT_EQ(boxes.shown.size(), 1u);  // the default log is missing, as without arguments
}

TEST_F(ApplicationTest, MissingDefaultLogShowsOneMessageAndTheWindowStillOpens) {
    MessageBoxes boxes;
    Application app(argc, argv);
    // Without a log, createForm reports one critical box that names the file and is titled with
    // the program's title. The form still exists with an inactive table and an empty edit, and
    // running until close returns 0 with no further box.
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
    // Three sample rows make the default log present, so no box appears and the table sits on
    // record 1.
    writeDefaultLog(3);
    MessageBoxes boxes;
    Application app(argc, argv);
    app.initialize();
    app.createForm();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(app.mainForm()->tbError->table().recNo(), 1u);
    EXPECT_NE(app.mainForm()->DBEdit1->text(), "");
    EXPECT_EQ(runAndClose(app), 0);
}

TEST_F(ApplicationTest, TheWindowIsReferencedAsForm1WhileItExists) {
    ui::TForm1* duringCreate = nullptr;
    {
        // The answer callback runs while FormCreate's failure box is up, so it records Form1 as it
        // stands mid-construction. Form1 is null before initialize, equals the main form
        // afterwards, and is null again once the Application leaves the scope.
        ui::test::ModalAnswers boxes([&](QDialog&) {
            duringCreate = ui::Form1;  // FormCreate's failure: the window is still being built
            return int(QMessageBox::Ok);
        });
        Application app(argc, argv);
        EXPECT_EQ(ui::Form1, nullptr);
        app.initialize();
        app.createForm();
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(duringCreate, app.mainForm());
        EXPECT_EQ(ui::Form1, app.mainForm());
    }
    EXPECT_EQ(ui::Form1, nullptr);
}

TEST_F(ApplicationTest, LogWithoutSenderPropIsReportedAsTheUserSeesIt) {
    {
        engine::Session engine;
        // The log is created with SenderProp named here, and the reported text is the one the memo
        // control gives; the table still opens and the grid shows both rows.
        ui::test::createLog(engine, ui::TForm1::kDefaultTableName, 2, "SenderProp");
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

// Closing the window, and the end of the user's session as this system signals it, end the
// program the same way: exit code 0, the window and the table gone, the edit dropped.
TEST_F(ApplicationTest, EndingWhileARowIsEditedWritesNothing) {
    // Each ending rebuilds drive C and the log first, so one run's state cannot reach the next.
    const std::pair<const char*, std::function<void(Application&)>> endings[] = {
        {"window closed", [](Application& app) { app.mainForm()->close(); }},
        {"SIGTERM", [](Application&) { std::raise(SIGTERM); }},
        {"SIGHUP", [](Application&) { std::raise(SIGHUP); }},
    };
    for (const auto& [how, end] : endings) {
        SCOPED_TRACE(how);
        std::filesystem::remove_all(ui::test::driveC());
        std::filesystem::create_directories(ui::test::driveC());
        writeDefaultLog(3);
        const auto before = defaultLogRows();
        {
            MessageBoxes boxes;
            Application app(argc, argv);
            ui::TForm1& form = startWindow(app);
            form.DBEdit1->setFocus();
            // A key typed in the edit puts the table into Edit, so the test proves that a pending
            // change is dropped rather than posted.
            QTest::keyClick(form.DBEdit1, Qt::Key_X);
            ASSERT_EQ(form.tbError->table().state(), log::DataSetState::Edit);
            // Queued with a zero delay, so the ending runs inside the loop that app.run starts.
            QTimer::singleShot(0, &app, [&app, &end] { end(app); });
            // Should the ending not reach the loop, the test fails instead of waiting.
            QTimer::singleShot(20000, &app, [&app] { app.exit(2); });
            EXPECT_EQ(app.run(), 0);
            EXPECT_TRUE(boxes.shown.empty());
        }
        // Compared only after the Application has been destroyed, so any write made during
        // teardown would show here.
        EXPECT_EQ(defaultLogRows(), before);
    }
    // The signals' actions are given back with the application.
    for (int signal : {SIGTERM, SIGHUP}) {
        struct sigaction now {};
        ::sigaction(signal, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << signal;
    }
}

// The box that reports the start-up's failure has a loop of its own; the session's end is
// heard there, and the window is then not shown at all.
TEST_F(ApplicationTest, ASessionEndWhileTheStartUpsMessageIsUpEndsWithZero) {
    ui::test::ModalAnswers boxes([](QDialog&) {
        // Raising SIGTERM and then processing events stands in for the box's own loop, so the
        // session's end arrives while the start-up box is up; the window is then never shown and
        // run returns 0.
        std::raise(SIGTERM);
        QCoreApplication::processEvents();  // the box's own loop
        return int(QMessageBox::Ok);
    });
    Application app(argc, argv);
    app.initialize();
    app.createForm();
    ASSERT_EQ(boxes.shown.size(), 1u);
    // Only a guard: if the ending never reaches the loop, exit code 2 fails the test instead of
    // letting it hang.
    QTimer::singleShot(20000, &app, [&app] { app.exit(2); });
    EXPECT_EQ(app.run(), 0);
    EXPECT_FALSE(app.mainForm()->isVisible());
}

TEST_F(ApplicationTest, HandlerFailuresAreShownAndAbortIsDropped) {
    MessageBoxes boxes;
    Application app(argc, argv);
    // A runtime_error is shown once, critical and titled with the program's title, with a full
    // stop added; sendEvent returns false for the failed delivery.
    FailingObject failing(std::make_exception_ptr(std::runtime_error("Disk is full")));
    QEvent event(QEvent::User);
    EXPECT_FALSE(QCoreApplication::sendEvent(&failing, &event));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, "app_tests");
    EXPECT_EQ(boxes.shown[0].text, "Disk is full.");
    EXPECT_TRUE(boxes.allCritical);

    // An Abort goes through the same path but shows nothing, so the count stays at one.
    FailingObject aborting(std::make_exception_ptr(log::Abort()));
    QCoreApplication::sendEvent(&aborting, &event);
    EXPECT_EQ(boxes.shown.size(), 1u);
}

// A button held down when a failure is shown is lifted, so that its release clicks nothing.
TEST_F(ApplicationTest, AButtonPressInProgressIsCancelledBeforeAFailureIsShown) {
    MessageBoxes boxes;
    Application app(argc, argv);
    ui::TForm1& form = startWindow(app);
    // The box about the missing default log is the first one, so the failure's box must be the
    // second.
    ASSERT_EQ(boxes.shown.size(), 1u);  // the missing default log
    QTest::mousePress(form.bOpen, Qt::LeftButton);
    ASSERT_TRUE(form.bOpen->isDown());
    FailingObject failing(std::make_exception_ptr(std::runtime_error("Disk is full")));
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&failing, &event);
    EXPECT_FALSE(form.bOpen->isDown());
    // The release comes after the failure lifted the button, so no click fires and no open dialog
    // adds a box.
    QTest::mouseRelease(form.bOpen, Qt::LeftButton);
    ASSERT_EQ(boxes.shown.size(), 2u);  // no open dialog
    EXPECT_EQ(boxes.shown[1].text, "Disk is full.");
}

// Qt gives a clicked button the focus within the press's own delivery, and then hands it
// the press. When the edit that loses the focus cannot hand its text over, the failure is
// shown, the focus goes back to the edit, and the button must not click on the release.
TEST_F(ApplicationTest, AClickWhoseFocusMoveFailsShowsTheFailureAndClicksNothing) {
    writeDefaultLog(
        3,
        [](engine::TableStructure& s) {
            // Operation becomes a Short with no size and no picture, so its range is the one the
            // expected message below states.
            auto& operation = s.fields[static_cast<std::size_t>(s.fieldIndex("Operation"))];
            operation.kind = engine::FieldKind::Short;
            operation.size = 0;
            operation.check.picture.clear();
        },
        [](engine::Row& row) { row[7] = std::int64_t{5}; });
    const auto before = defaultLogRows();
    MessageBoxes boxes;
    Application app(argc, argv);
    ui::TForm1& form = startWindow(app);
    ASSERT_TRUE(boxes.shown.empty());
    form.DBEdit7->setFocus(Qt::TabFocusReason);
    // 99999 is outside -32768 to 32767, but it stays in the edit as text while the table is in
    // Edit.
    QTest::keyClicks(form.DBEdit7, QStringLiteral("99999"));
    ASSERT_EQ(form.tbError->table().state(), log::DataSetState::Edit);

    // The click moves the focus, and leaving the edit fails to post its text. Expected: one
    // QMessageBox, the button not down, the focus and text back in the edit, still Edit, the table
    // name unchanged (no open ran), and no rows written.
    QTest::mouseClick(form.bOpen, Qt::LeftButton);
    ASSERT_EQ(boxes.shown.size(), 1u) << boxes.shown.back().className.toStdString();
    EXPECT_EQ(boxes.shown[0].className, "QMessageBox");
    EXPECT_EQ(boxes.shown[0].text,
              "99999 is not a valid value for field 'Operation'. The allowed range is -32768 to "
              "32767.");
    EXPECT_FALSE(form.bOpen->isDown());
    EXPECT_EQ(QApplication::focusWidget(), form.DBEdit7);
    EXPECT_EQ(form.DBEdit7->text(), "99999");
    EXPECT_EQ(form.tbError->table().state(), log::DataSetState::Edit);
    EXPECT_EQ(form.tbError->table().tableName(), "c:\\BrindleError");
    EXPECT_EQ(defaultLogRows(), before);
}

TEST_F(ApplicationTest, RegionalFormatsAreReadAgainWhenTheLocaleChanges) {
    writeDefaultLog(1);
    MessageBoxes boxes;
    Application app(argc, argv);
    ui::TForm1& form = startWindow(app);
    const log::LogTable& table = form.tbError->table();
    const QLocale system;
    // The other locale is picked so that its decimal point differs: US English when the system
    // uses a comma, German otherwise. Both separator and short date format are asserted to differ
    // so that each can be detected.
    const QLocale other = system.decimalPoint() == QLatin1String(",")
                              ? QLocale(QLocale::English, QLocale::UnitedStates)
                              : QLocale(QLocale::German, QLocale::Germany);
    ASSERT_NE(other.decimalPoint(), system.decimalPoint());
    ASSERT_NE(other.dateFormat(QLocale::ShortFormat), system.dateFormat(QLocale::ShortFormat));
    // Resets the default locale on any exit from the test, including a failed ASSERT.
    struct Restore {
        QLocale locale;
        ~Restore() { QLocale::setDefault(locale); }
    } restore{system};
    // Finds the Cas column by field name and returns its first row's display text, or empty if the
    // grid has no such column.
    auto casText = [&] {
        for (int c = 0; c < form.wwDBGrid1->columnCount(); ++c)
            if (form.wwDBGrid1->columnFieldName(c) == QLatin1String("Cas"))
                return form.wwDBGrid1->model()->index(0, c).data().toString();
        return QString();
    };
    const QString casBefore = casText();
    ASSERT_FALSE(casBefore.isEmpty());

    QLocale::setDefault(other);
    // Setting the default locale alone does not reach the table; only the LocaleChange event sent
    // to the application reloads its formats and repaints the Cas value.
    EXPECT_EQ(table.formats().decimalSeparator, system.decimalPoint().toStdString());
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(&app, &change);
    EXPECT_EQ(table.formats().decimalSeparator, other.decimalPoint().toStdString());
    EXPECT_EQ(table.formats().shortDate, other.dateFormat(QLocale::ShortFormat).toStdString());
    EXPECT_NE(casText(), casBefore);
    EXPECT_TRUE(boxes.shown.empty());
}

}  // namespace
}  // namespace errlog::app::test
