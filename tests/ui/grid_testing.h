/*
 * Shared fixture and helpers for the grid tests. GridTest builds a window holding a DbGrid over a
 * fake log, with a line edit beside it that can take the focus, and drives the grid with synthetic
 * key and mouse events. Each event goes through run(), which records thrown errors in failures
 * instead of letting them escape. clickButton and pressEscape build modal answers for
 * ModalAnswers. indicatorGlyph and highlighted read the painted viewport back as pixels, so tests
 * check what is drawn rather than internal state.
 */
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "gui_test_support.h"
#include "log/data_source.h"
#include "log/fake_table.h"
#include "log/log_table.h"
#include "ui/beep.h"
#include "ui/db_grid.h"
#include "ui/grid_cell_editor.h"

// Texts in failure messages as text, not as arrays of 2-byte objects.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace errlog::ui::test {

using log::DataSetState;
using log::test::errorLogRow;

// What a message box answer does: a button's click, or Esc.
inline std::function<int(QDialog&)> clickButton(QMessageBox::StandardButton button) {
    // The answer returns the standard button the box records as clicked, the same code a real
    // click would give.
    return [button](QDialog& dialog) {
        auto& box = static_cast<QMessageBox&>(dialog);
        // The button must be one the box shows.
        box.button(button)->click();
        return int(box.standardButton(box.clickedButton()));
    };
}

inline std::function<int(QDialog&)> pressEscape() {
    return [](QDialog& dialog) {
        auto& box = static_cast<QMessageBox&>(dialog);
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&box, &esc);
        // If the Esc press left a clicked button on the box, that button's code is returned;
        // otherwise the answer is Rejected.
        return box.clickedButton() ? int(box.standardButton(box.clickedButton()))
                                   : int(QDialog::Rejected);
    };
}

// The indicator cell's glyph as the painted pixels show it.
enum class Glyph { None, Triangle, IBeam, Asterisk, Other };

inline Glyph indicatorGlyph(DbGrid& grid, int row) {
    const QImage image = grid.viewport()->grab().toImage();
    const QRect cell = grid.indicatorRect(row);
    // The bounds start inverted so that the first black pixel sets all four of them.
    int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1, count = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            if (image.pixelColor(x, y) == Qt::black) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y), ++count;
            }
    if (count == 0) return Glyph::None;
    // Black spread wider than 6 pixels or taller than 11 matches none of the known shapes.
    if (right - left + 1 > 6 || bottom - top + 1 > 11) return Glyph::Other;
    auto black = [&](int x, int y) { return image.pixelColor(x, y) == Qt::black; };
    // Example: a box 5 wide and 11 tall with both left corners black and both right corners not
    // black narrows to the right and reads as Triangle. If all four corners are black, the next
    // test reads it as IBeam.
    if (bottom - top + 1 == 11 && black(left, top) && black(left, bottom) && !black(right, top) &&
        !black(right, bottom))
        return Glyph::Triangle;
    if (bottom - top + 1 == 11 && black(left, top) && black(right, top) && black(left, bottom) &&
        black(right, bottom))
        return Glyph::IBeam;
    // An 11-tall shape that matched neither test above falls through to Other; any shorter one is
    // taken as Asterisk.
    if (bottom - top + 1 < 11) return Glyph::Asterisk;
    return Glyph::Other;
}

// A window with the grid over a fake log of `rows` rows and an edit outside the grid that can
// take the focus. Failures that reach the application show up in `failures`.
class GridTest : public ::testing::Test {
protected:
    // Row i gets the one-letter text 'A' + i % 26 and the number i + 1, so the row at i = 26 gets
    // 'A' and 27.
    explicit GridTest(int rows = 3) {
        for (int i = 0; i < rows; ++i)
            log.store->rows.push_back(errorLogRow(std::string(1, char('A' + i % 26)), i + 1));
        source.setName("DataError");
        source.setDataSet(&log.table);
        window.resize(900, 400);
        grid = new DbGrid(&window);
        grid->setGeometry(0, 33, 825, 245);
        outside = new QLineEdit(&window);
        outside->setGeometry(0, 300, 200, 21);
        grid->setDataSource(&source);
        // The destructor clears this handler because the lambda captures this and would be left
        // pointing at a destroyed fixture.
        setBeepHandler([this] { ++beeps; });
    }
    ~GridTest() override { setBeepHandler({}); }

    void open() {
        // The open goes through run so that a thrown error lands in failures; the assert then
        // stops the test if the table did not open.
        run([&] { log.table.open(); });
        ASSERT_TRUE(log.table.active());
    }
    // Shows the window with the focus in the grid.
    void focusGrid() {
        // Events are processed after showing and after the focus request, so that activation and
        // focus have taken effect before hasFocus is checked.
        window.show();
        window.activateWindow();
        QApplication::processEvents();
        grid->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(grid->hasFocus());
    }
    void focusOutside() {
        outside->setFocus();
        QApplication::processEvents();
    }

    // Runs an action as an event would, collecting the failure that the application shows.
    template <typename F>
    void run(F&& action) {
        // Only std::exception is caught, and events are processed even after a failure, so queued
        // repaints still run.
        try {
            action();
        } catch (const std::exception& e) {
            failures.messages.push_back(e.what());
        }
        QApplication::processEvents();
    }
    void send(QWidget* target, QEvent& event) {
        run([&] { QApplication::sendEvent(target, &event); });
    }
    QWidget* keyTarget() const {
        // Keys go to the cell editor while it is open, otherwise to the grid itself.
        return grid->editorOpen() ? static_cast<QWidget*>(grid->cellEditor()) : grid;
    }
    void key(int code, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, code, mods, text);
        send(keyTarget(), press);
    }
    void type(const QString& text) {
        // Each character is sent as key code 0 carrying its text, as printable typing arrives.
        for (QChar ch : text) key(0, Qt::NoModifier, QString(ch));
    }
    void mouse(QEvent::Type type, QPoint pos, Qt::MouseButtons buttons = Qt::LeftButton) {
        const QPointF local(pos);
        // The button that changes is always the left one; buttons gives the held state, LeftButton
        // on press and NoButton on release.
        QMouseEvent event(type, local, grid->viewport()->mapToGlobal(local), Qt::LeftButton,
                          buttons, Qt::NoModifier);
        send(grid->viewport(), event);
    }
    void click(QPoint pos) {
        mouse(QEvent::MouseButtonPress, pos);
        mouse(QEvent::MouseButtonRelease, pos, Qt::NoButton);
    }
    void click(int row, int column) { click(grid->cellRect(row, column).center()); }
    int column(const char* fieldName) const {
        for (int c = 0; c < grid->columnCount(); ++c)
            if (grid->columnFieldName(c) == QLatin1String(fieldName)) return c;
        // Returns -1 when no column shows the field.
        return -1;
    }
    std::string stored(std::size_t row, std::size_t field) const {
        // at() throws std::out_of_range for a row or field index past the stored data.
        return engine::plainText(log.store->rows.at(row).at(field));
    }
    std::string value(const char* field) { return log.table.findField(field)->asString(); }

    QImage picture() const { return grid->viewport()->grab().toImage(); }
    Glyph glyph(int row) const { return indicatorGlyph(*grid, row); }
    // Pixels of the highlight colour inside a cell.
    int highlighted(int row, int column) const {
        const QImage image = picture();
        const QColor colour = grid->palette().color(QPalette::Highlight);
        const QRect cell = grid->cellRect(row, column);
        int count = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                count += image.pixelColor(x, y) == colour;
        return count;
    }

    // Members are destroyed in reverse order, so the window and its child grid go before the data
    // source and log the grid points to.
    log::test::FakeLog log;
    log::DataSource source;
    QWidget window;
    DbGrid* grid = nullptr;
    QLineEdit* outside = nullptr;
    ReportedFailures failures;
    int beeps = 0;
};

}  // namespace errlog::ui::test
