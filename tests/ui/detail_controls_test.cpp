/*
 * Drives the main window's detail edits and memo over logs held in memory and checks what they
 * show, how they take the focus and select, and how typing, input-method text, Esc and leaving a
 * control move text between the controls and the current row. The fixture empties a scratch drive
 * directory, builds the form and shows it active. open() then swaps in a memory log under a fresh
 * table name. Each test reads back the control text, the table's state, the log's locks and write
 * count, the beeps and the failure messages collected while the form ran.
 */
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QPlainTextEdit>
#include <QTextDocument>

#include "gui_test_support.h"
#include "log/field.h"
#include "ui/beep.h"
#include "ui/fmain.h"
#include "window_test_support.h"

namespace errlog::ui::test {
namespace {

using engine::FieldKind;
using log::DataSetState;

// The window over a log in memory. The default log is missing: its failure is collected.
class DetailControlsTest : public ::testing::Test {
protected:
    DetailControlsTest() {
        // Removing and recreating the directory gives each test an empty drive, whatever earlier
        // tests left there.
        std::filesystem::remove_all(driveC());
        std::filesystem::create_directories(driveC());
        form = std::make_unique<TForm1>(engine, desktop);
        showActive(*form);
    }
    log::LogTable& table() { return form->tbError->table(); }
    void open(std::shared_ptr<MemoryStore> log) {
        // The table is closed before its store is replaced, and the counter gives each opened log
        // its own table name: memory1, memory2 and so on.
        table().close();
        openInMemory(table(), log);
        table().setTableName("memory" + std::to_string(++opens));
        table().open();
    }
    // A log whose field `name` is of another kind, with value in every row.
    static std::shared_ptr<MemoryStore> logWith(const std::string& name, FieldKind kind, int size,
                                                const engine::Value& value) {
        auto log = memoryLog(2);
        // Changes the field's kind and size in the structure and overwrites that column in every
        // row, so the rows agree with the new kind.
        const int i = log->info.structure.fieldIndex(name);
        log->info.structure.fields[i].kind = kind;
        log->info.structure.fields[i].size = size;
        for (auto& row : log->rows) row[i] = value;
        return log;
    }
    // Dereferences without a check: the name must be a field of the open table.
    const log::Field& field(const char* name) { return *table().findField(name); }

    engine::Session engine;
    FixedDesktop desktop;
    ReportedFailures failures;
    std::unique_ptr<TForm1> form;
    int opens = 0;
};

TEST_F(DetailControlsTest, DisplayTextWithoutTheFocusEditTextWithItWhenTheRowCanChange) {
    for (bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "read-write");
        auto log = logWith("ExceptObject", FieldKind::Money, 0, 1234.5);
        log->info.readOnly = readOnly;
        open(log);
        const log::Field& money = field("ExceptObject");
        // The test only means something if the two texts differ, which a money value such as
        // 1234.5 gives.
        ASSERT_NE(money.displayText(), money.editText());
        DbEdit& edit = *form->DBEdit5;
        EXPECT_EQ(edit.text().toStdString(), money.displayText());
        EXPECT_TRUE(edit.alignment() & Qt::AlignRight);  // numbers stand right

        edit.setFocus(Qt::TabFocusReason);
        // A read-only log cannot start an edit, so the focused control keeps the display text,
        // while a writable one switches to the edit text.
        EXPECT_EQ(edit.text().toStdString(), readOnly ? money.displayText() : money.editText());
        EXPECT_TRUE(edit.alignment() & Qt::AlignLeft);
        // Moving the focus to the Open button turns the edit back to display text.
        form->bOpen->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(edit.text().toStdString(), money.displayText());
    }
}

TEST_F(DetailControlsTest, FocusOtherThanByAMouseClickSelectsTheWholeText) {
    open(memoryLog(2));
    DbEdit& edit = *form->DBEdit1;
    ASSERT_FALSE(edit.text().isEmpty());
    for (auto reason : {Qt::TabFocusReason, Qt::BacktabFocusReason, Qt::OtherFocusReason,
                        Qt::ShortcutFocusReason, Qt::MouseFocusReason}) {
        SCOPED_TRACE(reason);
        // The focus is taken away first, so each reason gives a fresh focus-in.
        form->bOpen->setFocus(Qt::TabFocusReason);
        edit.setFocus(reason);
        EXPECT_EQ(edit.selectedText(), reason == Qt::MouseFocusReason ? QString() : edit.text());
    }
}

// Pixels of two pictures of the same size that differ by more than the edges of text drawn
// once whole and once in pieces.
int visiblyDifferentPixels(const QImage& a, const QImage& b) {
    // Sums the channel differences of each pixel and counts the pixel if the sum exceeds 96. For
    // example, red 100 against 160 and green 50 against 90 sum to 100 and count, while the small
    // differences at anti-aliased edges don't. b must be at least as large as a.
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            count += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                         std::abs(p.blue() - q.blue()) >
                     96;
        }
    return count;
}

TEST_F(DetailControlsTest, TheSelectionIsNotPaintedWithoutTheFocus) {
    open(memoryLog(2));
    for (QWidget* control :
         {static_cast<QWidget*>(form->DBEdit3), static_cast<QWidget*>(form->DBMemo1)}) {
        SCOPED_TRACE(control->objectName().toStdString());
        // Selects all or nothing in either kind of control.
        auto select = [control](bool all) {
            if (auto* edit = qobject_cast<QLineEdit*>(control))
                all ? edit->selectAll() : edit->deselect();
            else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
                // Selected backwards, so that the caret stays at the top and nothing scrolls.
                QTextCursor cursor = memo->textCursor();
                cursor.movePosition(QTextCursor::End);
                cursor.setPosition(0, all ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
                memo->setTextCursor(cursor);
            }
        };
        form->bOpen->setFocus(Qt::TabFocusReason);
        select(false);
        // With the focus on the Open button, selecting all must leave the picture the same.
        const QImage plain = control->grab().toImage();
        select(true);
        EXPECT_EQ(visiblyDifferentPixels(control->grab().toImage(), plain), 0);
        // With the focus the same selection shows.
        control->setFocus(Qt::MouseFocusReason);
        select(false);
        const QImage focusedPlain = control->grab().toImage();
        select(true);
        // More than 100 pixels must change, so only a highlight that really shows passes, not a
        // few stray pixels.
        EXPECT_GT(visiblyDifferentPixels(control->grab().toImage(), focusedPlain), 100);
    }
}

TEST_F(DetailControlsTest, TheLengthLimitComesFromTheFirstTextFieldShownAndIsKept) {
    open(memoryLog(2));  // FormName: 40 characters
    DbEdit& edit = *form->DBEdit1;
    // The limit matches FormName's 40 characters, so only 40 of the 45 typed characters stay.
    EXPECT_EQ(edit.lengthLimit(), 40);
    edit.setFocus(Qt::TabFocusReason);
    typeText(QString(45, QLatin1Char('x')));
    EXPECT_EQ(table().state(), DataSetState::Edit);
    EXPECT_EQ(edit.text(), QString(40, QLatin1Char('x')));

    // A later log with a longer field keeps the limit, and still shows its values whole.
    form->bOpen->setFocus(Qt::TabFocusReason);
    // FormName now allows 80 characters and each row holds 60; the limit stays 40, but the shown
    // value is not cut.
    open(logWith("FormName", FieldKind::Alpha, 80, std::string(60, 'y')));
    EXPECT_EQ(edit.lengthLimit(), 40);
    EXPECT_EQ(edit.text(), QString(60, QLatin1Char('y')));
}

TEST_F(DetailControlsTest, NoKeyChangesAFieldOrTheMemoWhileNoEditCanStart) {
    auto log = memoryLog(2);
    log->info.readOnly = true;
    open(log);
    // Clipboard text is set so that Ctrl+V would have something to paste if it were let through.
    QApplication::clipboard()->setText("pasted");
    for (QWidget* control :
         {static_cast<QWidget*>(form->DBEdit1), static_cast<QWidget*>(form->DBMemo1)}) {
        SCOPED_TRACE(control->objectName().toStdString());
        control->setFocus(Qt::MouseFocusReason);
        // Both controls' texts are compared together, so a key that changed either one is caught.
        const QString before = form->DBEdit1->text() + form->DBMemo1->toPlainText();
        typeText("abc");
        pressKey(Qt::Key_Backspace);
        pressKey(Qt::Key_Delete);
        pressKey(Qt::Key_Return, Qt::NoModifier, "\r");
        pressKey(Qt::Key_V, Qt::ControlModifier, "\x16");
        EXPECT_EQ(form->DBEdit1->text() + form->DBMemo1->toPlainText(), before);
        EXPECT_EQ(table().state(), DataSetState::Browse);
    }
    EXPECT_EQ(failures.messages.size(), 1u);  // the missing default log only
}

TEST_F(DetailControlsTest, TypingStartsAnEditAndEscShowsTheValueAgainSelected) {
    auto log = memoryLog(2);
    open(log);
    DbEdit& edit = *form->DBEdit4;
    // The value is kept before typing so that Esc can be checked against it.
    const QString value = edit.text();
    edit.setFocus(Qt::TabFocusReason);
    typeText("Z");
    EXPECT_EQ(table().state(), DataSetState::Edit);
    // Starting the edit locks row 0 in the store, the row the window shows first.
    EXPECT_EQ(log->locked, std::set<std::uint32_t>({0}));
    EXPECT_EQ(edit.text(), "Z");  // the selected text was replaced

    // Esc puts the field's value back into the control and selects it, but the table stays in
    // Edit.
    pressKey(Qt::Key_Escape);
    EXPECT_EQ(edit.text(), value);
    EXPECT_EQ(edit.selectedText(), value);
    EXPECT_EQ(table().state(), DataSetState::Edit);
}

TEST_F(DetailControlsTest, LeavingAFieldHandsItsTextToTheRowWithoutSaving) {
    auto log = memoryLog(2);
    open(log);
    form->DBEdit1->setFocus(Qt::TabFocusReason);
    typeText("frmNew");
    // Tab moves on to DBEdit2 and hands the typed text to FormName, yet the log sees no write.
    pressKey(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->DBEdit2);
    EXPECT_EQ(field("FormName").asString(), "frmNew");
    EXPECT_EQ(table().state(), DataSetState::Edit);
    EXPECT_EQ(log->writes, 0);

    // The memo hands over its whole text with Windows line breaks.
    form->DBMemo1->setFocus(Qt::MouseFocusReason);
    form->DBMemo1->moveCursor(QTextCursor::End);
    // Return adds a line break at the end of the memo, before the typed text.
    pressKey(Qt::Key_Return, Qt::NoModifier, "\r");
    typeText("Tag=1");
    pressKey(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->wwDBGrid1);
    const std::string memo = field("SenderProp").asString();
    // The last seven characters are the two-character break followed by the five of Tag=1.
    EXPECT_EQ(memo.substr(memo.size() - 7), "\r\nTag=1");
    EXPECT_EQ(log->writes, 0);
}

TEST_F(DetailControlsTest, ACharacterTheFieldRefusesBeepsAndStartsNoEdit) {
    // Operation becomes a Short integer holding 5 in every row, so letters are refused.
    open(logWith("Operation", FieldKind::Short, 0, std::int64_t{5}));
    int beeps = 0;
    setBeepHandler([&beeps] { ++beeps; });
    form->DBEdit7->setFocus(Qt::TabFocusReason);
    typeText("x");
    // The x beeps once and leaves the text and the Browse state; the digit that follows is taken,
    // replaces the selected 5 and starts the edit.
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(form->DBEdit7->text(), "5");
    EXPECT_EQ(table().state(), DataSetState::Browse);
    typeText("7");
    EXPECT_EQ(form->DBEdit7->text(), "7");
    EXPECT_EQ(table().state(), DataSetState::Edit);
    // The memo's text field takes any character.
    form->DBMemo1->setFocus(Qt::MouseFocusReason);
    typeText("x");
    // The handler captures the local counter by reference, so it is cleared before the counter
    // goes out of scope.
    setBeepHandler({});
    // Still one beep: the x typed into the memo was taken without one.
    EXPECT_EQ(beeps, 1);
}

TEST_F(DetailControlsTest, TextTheFieldRefusesKeepsTheFocusSelectedAndTheValue) {
    open(logWith("Operation", FieldKind::Short, 0, std::int64_t{5}));
    DbEdit& edit = *form->DBEdit7;
    edit.setFocus(Qt::TabFocusReason);
    typeText("99999");
    pressKey(Qt::Key_Tab);
    // Two messages: the default log's and the range refusal.
    ASSERT_EQ(failures.messages.size(), 2u);
    EXPECT_EQ(failures.messages[1],
              "99999 is not a valid value for field 'Operation'. The allowed range is -32768 to "
              "32767");
    // The refusal keeps the focus in DBEdit7 with the typed text selected, while the field keeps 5
    // and the row stays in Edit.
    EXPECT_EQ(QApplication::focusWidget(), &edit);
    EXPECT_EQ(edit.selectedText(), "99999");
    EXPECT_EQ(field("Operation").asString(), "5");
    EXPECT_EQ(table().state(), DataSetState::Edit);
}

// Text that an input method composes, as dead keys and compose sequences give, is typed as
// keys type it: into the control, after starting an edit, and nowhere while none can start.
TEST_F(DetailControlsTest, TextComposedByAnInputMethodIsTypedAsKeysTypeIt) {
    auto commit = [](QWidget& control, const QString& text) {
        // An event with no preedit string that only commits text, as an input method sends when a
        // composition ends.
        QInputMethodEvent composed(QString(), {});
        composed.setCommitString(text);
        QApplication::sendEvent(&control, &composed);
    };
    auto text = [](QWidget& control) {
        auto* edit = qobject_cast<QLineEdit*>(&control);
        // Any control other than a line edit is read as a QPlainTextEdit.
        return edit ? edit->text() : qobject_cast<QPlainTextEdit*>(&control)->toPlainText();
    };
    for (bool readOnly : {false, true}) {
        for (QWidget* control :
             {static_cast<QWidget*>(form->DBEdit4), static_cast<QWidget*>(form->DBMemo1)}) {
            SCOPED_TRACE(control->objectName().toStdString() + (readOnly ? " read-only" : ""));
            auto log = memoryLog(2);
            log->info.readOnly = readOnly;
            // The focus goes to the Open button before reopening, so the control gets a fresh
            // focus-in on the new log.
            form->bOpen->setFocus(Qt::TabFocusReason);
            open(log);
            control->setFocus(Qt::TabFocusReason);
            if (auto* memo = qobject_cast<QPlainTextEdit*>(control))
                memo->moveCursor(QTextCursor::End);
            // For the memo the caret was put at the end just above, so committed text is appended
            // to this text.
            const QString before = text(*control);
            ASSERT_NE(before, "");
            // The input method is on while the table browses, so that it can start an edit.
            QInputMethodQueryEvent query(Qt::ImEnabled);
            QApplication::sendEvent(control, &query);
            EXPECT_TRUE(query.value(Qt::ImEnabled).toBool());

            if (readOnly) {
                // Not even a composition in progress shows.
                const QImage shown = control->grab().toImage();
                // A composition that carries only a preedit string and commits nothing.
                QInputMethodEvent composing(QStringLiteral("\u00b4"), {});
                QApplication::sendEvent(control, &composing);
                // Pictures are compared before and after, so even an uncommitted preedit drawn on
                // the control would fail the check.
                EXPECT_EQ(control->grab().toImage(), shown);
                commit(*control, QStringLiteral("\u00e9"));
                EXPECT_EQ(control->grab().toImage(), shown);
                EXPECT_EQ(text(*control), before);
                EXPECT_EQ(table().state(), DataSetState::Browse);
                continue;
            }
            // A dead key starts a composition, which starts no edit and takes nothing away.
            QInputMethodEvent composing(QStringLiteral("\u00b4"), {});
            QApplication::sendEvent(control, &composing);
            EXPECT_EQ(text(*control), before);
            EXPECT_EQ(table().state(), DataSetState::Browse);
            commit(*control, QStringLiteral("\u00e9"));
            EXPECT_EQ(table().state(), DataSetState::Edit);
            // The edit's text was all selected and is replaced; the memo's caret was at the end.
            const QString kept = control == form->DBEdit4 ? QString() : before;
            EXPECT_EQ(text(*control), kept + QStringLiteral("\u00e9"));
            // A second commit, made while already in Edit, is appended after the first.
            commit(*control, QStringLiteral("\u017e"));
            QString typed = kept + QStringLiteral("\u00e9\u017e");
            EXPECT_EQ(text(*control), typed);
            // Tab leaves the control and hands the composed text to the field.
            pressKey(Qt::Key_Tab);
            // The memo's field keeps Windows line breaks.
            EXPECT_EQ(field(control == form->DBEdit4 ? "ObjectName" : "SenderProp").asString(),
                      typed.replace("\n", "\r\n").toStdString());
            EXPECT_EQ(log->writes, 0);
            // Cancelling drops the row's edit before the next pass opens another log.
            table().cancel();
        }
    }
}

TEST_F(DetailControlsTest, ACharacterTheFieldRefusesFromAnInputMethodBeepsAndStartsNoEdit) {
    open(logWith("Operation", FieldKind::Short, 0, std::int64_t{5}));
    int beeps = 0;
    setBeepHandler([&beeps] { ++beeps; });
    form->DBEdit7->setFocus(Qt::TabFocusReason);
    QInputMethodEvent composed(QString(), {});
    // A committed character that a Short field can't hold is refused like a typed key: one beep
    // and no edit.
    composed.setCommitString(QStringLiteral("\u00e9"));
    QApplication::sendEvent(form->DBEdit7, &composed);
    setBeepHandler({});
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(form->DBEdit7->text(), "5");
    EXPECT_EQ(table().state(), DataSetState::Browse);
}

TEST_F(DetailControlsTest, TheMemoShowsTheWholeTextWrappedWithoutScrollBars) {
    auto log = memoryLog(1);
    const std::string text = "Left=10\r\nTop=20\r\n" + std::string(2000, 'w') + " end";
    // The text goes into column 11 of the only row, and the memo shows it, so that column is the
    // memo's field.
    log->rows[0][11] = text;
    open(log);
    DbMemo& memo = *form->DBMemo1;
    // The control shows each CR LF break as a single line feed.
    EXPECT_EQ(memo.toPlainText(), QString::fromStdString(text).replace("\r\n", "\n"));
    EXPECT_EQ(memo.lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(memo.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(memo.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // QPlainTextEdit's layout measures height in lines, so more than 3 means the 2000-character
    // word was wrapped.
    EXPECT_GT(memo.document()->documentLayout()->documentSize().height(), 3);  // wrapped lines

    // Enter is a new line and starts an edit; Esc shows the value again.
    memo.setFocus(Qt::MouseFocusReason);
    pressKey(Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(table().state(), DataSetState::Edit);
    // The text had two line feeds; Return adds a third, and Esc takes it away again.
    EXPECT_EQ(memo.toPlainText().count('\n'), 3);
    pressKey(Qt::Key_Escape);
    EXPECT_EQ(memo.toPlainText().count('\n'), 2);
}

TEST_F(DetailControlsTest, EveryFieldAndTheMemoAreEmptyWhileTheTableIsClosed) {
    open(memoryLog(2));
    table().close();
    // Checks each DbEdit found under the form.
    for (DbEdit* edit : form->findChildren<DbEdit*>()) EXPECT_EQ(edit->text(), "");
    EXPECT_EQ(form->DBMemo1->toPlainText(), "");
}

}  // namespace
}  // namespace errlog::ui::test
