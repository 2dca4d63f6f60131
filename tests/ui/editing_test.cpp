// Editing rows from the window: when a row is saved, cancelled, dropped or deleted, seen in
// the views and in the table file afterwards.
#include "editing_testing.h"

namespace errlog::ui::test {
namespace {

using log::DataSetState;

// For each of the three views the log is rebuilt with three rows and the window reopened. Another
// session rewrites row 0 before the key is pressed, so the edit only shows "Changed elsewhere" if
// the window reads the row again when it locks it. A second session is then refused the lock, and
// the file must not change.
TEST_F(EditingTest, AnEditingKeyInAnyViewStartsAnEditOfTheRowReadAgainUnderALock) {
    // createDefaultLog resets the form and clears the folder, so each view starts from the same
    // three-row file.
    for (const char* view : {"DBEdit1", "DBMemo1", "wwDBGrid1"}) {
        SCOPED_TRACE(view);
        createDefaultLog(3);
        openWindow();
        {
            // Another program changes the row meanwhile: the edit starts from its values.
            OtherUser other;
            // lockRow hands back the row's current values; only the Error field is replaced before
            // updateRow writes it back. The block ends this session before the window reacts to
            // any key.
            auto row = other.table->lockRow(0);
            row[kError] = std::string("Changed elsewhere");
            other.table->updateRow(0, row);
        }
        // The baseline is taken again here because openWindow captured the bytes before the other
        // program's write; without this, fileUnchanged would report that change as the window's.
        before = fileBytes();
        // In the grid the text goes into the FormName cell; the detail views take the focus by
        // mouse and then receive the keystroke.
        if (std::string(view) == "wwDBGrid1") {
            typeInCell("FormName", "x");
        } else {
            clickOn(*form->findChild<QWidget*>(view));
            type("x");
        }
        // Google Test evaluates the streamed message only when the expectation fails, so
        // messages[0] is read only when at least one message exists.
        EXPECT_TRUE(failures.messages.empty()) << failures.messages[0];
        EXPECT_EQ(state(), DataSetState::Edit);
        EXPECT_EQ(glyph(), Glyph::IBeam);
        // DBEdit6 and the grid's Error column must both show the value written by the other
        // session, not the value the window loaded at start.
        EXPECT_EQ(form->DBEdit6->text(), "Changed elsewhere");
        EXPECT_EQ(grid().cellText(0, column("Error")), "Changed elsewhere");
        // A fresh session must now be refused row 0 with RecordLocked; reaching ADD_FAILURE means
        // the lock attempt succeeded.
        OtherUser other;
        try {
            other.table->lockRow(0);
            ADD_FAILURE() << "the row is not locked";
        } catch (const engine::EngineError& e) {
            EXPECT_EQ(e.code(), engine::code::RecordLocked);
        }
        EXPECT_TRUE(fileUnchanged());
    }
}

// With no rows stored, the first key creates a row in Insert state, filled with the table's
// defaults. That row is only in the grid: the stored count stays 0 and the bytes stay as they
// were.
TEST_F(EditingTest, AnEditingKeyOnAnEmptyLogStartsANewRowWithTheTablesDefaults) {
    for (const char* view : {"DBEdit1", "DBMemo1", "wwDBGrid1"}) {
        SCOPED_TRACE(view);
        createDefaultLog(0);
        openWindow();
        if (std::string(view) == "wwDBGrid1") {
            typeInCell("FormName", "x");
            // In the grid the typed character sits in the open cell editor rather than in the row.
            EXPECT_EQ(grid().cellEditor()->text(), "x");
        } else {
            clickOn(*form->findChild<QWidget*>(view));
            type("x");
        }
        EXPECT_TRUE(failures.messages.empty()) << failures.messages[0];
        EXPECT_EQ(state(), DataSetState::Insert);
        EXPECT_EQ(grid().rowCount(), 1);
        EXPECT_EQ(glyph(), Glyph::Asterisk);
        EXPECT_EQ(form->DBEdit5->text(), "Exception");  // ExceptObject's default
        EXPECT_EQ(storedCount(), 0u);
        EXPECT_TRUE(fileUnchanged());
    }
}

// Each case gives the key, its modifiers and the text its event carries, plus the field to read
// back and the value expected after the move. Ctrl+A first selects everything, so a paste replaces
// the whole value with "pasted", while cut and Delete leave an empty string.
TEST_F(EditingTest, CutPasteAndDeleteStartAnEditLikeTyping) {
    struct Case {
        const char* name;
        const char* view;
        int key;
        Qt::KeyboardModifiers mods;
        const char* text;
        SampleField field;
        const char* stored;
    };
    const Case cases[] = {
        {"Ctrl+V", "DBEdit1", Qt::Key_V, Qt::ControlModifier, "\x16", kFormName, "pasted"},
        {"Ctrl+X", "DBEdit1", Qt::Key_X, Qt::ControlModifier, "\x18", kFormName, ""},
        {"Delete", "DBEdit1", Qt::Key_Delete, Qt::NoModifier, "", kFormName, ""},
        {"Shift+Insert", "DBMemo1", Qt::Key_Insert, Qt::ShiftModifier, "", kSenderProp, "pasted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        createDefaultLog(3);
        openWindow();
        // The clipboard is set on every pass, so both paste cases find the same text.
        QApplication::clipboard()->setText(QStringLiteral("pasted"));
        QWidget& view = *form->findChild<QWidget*>(c.view);
        tabInto(view);
        key(Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));  // the memo selects it all too
        key(c.key, c.mods, QString::fromLatin1(c.text));
        EXPECT_EQ(state(), DataSetState::Edit);
        // A click on row 1 leaves row 0, which saves it; storedText then reads the file through a
        // separate read-only open.
        clickCell(1, "FormName");
        EXPECT_TRUE(failures.messages.empty()) << failures.messages[0];
        EXPECT_EQ(storedText(0, c.field), c.stored);
    }
}

// Two controls of row 0 are changed, but Esc in the second one undoes only that control. The row
// stays in Edit and nothing is written. Moving to row 1 then saves the row with only the FormName
// change.
TEST_F(EditingTest, EscInAnEditRestoresOnlyThatEditAndTheOtherChangeIsSavedByTheNextMove) {
    createDefaultLog(3);
    openWindow();
    const auto first = stored(0);
    const auto second = stored(1);
    tabInto(*form->DBEdit1);
    type("frmNew");
    // Typing must land in DBEdit2, so the test stops here if Tab put the focus anywhere else.
    key(Qt::Key_Tab);
    ASSERT_EQ(focused(), "DBEdit2");
    type("btnNew");
    // The control's text goes back to the stored ControlName and is selected again, while DBEdit1
    // keeps "frmNew".
    key(Qt::Key_Escape);
    // plainText turns the engine value into text so that it can be compared with the widget's
    // text.
    const QString control = QString::fromStdString(engine::plainText(first[kControlName]));
    EXPECT_EQ(form->DBEdit2->text(), control);
    EXPECT_EQ(form->DBEdit2->selectedText(), control);
    EXPECT_EQ(form->DBEdit1->text(), "frmNew");
    EXPECT_EQ(state(), DataSetState::Edit);
    EXPECT_EQ(glyph(), Glyph::IBeam);
    EXPECT_TRUE(fileUnchanged());

    // A click on another row saves first, then moves.
    clickCell(1, "FormName");
    EXPECT_TRUE(failures.messages.empty()) << failures.messages[0];
    EXPECT_EQ(state(), DataSetState::Browse);
    EXPECT_EQ(grid().currentRow(), 1);
    EXPECT_EQ(glyph(), Glyph::Triangle);
    // The expected row is the original row 0 with FormName alone replaced; ControlName is
    // unchanged because Esc undid it.
    auto expected = first;
    expected[kFormName] = std::string("frmNew");
    EXPECT_EQ(stored(0), expected);
    EXPECT_EQ(stored(1), second);
    // After the move, the detail edit shows row 1's stored FormName.
    EXPECT_EQ(form->DBEdit1->text().toStdString(), engine::plainText(second[kFormName]));
}

// Home then Backspace removes nothing, yet the row enters Edit. Leaving the row must then cancel
// instead of posting, so the bytes match and another session can lock row 0 again.
TEST_F(EditingTest, BackspaceAtTheStartChangesNothingAndTheRowIsCancelledNotWritten) {
    createDefaultLog(3);
    openWindow();
    const QString text = form->DBEdit1->text();
    clickOn(*form->DBEdit1);
    key(Qt::Key_Home);
    key(Qt::Key_Backspace);
    EXPECT_EQ(state(), DataSetState::Edit);
    EXPECT_EQ(form->DBEdit1->text(), text);

    clickCell(1, "FormName");
    EXPECT_TRUE(failures.messages.empty()) << failures.messages[0];
    EXPECT_EQ(state(), DataSetState::Browse);
    EXPECT_EQ(grid().currentRow(), 1);
    EXPECT_TRUE(fileUnchanged());
    OtherUser other;
    EXPECT_NO_THROW(other.table->lockRow(0));  // the lock went with the cancel
}

// On an empty log the first typing starts a new row; AppName and Cas are then filled in the grid.
// Down posts that row, giving one stored row, and appends a second new row. Up from that untouched
// row drops it without writing.
TEST_F(EditingTest, ANewRowOnAnEmptyLogIsSavedByDownWhichAppendsAnotherThatUpDrops) {
    createDefaultLog(0);
    openWindow();
    tabInto(*form->DBEdit1);
    type("frmFirst");
    ASSERT_EQ(state(), DataSetState::Insert);
    // The click brings the focus into the grid on the pending row before its cells are typed into.
    clickCell(0, "AppName");
    typeInCell("AppName", "Brindle");
    typeInCell("Cas", "1.2.2024 10:00:00");
    key(Qt::Key_Down);
    ASSERT_TRUE(failures.messages.empty()) << failures.messages[0];
    ASSERT_EQ(storedCount(), 1u);
    EXPECT_EQ(storedText(0, kFormName), "frmFirst");
    EXPECT_EQ(storedText(0, kAppName), "Brindle");
    EXPECT_EQ(state(), DataSetState::Insert);
    EXPECT_EQ(grid().rowCount(), 2);
    EXPECT_EQ(grid().currentRow(), 1);
    EXPECT_EQ(glyph(), Glyph::Asterisk);
    EXPECT_EQ(form->DBEdit1->text(), "");

    key(Qt::Key_Up);
    EXPECT_EQ(state(), DataSetState::Browse);
    EXPECT_EQ(grid().rowCount(), 1);
    EXPECT_EQ(grid().currentRow(), 0);
    EXPECT_EQ(glyph(), Glyph::Triangle);
    EXPECT_EQ(form->DBEdit1->text(), "frmFirst");
    EXPECT_EQ(storedCount(), 1u);
    EXPECT_TRUE(failures.messages.empty()) << failures.messages[0];
}

// Each case sets up one kind of pending row, the button that will answer any box, whether a box is
// expected and the state that should follow. Only "changed edit, No" stays in Edit.
TEST_F(EditingTest, EscInTheGridAsksOnlyWhenTheRowWasChanged) {
    enum class Pending { ChangedEdit, UntouchedEdit, ChangedInsert, UntouchedInsert };
    struct Case {
        const char* name;
        Pending pending;
        QMessageBox::StandardButton answer;
        bool asked;
        DataSetState after;
    };
    const Case cases[] = {
        {"changed edit, No keeps it", Pending::ChangedEdit, QMessageBox::No, true,
         DataSetState::Edit},
        {"changed edit, Yes restores it", Pending::ChangedEdit, QMessageBox::Yes, true,
         DataSetState::Browse},
        {"unchanged edit", Pending::UntouchedEdit, QMessageBox::Yes, false, DataSetState::Browse},
        {"changed new row, Yes drops it", Pending::ChangedInsert, QMessageBox::Yes, true,
         DataSetState::Browse},
        {"untouched new row", Pending::UntouchedInsert, QMessageBox::Yes, false,
         DataSetState::Browse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        createDefaultLog(3);
        openWindow();
        // From here any modal box is answered with the case's button, and each box shown is kept
        // in answers.shown.
        ModalAnswers answers(clickButton(c.answer));
        // The stored text of row 0 is taken before any change, to be compared after a restore.
        const QString stored = form->DBEdit1->text();
        switch (c.pending) {
            case Pending::ChangedEdit:
                tabInto(*form->DBEdit1);
                type("frmChanged");
                // Returning the focus to the grid makes the later Esc reach the grid rather than
                // the detail edit.
                clickOn(grid());
                break;
            case Pending::UntouchedEdit:
                clickOn(*form->DBEdit1);
                key(Qt::Key_Home);
                // Home and Backspace start an edit without changing any value, so Esc must not
                // ask.
                key(Qt::Key_Backspace);
                clickOn(grid());
                break;
            case Pending::ChangedInsert:
                key(Qt::Key_Insert);
                typeInCell("FormName", "frmNew");
                // Return closes the cell editor, which hands its text over to the row.
                key(Qt::Key_Return);
                break;
            case Pending::UntouchedInsert:
                key(Qt::Key_Insert);
                break;
        }
        // Each setup must leave a pending row; in Browse the Esc would check nothing.
        ASSERT_NE(state(), DataSetState::Browse);
        key(Qt::Key_Escape);
        EXPECT_EQ(answers.shown.size(), c.asked ? 1u : 0u);
        if (!answers.shown.empty()) {
            EXPECT_EQ(answers.shown[0].text, "Discard changes to this record?");
        }
        EXPECT_EQ(state(), c.after);
        // The bool adds 1 only for Insert. No listed case ends in Insert, so 3 rows are expected
        // every time; for example, "changed new row, Yes" drops the fourth row and leaves 3.
        EXPECT_EQ(grid().rowCount(), 3 + (c.after == DataSetState::Insert));
        const bool kept = c.after != DataSetState::Browse;
        // kept is true only for "changed edit, No", where DBEdit1 still shows "frmChanged"; every
        // other case shows the stored text again.
        EXPECT_EQ(form->DBEdit1->text(), kept ? "frmChanged" : stored);
        EXPECT_EQ(glyph(), kept ? Glyph::IBeam : Glyph::Triangle);
        EXPECT_EQ(focused(), "wwDBGrid1");
        EXPECT_TRUE(fileUnchanged());
        EXPECT_TRUE(failures.messages.empty()) << failures.messages[0];
    }
}

// Row 1 is made current first, so Insert places the new row at index 1. Whatever was pending is
// saved, cancelled or dropped before that. The new row is then dropped when the focus goes to a
// detail edit.
TEST_F(EditingTest, InsertLeavesThePendingRowFirstAndAnUntouchedNewRowGoesWithTheFocus) {
    enum class Pending { None, ChangedEdit, UntouchedEdit, ChangedNewRow, UntouchedNewRow };
    struct Case {
        const char* name;
        Pending pending;
        bool written;
    };
    const Case cases[] = {
        {"from browse", Pending::None, false},
        {"from a changed edit: saved", Pending::ChangedEdit, true},
        {"from an unchanged edit: cancelled", Pending::UntouchedEdit, false},
        {"from a changed new row: saved", Pending::ChangedNewRow, true},
        {"from an untouched new row: dropped", Pending::UntouchedNewRow, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        createDefaultLog(3);
        openWindow();
        // Down makes row 1 current, so the changed edit and the inserted rows all sit at index 1.
        key(Qt::Key_Down);
        const auto second = stored(1);
        switch (c.pending) {
            case Pending::None:
                break;
            case Pending::ChangedEdit:
                tabInto(*form->DBEdit1);
                type("frmSaved");
                clickOn(grid());
                break;
            case Pending::UntouchedEdit:
                clickOn(*form->DBEdit1);
                key(Qt::Key_Home);
                key(Qt::Key_Backspace);
                clickOn(grid());
                break;
            case Pending::ChangedNewRow:
                key(Qt::Key_Insert);
                typeInCell("AppName", "Brindle");
                typeInCell("Cas", "1.2.2024 10:00:00");
                typeInCell("FormName", "frmSaved");
                break;
            case Pending::UntouchedNewRow:
                key(Qt::Key_Insert);
                break;
        }
        // Only a saved new row adds a stored row: 4 in that case and 3 otherwise. With 4, the grid
        // shows 5 once Insert adds the new row.
        const std::uint32_t rows = c.pending == Pending::ChangedNewRow ? 4 : 3;
        key(Qt::Key_Insert);
        ASSERT_TRUE(failures.messages.empty()) << failures.messages[0];
        EXPECT_EQ(state(), DataSetState::Insert);
        EXPECT_EQ(grid().rowCount(), static_cast<int>(rows) + 1);
        EXPECT_EQ(grid().currentRow(), 1);  // before the row that was current
        EXPECT_EQ(glyph(), Glyph::Asterisk);
        EXPECT_EQ(form->DBEdit1->text(), "");
        // The file must change exactly in the cases marked as written.
        EXPECT_EQ(c.written, !fileUnchanged());
        EXPECT_EQ(storedCount(), rows);
        // Row 1 holds "frmSaved" after a saved edit of row 1 and after a saved new row inserted
        // before the old second row; otherwise it is still the original second row.
        EXPECT_EQ(storedText(1, kFormName),
                  c.written ? "frmSaved" : engine::plainText(second[kFormName]));

        // Nothing typed into it: the new row goes when the focus leaves the grid.
        clickOn(*form->DBEdit1);
        // Dropping the new row leaves the former row 1 current, and the detail edit shows its
        // stored text.
        EXPECT_EQ(state(), DataSetState::Browse);
        EXPECT_EQ(grid().rowCount(), static_cast<int>(rows));
        EXPECT_EQ(grid().currentRow(), 1);
        EXPECT_EQ(glyph(), Glyph::Triangle);
        EXPECT_EQ(form->DBEdit1->text().toStdString(), storedText(1, kFormName));
        EXPECT_EQ(storedCount(), rows);
    }
}

// The scroll bar moves the current row without taking the focus. The edit typed into DBEdit2 must
// be posted to row 0, and DBEdit2 then shows row 1 while keeping the focus.
TEST_F(EditingTest, AMoveByTheScrollBarSavesTheTextOfTheEditThatKeepsTheFocus) {
    createDefaultLog(3);
    openWindow();
    tabInto(*form->DBEdit2);
    type("btnScrolled");
    // act collects any failure and processes events, as for a key or a click.
    act([&] { grid().verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); });
    EXPECT_TRUE(failures.messages.empty()) << failures.messages[0];
    EXPECT_EQ(storedText(0, kControlName), "btnScrolled");
    EXPECT_EQ(grid().currentRow(), 1);
    EXPECT_EQ(state(), DataSetState::Browse);
    EXPECT_EQ(focused(), "DBEdit2");
    EXPECT_EQ(form->DBEdit2->text().toStdString(), storedText(1, kControlName));
}

// Unlike the untouched new row in the Insert test, a new row with typed text is kept in Insert
// when the focus leaves the grid. Nothing is written.
TEST_F(EditingTest, ANewRowWithTypedTextStaysPendingWhenTheFocusLeavesTheGrid) {
    createDefaultLog(3);
    openWindow();
    key(Qt::Key_Insert);
    typeInCell("FormName", "frmTyped");
    clickOn(*form->DBEdit3);
    EXPECT_EQ(state(), DataSetState::Insert);
    EXPECT_EQ(grid().rowCount(), 4);
    EXPECT_EQ(form->DBEdit1->text(), "frmTyped");  // the cell's text went to the row
    EXPECT_EQ(glyph(), Glyph::Asterisk);
    EXPECT_TRUE(fileUnchanged());
}

// Ctrl+End goes to the last row, and Down there saves any pending row and appends a new one. For
// the changed new row, the first Down appends the row that is typed into, and the second saves it:
// 4 stored, 5 in the grid, row 4 current.
TEST_F(EditingTest, DownOnTheLastRowLeavesThePendingRowAndAppendsOne) {
    enum class Pending { None, ChangedEdit, ChangedNewRow };
    struct Case {
        const char* name;
        Pending pending;
        std::uint32_t storedAfter;
    };
    for (const Case& c : {Case{"from browse", Pending::None, 3},
                          Case{"from a changed edit", Pending::ChangedEdit, 3},
                          Case{"from a changed new row", Pending::ChangedNewRow, 4}}) {
        SCOPED_TRACE(c.name);
        createDefaultLog(3);
        openWindow();
        key(Qt::Key_End, Qt::ControlModifier);
        if (c.pending == Pending::ChangedEdit) {
            tabInto(*form->DBEdit1);
            type("frmLast");
            clickOn(grid());
        } else if (c.pending == Pending::ChangedNewRow) {
            key(Qt::Key_Down);
            typeInCell("AppName", "Brindle");
            typeInCell("Cas", "1.2.2024 10:00:00");
            typeInCell("FormName", "frmLast");
        }
        key(Qt::Key_Down);
        ASSERT_TRUE(failures.messages.empty()) << failures.messages[0];
        EXPECT_EQ(state(), DataSetState::Insert);
        EXPECT_EQ(grid().rowCount(), static_cast<int>(c.storedAfter) + 1);
        EXPECT_EQ(grid().currentRow(), grid().rowCount() - 1);
        EXPECT_EQ(glyph(), Glyph::Asterisk);
        EXPECT_EQ(storedCount(), c.storedAfter);
        if (c.pending == Pending::None) {
            EXPECT_TRUE(fileUnchanged());
        } else {
            // The last stored row is row 2 after the edit and the appended row 3 after the new
            // row; both must hold "frmLast".
            EXPECT_EQ(storedText(c.storedAfter - 1, kFormName), "frmLast");
        }
    }
}

// Ctrl+Delete always asks first. OK deletes the stored row unless the row is a new one, which is
// only dropped, so the file stays as it was. Cancel on a changed edit keeps it in Edit.
TEST_F(EditingTest, CtrlDeleteAsksAndOnOkRemovesTheRowFromTheFile) {
    enum class Pending { None, ChangedEdit, NewRow };
    struct Case {
        const char* name;
        Pending pending;
        QMessageBox::StandardButton answer;
        bool deleted;
        DataSetState after;
    };
    const Case cases[] = {
        {"browse, Cancel", Pending::None, QMessageBox::Cancel, false, DataSetState::Browse},
        {"browse, OK", Pending::None, QMessageBox::Ok, true, DataSetState::Browse},
        {"changed edit, Cancel keeps it", Pending::ChangedEdit, QMessageBox::Cancel, false,
         DataSetState::Edit},
        {"changed edit, OK deletes it", Pending::ChangedEdit, QMessageBox::Ok, true,
         DataSetState::Browse},
        {"new row, OK drops it", Pending::NewRow, QMessageBox::Ok, false, DataSetState::Browse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        createDefaultLog(3);
        openWindow();
        // Once row 1 is deleted, the former third row moves up to index 1; it is kept here to
        // check that.
        const auto third = stored(2);
        key(Qt::Key_Down);
        if (c.pending == Pending::ChangedEdit) {
            tabInto(*form->DBEdit1);
            type("frmDoomed");
            clickOn(grid());
        } else if (c.pending == Pending::NewRow) {
            key(Qt::Key_Insert);
            typeInCell("FormName", "frmDoomed");
            key(Qt::Key_Return);
        }
        // The answers are set up after the pending row exists, so the delete's box is the only one
        // counted.
        ModalAnswers answers(clickButton(c.answer));
        key(Qt::Key_Delete, Qt::ControlModifier);
        ASSERT_EQ(answers.shown.size(), 1u);
        EXPECT_EQ(answers.shown[0].text, "Delete record?");
        EXPECT_TRUE(failures.messages.empty()) << failures.messages[0];
        EXPECT_EQ(state(), c.after);
        // Row 1 is current in every case: it is the former third row after a delete, or the old
        // second row after a cancel or after the new row is dropped.
        EXPECT_EQ(grid().currentRow(), 1);
        EXPECT_EQ(storedCount(), c.deleted ? 2u : 3u);
        if (c.deleted) {
            EXPECT_EQ(stored(1), third);
            EXPECT_EQ(form->DBEdit1->text().toStdString(), engine::plainText(third[kFormName]));
        } else {
            EXPECT_TRUE(fileUnchanged());
        }
        EXPECT_EQ(glyph(), c.after == DataSetState::Edit ? Glyph::IBeam : Glyph::Triangle);
        // No pending new row remains in any case, so the grid shows exactly the stored rows.
        EXPECT_EQ(grid().rowCount(), static_cast<int>(storedCount()));
    }
}

// lockedRows gives one letter for each stored row, as another session sees it. The lock lasts
// through a failed save and ends with Esc, with a delete or with closing the table.
TEST_F(EditingTest, TheRowIsLockedFromTheStartOfAnEditToItsSaveCancelDeleteOrClose) {
    createDefaultLog(3);
    openWindow();
    tabInto(*form->DBEdit1);
    type("frmA");
    EXPECT_EQ(lockedRows(), "Lff");
    clickCell(1, "FormName");  // saved
    EXPECT_EQ(lockedRows(), "fff");

    // The cell is on row 1, the current row after the click. Down tries to post, act collects the
    // failure as the single message, and row 1 stays locked.
    typeInCell("TickCount", "-5");  // below the table's minimum: the save fails
    key(Qt::Key_Down);
    ASSERT_EQ(failures.messages.size(), 1u);
    EXPECT_EQ(lockedRows(), "fLf");  // the edit goes on
    {
        ModalAnswers yes(clickButton(QMessageBox::Yes));
        key(Qt::Key_Escape);
    }
    EXPECT_EQ(lockedRows(), "fff");

    // Esc left row 1 current, so this edit and the Ctrl+Delete act on row 1. The delete leaves two
    // rows, neither locked.
    tabInto(*form->DBEdit1);
    type("frmB");
    clickOn(grid());
    {
        ModalAnswers ok(clickButton(QMessageBox::Ok));
        key(Qt::Key_Delete, Qt::ControlModifier);
    }
    EXPECT_EQ(lockedRows(), "ff");

    // After the delete, the former third row is row 1 and is the one locked by this edit.
    tabInto(*form->DBEdit1);
    type("frmC");
    EXPECT_EQ(lockedRows(), "fL");
    // Closing the table releases the lock; the message count stays at the single failed save.
    table().close();
    EXPECT_EQ(lockedRows(), "ff");
    EXPECT_EQ(failures.messages.size(), 1u);
}

// Typing an empty text only moves to the TickCount column. F2 opens the cell's editor and Delete
// removes its text. After Down, the stored value must be blank rather than a number, and the cell
// shows nothing.
TEST_F(EditingTest, AnEmptyCellClearsANumber) {
    createDefaultLog(3);
    openWindow();
    typeInCell("TickCount", "");
    key(Qt::Key_F2);
    key(Qt::Key_Delete);
    key(Qt::Key_Down);
    EXPECT_TRUE(failures.messages.empty()) << failures.messages[0];
    EXPECT_TRUE(engine::isBlank(stored(0)[kTickCount]));
    EXPECT_EQ(grid().cellText(0, column("TickCount")), "");
}

// The detail edit stops at 40 of the 45 characters typed, while the memo takes all 300. Both
// values reach the file when row 1 is clicked.
TEST_F(EditingTest, ADetailEditTakesNoMoreThanTheFieldSizeAndTheMemoAnyLength) {
    createDefaultLog(3);
    openWindow();
    tabInto(*form->DBEdit1);
    type(QString(45, QLatin1Char('x')));
    EXPECT_EQ(form->DBEdit1->text(), QString(40, QLatin1Char('x')));
    clickOn(*form->DBMemo1);
    // Selecting everything first makes the typed text replace the memo's old value.
    key(Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    const QString long_ = QString(300, QLatin1Char('m'));
    type(long_);
    clickCell(1, "FormName");
    ASSERT_TRUE(failures.messages.empty()) << failures.messages[0];
    EXPECT_EQ(storedText(0, kFormName), std::string(40, 'x'));
    EXPECT_EQ(storedText(0, kSenderProp), long_.toStdString());
}

// The other log is created once, before the loop, with two rows. Switching to it through the open
// button, or closing the window, must discard the pending change without asking.
TEST_F(EditingTest, ClosingTheLogBySwitchOrByClosingTheWindowDropsThePendingRowUnasked) {
    struct Case {
        const char* name;
        bool newRow;
        bool switchLog;
    };
    const auto other = freshFolder("editing-other") / "OTHER.DB";
    createLog(engine, other.string(), 2);
    for (const Case& c :
         {Case{"edit, switch", false, true}, Case{"edit, close", false, false},
          Case{"new row, switch", true, true}, Case{"new row, close", true, false}}) {
        SCOPED_TRACE(c.name);
        createDefaultLog(3);
        openWindow();
        // The open dialog is answered with the other log's path, and every modal box shown is
        // counted in dialog.answers.shown.
        OpenDialogAnswer dialog(other.string());
        if (c.newRow) {
            key(Qt::Key_Insert);
            typeInCell("FormName", "frmLost");
        } else {
            tabInto(*form->DBEdit1);
            type("frmLost");
        }
        if (c.switchLog) {
            // Switching logs leaves the new table in Browse with its two rows, and no box asks
            // about the lost row.
            act([&] { click(*form->bOpen); });
            EXPECT_EQ(table().tableName(), other.string());
            EXPECT_EQ(state(), DataSetState::Browse);
            EXPECT_EQ(grid().rowCount(), 2);
        } else {
            act([&] { form->close(); });
            // The form is destroyed after closing, so the next case starts with a new window.
            form.reset();
        }
        // Only the file dialog may appear, and only when switching; no discard question is ever
        // shown.
        EXPECT_EQ(dialog.answers.shown.size(), c.switchLog ? 1u : 0u);  // the open dialog only
        EXPECT_TRUE(failures.messages.empty()) << failures.messages[0];
        // In all four cases "frmLost" is not written, so the bytes match those taken when the
        // window opened.
        EXPECT_TRUE(fileUnchanged());
    }
}

}  // namespace
}  // namespace errlog::ui::test
