#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/sample_log.h"
#include "engine/engine_error.h"
#include "grid_testing.h"
#include "gui_test_support.h"
#include "log/field.h"
#include "ui/fmain.h"
#include "window_test_support.h"

namespace errlog::ui::test {

// Fields of the sample log by their place in a row.
enum SampleField : std::size_t {
    kAppName = 0,
    kCas = 1,
    kTickCount = 2,
    kFormName = 3,
    kControlName = 4,
    kSenderName = 5,
    kObjectName = 6,
    kOperation = 7,
    kExceptObject = 8,
    kBuildNo = 9,
    kError = 10,
    kSenderProp = 11,
};

// Focus that comes with Tab selects the whole text, so that typing replaces it.
inline void tabInto(QWidget& control) {
    control.setFocus(Qt::TabFocusReason);
}

// The whole window over the default log `c:\BrindleError`, a real Paradox table, driven with
// the keyboard and the mouse as a person would; the file is checked through the engine.
class EditingTest : public ::testing::Test {
protected:
    static constexpr const char* kDefaultName = "c:\\BrindleError";

    EditingTest() {
        std::filesystem::remove_all(driveC());
        std::filesystem::create_directories(driveC());
        engine.start();
    }
    ~EditingTest() override { form.reset(); }

    // The default log with `rows` sample rows; change adjusts the structure first and
    // rowChange each row.
    void createDefaultLog(int rows, const std::function<void(engine::TableStructure&)>& change = {},
                          const std::function<void(engine::Row&, int)>& rowChange = {}) {
        form.reset();
        for (const auto& entry : std::filesystem::directory_iterator(driveC()))
            std::filesystem::remove_all(entry.path());
        auto structure = cli::sampleLogStructure(false);
        if (change) change(structure);
        engine.createTable(kDefaultName, "PARADOX", structure);
        cli::SampleLogRows sample(11, false);
        std::vector<engine::Row> values;
        for (int i = 0; i < rows; ++i) {
            values.push_back(sample.next());
            if (rowChange) rowChange(values.back(), i);
        }
        if (!values.empty())
            engine.openTable(kDefaultName, "PARADOX", engine::OpenMode::ReadWrite)
                ->appendRows(values);
    }
    // The window as it starts: the default log open, the grid with the focus.
    void openWindow() {
        form = std::make_unique<TForm1>(engine, desktop);
        showActive(*form);
        ASSERT_EQ(focused(), "wwDBGrid1");
        before = fileBytes();
        failures.messages.clear();
    }

    log::LogTable& table() { return form->tbError->table(); }
    DbGrid& grid() { return *form->wwDBGrid1; }
    log::DataSetState state() { return table().state(); }
    static QString focused() {
        const QWidget* w = QApplication::focusWidget();
        return w ? w->objectName() : QStringLiteral("(none)");
    }
    Glyph glyph() { return indicatorGlyph(grid(), grid().currentRow()); }
    int column(const char* field) {
        for (int c = 0; c < grid().columnCount(); ++c)
            if (grid().columnFieldName(c) == QLatin1String(field)) return c;
        ADD_FAILURE() << "no column " << field;
        return 0;
    }

    // A user action: a failure that would reach the application's message box is collected.
    template <typename F>
    void act(F&& action) {
        try {
            action();
        } catch (const std::exception& e) {
            failures.messages.push_back(e.what());
        }
        QApplication::processEvents();
    }
    void key(int code, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
        act([&] { pressKey(code, mods, text); });
    }
    void type(const QString& text) {
        for (const QChar c : text) act([&] { typeText(QString(c)); });
    }
    // A click on a control that takes the focus by the mouse.
    void clickOn(QWidget& control) {
        act([&] { control.setFocus(Qt::MouseFocusReason); });
    }
    // A click on a cell of the grid: the grid takes the focus first, as with a real click.
    void clickCell(int row, const char* field) {
        act([&] {
            QWidget* now = QApplication::focusWidget();
            if (now != &grid() && now != grid().cellEditor()) grid().setFocus(Qt::MouseFocusReason);
            const QPoint at = grid().cellRect(row, column(field)).center();
            mousePress(*grid().viewport(), at);
            mouseRelease(*grid().viewport(), at);
        });
    }
    // In the grid: to the field's column (closing an open editor first, which hands its text
    // over), then the text typed into the cell.
    void typeInCell(const char* field, const QString& text) {
        if (grid().editorOpen()) key(Qt::Key_Return);
        key(Qt::Key_Home);
        for (int i = 0; i < column(field); ++i) key(Qt::Key_Right);
        type(text);
    }

    // The log's file as another reader sees it.
    std::unique_ptr<engine::Table> file() {
        return engine.openTable(kDefaultName, "PARADOX", engine::OpenMode::ReadOnly);
    }
    std::uint32_t storedCount() { return file()->rowCount(); }
    engine::Row stored(std::uint32_t row) { return file()->row(row); }
    std::string storedText(std::uint32_t row, SampleField field) {
        return engine::plainText(stored(row).at(field));
    }
    // Every byte of the log's files: unchanged when nothing was written.
    static std::string fileBytes() {
        std::vector<std::filesystem::path> paths;
        for (const auto& entry : std::filesystem::directory_iterator(driveC()))
            paths.push_back(entry.path());
        std::sort(paths.begin(), paths.end());
        std::string bytes;
        for (const auto& path : paths) {
            std::ifstream in(path, std::ios::binary);
            std::ostringstream content;
            content << in.rdbuf();
            bytes += path.filename().string() + ":" + content.str();
        }
        return bytes;
    }
    bool fileUnchanged() { return fileBytes() == before; }

    // Another program's hold on a row of the log.
    struct OtherUser {
        engine::Session session;
        std::unique_ptr<engine::Table> table =
            session.openTable(kDefaultName, "PARADOX", engine::OpenMode::ReadWrite);
    };

    // Each row of the file, "L" when another program could not lock it, "f" when it could.
    std::string lockedRows() {
        OtherUser other;
        std::string rows;
        for (std::uint32_t i = 0; i < other.table->rowCount(); ++i) {
            try {
                other.table->lockRow(i);
                other.table->unlockRow(i);
                rows += 'f';
            } catch (const engine::EngineError& e) {
                rows += e.code() == engine::code::RecordLocked ? 'L' : '?';
            }
        }
        return rows;
    }

    engine::Session engine;
    FixedDesktop desktop;
    ReportedFailures failures;
    std::unique_ptr<TForm1> form;
    std::string before;  // the files when the window opened
};

// Answers the open dialog with the given path, or cancels it when the path is empty; counts
// every other modal box it is shown.
class OpenDialogAnswer {
public:
    explicit OpenDialogAnswer(std::string path) : path_(std::move(path)) {}

    ModalAnswers answers{[this](QDialog& dialog) {
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        if (!files || path_.empty()) return int(QDialog::Rejected);
        files->selectFile(QString::fromStdString(path_));
        static_cast<QDialog*>(files)->accept();
        return files->result();
    }};

private:
    std::string path_;
};

}  // namespace errlog::ui::test
