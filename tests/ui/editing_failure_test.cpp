// Editing rows from the window when something refuses: what the user is told, where the
// focus and the current row stay, and that the table file is left as it was.
#include "editing_testing.h"

namespace errlog::ui::test {
namespace {

using log::DataSetState;

// True when text begins with prefix: rfind starting at position 0 can only match there, so it
// returns 0 or npos.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

TEST_F(EditingTest, ARowLockedByAnotherUserRefusesTheEditAndLosesTheKeystroke) {
    // Three rows are written to the default log file; the other user opens the same table and
    // locks row 0, the row the window starts on.
    createDefaultLog(3);
    openWindow();
    OtherUser other;
    other.table->lockRow(0);
    const QString formName = form->DBEdit1->text();
    const QString memo = form->DBMemo1->toPlainText();
    for (const char* view : {"DBEdit1", "DBMemo1", "wwDBGrid1"}) {
        SCOPED_TRACE(view);
        // Messages are cleared on each pass, so each view is checked for exactly one refusal.
        failures.messages.clear();
        if (std::string(view) == "wwDBGrid1") {
            clickOn(grid());
            typeInCell("FormName", "x");
            // The refusal also keeps the cell editor from opening.
            EXPECT_FALSE(grid().editorOpen());
        } else {
            tabInto(*form->findChild<QWidget*>(view));
            type("x");
        }
        ASSERT_EQ(failures.messages.size(), 1u);
        EXPECT_PRED2(startsWith, failures.messages[0], "Record locked by another user.");
        EXPECT_EQ(state(), DataSetState::Browse);
        // The row indicator keeps the triangle of a browsed row, not the I-beam of an edited one.
        EXPECT_EQ(glyph(), Glyph::Triangle);
        EXPECT_EQ(form->DBEdit1->text(), formName);
        EXPECT_EQ(form->DBMemo1->toPlainText(), memo);
    }

    // Once the other user lets go, the same key starts the edit.
    other.table->unlockRow(0);
    failures.messages.clear();
    tabInto(*form->DBEdit1);
    type("x");
    // On failure, the message that was not expected is printed.
    EXPECT_TRUE(failures.messages.empty()) << failures.messages[0];
    EXPECT_EQ(state(), DataSetState::Edit);
    EXPECT_EQ(form->DBEdit1->text(), "x");
    // Starting an edit writes nothing, so the file still matches what was created.
    EXPECT_TRUE(fileUnchanged());
}

TEST_F(EditingTest, ACellTextTheFieldCannotTakeIsRefusedOnLeavingTheCellAndAtTheSave) {
    struct Case {
        const char* typed;
        const char* message;
    };
    // The first text is not an integer at all; the second is an integer out of range, reported
    // with the number and the range written in exponent form.
    for (const Case& c : {Case{"1-2", "'1-2' is not a valid integer value for field 'TickCount'"},
                          Case{"99999999999",
                               "1e+11 is not a valid value for field 'TickCount'. The allowed "
                               "range is -2.14748e+09 to 2.14748e+09"}}) {
        SCOPED_TRACE(c.typed);
        createDefaultLog(3);
        openWindow();
        const std::string tickCount = storedText(0, kTickCount);
        typeInCell("TickCount", c.typed);
        // Tab tries to leave the cell and Down tries to leave the row, and each gives one of the
        // two equal messages.
        key(Qt::Key_Tab);
        key(Qt::Key_Down);
        ASSERT_EQ(failures.messages.size(), 2u);
        for (const auto& message : failures.messages) EXPECT_EQ(message, c.message);
        EXPECT_EQ(state(), DataSetState::Edit);
        EXPECT_EQ(grid().currentRow(), 0);
        EXPECT_EQ(grid().currentColumn(), column("TickCount"));
        EXPECT_EQ(focused(), "CellEditor");
        EXPECT_EQ(grid().cellEditor()->text(), c.typed);
        // The field keeps its stored value; the typed text stays only in the cell editor.
        EXPECT_EQ(table().findField("TickCount")->asString(), tickCount);
        EXPECT_TRUE(fileUnchanged());

        // Esc gives the cell its value back; the row, unchanged, is then left without a word.
        key(Qt::Key_Escape);
        // After Esc the row is unchanged, so Down leaves it without a new message and without a
        // write.
        key(Qt::Key_Down);
        EXPECT_EQ(failures.messages.size(), 2u);
        EXPECT_EQ(state(), DataSetState::Browse);
        EXPECT_EQ(grid().currentRow(), 1);
        EXPECT_TRUE(fileUnchanged());
    }
}

// A move that leaves the focus where it is, as the scroll bar's, hands the edit's text over
// with the save, and a refusal there keeps everything as typed.
TEST_F(EditingTest, ADetailEditsTextTheFieldCannotTakeRefusesTheSave) {
    createDefaultLog(
        3,
        [](engine::TableStructure& s) {
            // Operation becomes a Short with no picture, holding 5 in every row.
            s.fields[kOperation].kind = engine::FieldKind::Short;
            s.fields[kOperation].size = 0;
            s.fields[kOperation].check.picture.clear();
        },
        [](engine::Row& row, int) { row[kOperation] = std::int64_t{5}; });
    openWindow();
    tabInto(*form->DBEdit7);
    type("99999");
    // The scroll step moves the row without moving the focus out of DBEdit7, so the text is handed
    // over with the save.
    act([&] { grid().verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); });
    ASSERT_EQ(failures.messages.size(), 1u);
    EXPECT_EQ(failures.messages[0],
              "99999 is not a valid value for field 'Operation'. The allowed range is -32768 to "
              "32767");
    EXPECT_EQ(focused(), "DBEdit7");
    EXPECT_EQ(form->DBEdit7->text(), "99999");
    EXPECT_EQ(table().findField("Operation")->asString(), "5");
    EXPECT_EQ(grid().currentRow(), 0);
    EXPECT_EQ(state(), DataSetState::Edit);
    EXPECT_TRUE(fileUnchanged());
}

TEST_F(EditingTest, AnEmptyRequiredFieldRefusesTheSaveAndTakesTheFocusToItsView) {
    struct Case {
        const char* field;
        const char* view;
        const char* focusAfter;
    };
    const Case cases[] = {
        {"FormName", "DBEdit1", "DBEdit1"},
        {"SenderProp", "DBMemo1", "DBMemo1"},
        {"AppName", "wwDBGrid1", "wwDBGrid1"},  // no detail view: the focus stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // The field emptied in each case is the one the message must name.
        createDefaultLog(3, [](engine::TableStructure& s) {
            for (auto& f : s.fields)
                if (f.name == "FormName" || f.name == "SenderProp") f.check.required = true;
        });
        openWindow();
        if (std::string(c.view) == "wwDBGrid1") {
            // Typing nothing into the cell only brings it up; F2 and Delete then empty it, which
            // starts the edit.
            typeInCell(c.field, "");
            key(Qt::Key_F2);
            key(Qt::Key_Delete);
        } else {
            clickOn(*form->findChild<QWidget*>(c.view));
            // Ctrl+A selects all of the control's text, so Delete empties it.
            key(Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
            key(Qt::Key_Delete);
        }
        ASSERT_EQ(state(), DataSetState::Edit);
        // Clicking another row asks for the save that the empty field refuses.
        clickCell(1, "ObjectName");
        ASSERT_EQ(failures.messages.size(), 1u);
        EXPECT_EQ(failures.messages[0], "Field '" + std::string(c.field) + "' must have a value");
        EXPECT_EQ(focused(), c.focusAfter);
        EXPECT_EQ(state(), DataSetState::Edit);
        EXPECT_EQ(grid().currentRow(), 0);
        // The I-beam glyph marks the row as still in Edit.
        EXPECT_EQ(glyph(), Glyph::IBeam);
        EXPECT_EQ(table().findField(c.field)->asString(), "");
        EXPECT_TRUE(fileUnchanged());
    }
}

TEST_F(EditingTest, PicturesAreCheckedOnlyForALogOpenedByItsDbName) {
    for (bool byDbName : {false, true}) {
        SCOPED_TRACE(byDbName ? "by its .DB name" : "by the default name");
        createDefaultLog(3);
        openWindow();
        std::string dataFile;
        // The data file is the .DB file in the directory; if there were several, the last one
        // listed would be taken.
        for (const auto& entry : std::filesystem::directory_iterator(driveC()))
            if (entry.path().extension() == ".DB") dataFile = entry.path().string();
        if (byDbName) {
            // The dialog answer makes the Open button pick the data file, so the table is named by
            // its .DB path.
            OpenDialogAnswer dialog(dataFile);
            act([&] { click(*form->bOpen); });
            ASSERT_EQ(table().tableName(), dataFile);
        }
        tabInto(*form->DBEdit7);
        type("9lives");  // the table's picture wants letters, the first upper case
        clickCell(1, "Operation");
        // Opened by the default name, the picture isn't checked: the row saves and the grid moves
        // to row 1.
        if (!byDbName) {
            EXPECT_TRUE(failures.messages.empty()) << failures.messages[0];
            EXPECT_EQ(storedText(0, kOperation), "9lives");
            EXPECT_EQ(grid().currentRow(), 1);
            continue;
        }
        ASSERT_EQ(failures.messages.size(), 1u);
        EXPECT_EQ(failures.messages[0], "Invalid characters. Field : Operation");
        EXPECT_EQ(focused(), "DBEdit7");
        EXPECT_EQ(form->DBEdit7->text(), "9lives");
        EXPECT_EQ(state(), DataSetState::Edit);
        EXPECT_EQ(grid().currentRow(), 0);
        EXPECT_EQ(glyph(), Glyph::IBeam);
        EXPECT_TRUE(fileUnchanged());

        // Corrected, the row is saved by the next move.
        key(Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
        // After Ctrl+A, this replaces the refused text with text that fits the picture.
        type("Nine");
        clickCell(1, "Operation");
        // No new message: the corrected row saves.
        EXPECT_EQ(failures.messages.size(), 1u);
        EXPECT_EQ(storedText(0, kOperation), "Nine");
        EXPECT_EQ(grid().currentRow(), 1);
    }
}

TEST_F(EditingTest, AWriteTheEngineRefusesKeepsTheRowInEditWithTheUsersValues) {
    struct Case {
        const char* name;
        bool keyed;
        const char* field;
        const char* typed;
        const char* message;
    };
    const Case cases[] = {
        {"key violation", true, "AppName", "App2", "Key violation."},
        {"validity check", false, "TickCount", "-5", "Minimum validity check failed."},
        {"code page", false, "FormName", "\xe6\xbc\xa2",
         "Text contains characters the table's code page cannot hold."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // keyFieldCount 1 makes AppName a key, and naming the rows App1 to App3 makes App2 typed
        // on row 0 collide with row 1.
        createDefaultLog(
            3, [&](engine::TableStructure& s) { s.keyFieldCount = c.keyed ? 1 : 0; },
            [](engine::Row& row, int i) { row[kAppName] = "App" + std::to_string(i + 1); });
        openWindow();
        // The typed text is read as UTF-8, so the code-page case can carry characters the table's
        // code page cannot hold.
        const QString typed = QString::fromUtf8(c.typed);
        typeInCell(c.field, typed);
        key(Qt::Key_Down);
        ASSERT_EQ(failures.messages.size(), 1u);
        EXPECT_PRED2(startsWith, failures.messages[0], c.message);
        EXPECT_EQ(state(), DataSetState::Edit);
        EXPECT_EQ(grid().currentRow(), 0);
        EXPECT_EQ(glyph(), Glyph::IBeam);
        EXPECT_EQ(table().findField(c.field)->asString(), typed.toStdString());
        EXPECT_EQ(grid().cellText(0, column(c.field)), typed);
        EXPECT_TRUE(fileUnchanged());

        // Discarded from the grid, the row shows the file's values again.
        ModalAnswers yes(clickButton(QMessageBox::Yes));
        // Yes was set up before Esc to answer the discard question, so the box doesn't block.
        key(Qt::Key_Escape);
        EXPECT_EQ(yes.shown.size(), 1u);
        EXPECT_EQ(state(), DataSetState::Browse);
        // The field's index is cast to SampleField to read the same column back from the file.
        EXPECT_EQ(table().findField(c.field)->asString(),
                  storedText(0, static_cast<SampleField>(table().findField(c.field)->index())));
        EXPECT_TRUE(fileUnchanged());
    }
}

TEST_F(EditingTest, ALogThatCannotBeModifiedRefusesInsertAndIgnoresTypingAndDelete) {
    createDefaultLog(3);
    // Removing write permission from every file in the directory leaves the log unmodifiable.
    for (const auto& entry : std::filesystem::directory_iterator(driveC()))
        std::filesystem::permissions(
            entry.path(), std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    openWindow();
    ASSERT_FALSE(table().canModify());
    ModalAnswers answers(clickButton(QMessageBox::Ok));
    key(Qt::Key_Insert);
    ASSERT_EQ(failures.messages.size(), 1u);
    // Insert alone gives a message; Ctrl+Delete, typing in the grid and typing in DBEdit1 add none
    // and show no box.
    EXPECT_EQ(failures.messages[0], "tbError: Cannot modify a read-only dataset");
    key(Qt::Key_Delete, Qt::ControlModifier);
    typeInCell("FormName", "x");
    tabInto(*form->DBEdit1);
    type("x");
    EXPECT_EQ(failures.messages.size(), 1u);
    EXPECT_TRUE(answers.shown.empty());
    EXPECT_EQ(state(), DataSetState::Browse);
    EXPECT_EQ(grid().rowCount(), 3);
    EXPECT_EQ(glyph(), Glyph::Triangle);
    EXPECT_EQ(form->DBEdit1->text().toStdString(), storedText(0, kFormName));
}

TEST_F(EditingTest, CtrlDeleteConfirmedOnAnEmptyLogIsRefused) {
    createDefaultLog(0);
    openWindow();
    ModalAnswers answers(clickButton(QMessageBox::Ok));
    // The confirmation box is shown and answered Ok; only then does the empty data set refuse.
    key(Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].text, "Delete record?");
    ASSERT_EQ(failures.messages.size(), 1u);
    EXPECT_EQ(failures.messages[0], "tbError: Cannot perform this operation on an empty dataset");
    EXPECT_EQ(state(), DataSetState::Browse);
    EXPECT_TRUE(fileUnchanged());
}

}  // namespace
}  // namespace errlog::ui::test

namespace errlog::ui::test {
namespace {

// Rows are deleted by their place: one that another program removed or changed since the
// window showed it must not take the row that now stands there with it. The user is told,
// and sees the row that stands there now.
TEST_F(EditingTest, DeletingARowAnotherUserRemovedOrChangedFirstDeletesNoOtherRow) {
    for (bool removed : {true, false}) {
        SCOPED_TRACE(removed ? "removed" : "changed");
        createDefaultLog(3);
        openWindow();
        // Down makes row 1 current before the other user acts on it.
        key(Qt::Key_Down);
        {
            // The block ends the other user's session before the window tries the delete.
            OtherUser other;
            if (removed) {
                other.table->deleteRow(1);
            } else {
                // Changing a row goes through lockRow and then updateRow at the same place.
                auto row = other.table->lockRow(1);
                row[kFormName] = std::string("frmTheirs");
                other.table->updateRow(1, row);
            }
        }
        // The file's rows are copied so that any row lost or changed by the delete is caught.
        std::vector<engine::Row> rows;
        for (std::uint32_t i = 0; i < storedCount(); ++i) rows.push_back(stored(i));
        ModalAnswers answers(clickButton(QMessageBox::Ok));
        key(Qt::Key_Delete, Qt::ControlModifier);
        EXPECT_EQ(answers.shown.size(), 1u);
        ASSERT_EQ(failures.messages.size(), 1u);
        EXPECT_EQ(failures.messages[0],
                  "Record was changed or deleted by another user.\nTable: c:\\BrindleError");
        ASSERT_EQ(storedCount(), rows.size());
        // Each row matches field for field, so no other row was deleted in place of the one that
        // changed.
        for (std::uint32_t i = 0; i < rows.size(); ++i) EXPECT_EQ(stored(i), rows[i]);
        EXPECT_EQ(state(), log::DataSetState::Browse);
        EXPECT_EQ(grid().rowCount(), static_cast<int>(rows.size()));
        // The views show the file as it is now.
        EXPECT_EQ(form->DBEdit1->text().toStdString(), storedText(1, kFormName));
        OtherUser other;
        EXPECT_NO_THROW(other.table->lockRow(1));  // no lock left behind
    }
}

}  // namespace
}  // namespace errlog::ui::test
