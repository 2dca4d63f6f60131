#include <gtest/gtest.h>

#include "failure_text.h"
#include "fake_table.h"
#include "log/data_source.h"
#include "log/log_error.h"
#include "log/log_table.h"
#include "test_views.h"

namespace errlog::log::test {
namespace {

namespace code = engine::code;

using errlog::testing::failure;

// A log of three rows with the window's views bound.
class EditTest : public ::testing::Test {
protected:
    EditTest() {
        log.store->rows = {errorLogRow("A", 1), errorLogRow("B", 2), errorLogRow("C", 3)};
        source.setDataSet(&log.table);
    }
    void open() {
        log.table.open();
        ASSERT_TRUE(log.table.active());
    }
    Field& field(const char* name) { return *log.table.findField(name); }
    std::string stored(std::size_t row, std::size_t column) {
        return engine::plainText(log.store->rows.at(row).at(column));
    }

    FakeLog log;
    DataSource source;
    TestViews views{source};
};

TEST_F(EditTest, EditLocksTheRowAndReadsItAgain) {
    open();
    log.store->rows[0][0] = std::string("changed elsewhere");
    log.table.edit();
    EXPECT_EQ(log.table.state(), DataSetState::Edit);
    EXPECT_FALSE(log.table.modified());
    EXPECT_TRUE(log.store->locked.contains(0));
    EXPECT_EQ(field("AppName").asString(), "changed elsewhere");
}

TEST_F(EditTest, RowLockedElsewhereKeepsBrowseState) {
    open();
    log.store->lockedByOthers = {0};
    EXPECT_THROW(log.table.edit(), engine::EngineError);
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
}

TEST_F(EditTest, SavedEditIsWrittenInPlaceAndTheLockFreed) {
    open();
    log.table.edit();
    field("Error").setText("Out of memory");
    EXPECT_TRUE(log.table.modified());
    log.table.post();
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
    EXPECT_FALSE(log.table.modified());
    EXPECT_EQ(stored(0, 10), "Out of memory");
    EXPECT_TRUE(log.store->locked.empty());
    EXPECT_EQ(views.edit(6).shown, "Out of memory");
}

TEST_F(EditTest, CancelReleasesTheLockAndShowsTheStoredValues) {
    open();
    log.table.edit();
    field("Error").setText("typed");
    EXPECT_EQ(views.edit(6).shown, "typed");
    log.table.cancel();
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
    EXPECT_TRUE(log.store->locked.empty());
    EXPECT_EQ(views.edit(6).shown, "Key violation");
    EXPECT_EQ(log.store->writes, 0);
}

TEST_F(EditTest, LeavingTheRowSavesAChangedRowAndCancelsAnUntouchedOne) {
    open();
    log.table.edit();
    views.edit(1).type("frmNova");  // handed to the row when the row is left
    log.table.next();
    EXPECT_EQ(stored(0, 3), "frmNova");
    EXPECT_EQ(log.table.recNo(), 2u);

    log.table.edit();
    log.table.next();
    EXPECT_EQ(log.store->writes, 1);
    EXPECT_EQ(log.table.recNo(), 3u);
    EXPECT_TRUE(log.store->locked.empty());
}

TEST_F(EditTest, FailedSaveKeepsTheRowItsStateAndTheUsersValues) {
    open();
    log.table.edit();
    field("Error").setText("typed");
    log.store->failNextWrite = code::KeyViolation;
    EXPECT_THROW(log.table.next(), engine::EngineError);
    EXPECT_EQ(log.table.state(), DataSetState::Edit);
    EXPECT_EQ(log.table.recNo(), 1u);
    EXPECT_EQ(field("Error").asString(), "typed");
    EXPECT_EQ(stored(0, 10), "Key violation");
}

TEST_F(EditTest, InsertPlacesTheNewRowBeforeTheCurrentOneAndAppendAfterTheLast) {
    open();
    log.table.next();
    log.table.insert();
    EXPECT_EQ(log.table.state(), DataSetState::Insert);
    EXPECT_EQ(views.edit(1).shown, "");
    field("AppName").setText("new");
    log.table.post();
    ASSERT_EQ(log.store->rows.size(), 4u);
    EXPECT_EQ(stored(1, 0), "new");
    EXPECT_EQ(log.table.recNo(), 2u);

    log.table.append();
    field("AppName").setText("last");
    log.table.post();
    EXPECT_EQ(stored(4, 0), "last");
    EXPECT_EQ(log.table.recNo(), 5u);
}

TEST_F(EditTest, NewRowStartsWithTheDefaultsAndAnUntouchedOneDisappears) {
    log.store->info.structure.fields[8].check.defaultValue = std::string("EAccessViolation");
    open();
    log.table.insert();
    EXPECT_EQ(field("ExceptObject").asString(), "EAccessViolation");
    log.table.next();
    EXPECT_EQ(log.store->rows.size(), 3u);
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
}

TEST_F(EditTest, EditOnAnEmptyTableStartsANewRow) {
    log.store->rows.clear();
    open();
    log.table.edit();
    EXPECT_EQ(log.table.state(), DataSetState::Insert);
}

TEST_F(EditTest, AutoEditStartsAnEditOnlyFromBrowse) {
    open();
    EXPECT_TRUE(views.edit(1).edit());
    EXPECT_EQ(log.table.state(), DataSetState::Edit);
    log.table.cancel();
    source.setAutoEdit(false);
    EXPECT_FALSE(views.edit(1).edit());
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
}

TEST_F(EditTest, ValuesCannotBeSetWhileBrowsing) {
    open();
    EXPECT_EQ(failure<ComponentError>([&] { field("Error").setText("x"); }),
              "tbError: Dataset not in edit or insert mode");
}

TEST_F(EditTest, RequiredFieldWithoutValueStopsTheSaveAndTakesTheFocus) {
    log.store->info.structure.fields[3].check.required = true;  // FormName
    open();
    log.table.edit();
    views.edit(1).type("");
    EXPECT_EQ(failure<FieldError>([&] { log.table.post(); }), "Field 'FormName' must have a value");
    EXPECT_TRUE(views.edit(1).focused);
    EXPECT_EQ(log.table.state(), DataSetState::Edit);
    EXPECT_EQ(log.store->writes, 0);
}

TEST_F(EditTest, PicturesAreCheckedOnlyForNamesThatCountAsParadoxTables) {
    log.store->info.structure.fields[7].check.picture = "&*?";  // Operation
    log.table.setValidateWithMask(true);
    struct Case {
        const char* name;
        bool checked;
    };
    const Case cases[] = {{"c:\\BrindleError", false},   {"c:\\logs\\ERRLOG.DB", true},
                          {"c:\\logs\\errlog.db", true}, {"c:\\logs\\errlog.dbf", false},
                          {"c:\\x.db\\log", false},      {"c:\\x.db\\lab", true}};
    for (const auto& c : cases) {
        log.table.close();
        log.table.setTableName(c.name);
        open();
        log.table.edit();
        views.edit(7).type("9x");
        const auto message = failure<FieldError>([&] { log.table.post(); });
        if (c.checked) {
            EXPECT_EQ(message, "Invalid characters. Field : Operation") << c.name;
            EXPECT_TRUE(views.edit(7).focused);
            EXPECT_EQ(log.table.state(), DataSetState::Edit);
        } else {
            EXPECT_EQ(message, "(no failure)") << c.name;
        }
        views.edit(7).focused = false;
    }
}

TEST_F(EditTest, MatchingPictureAndSwitchedOffCheckSave) {
    log.store->info.structure.fields[7].check.picture = "&*?";
    log.table.setTableName("ERRLOG.DB");
    log.table.setValidateWithMask(true);
    open();
    log.table.edit();
    views.edit(7).type("Post");
    log.table.post();
    log.table.setValidateWithMask(false);
    log.table.edit();
    views.edit(7).type("9x");
    log.table.post();
    EXPECT_EQ(log.store->writes, 2);
}

TEST_F(EditTest, DeleteRemovesTheRowAndTreatsAVanishedRowAsDone) {
    open();
    log.table.next();
    log.table.deleteRecord();
    ASSERT_EQ(log.store->rows.size(), 2u);
    EXPECT_EQ(stored(1, 0), "C");
    EXPECT_EQ(field("AppName").asString(), "C");

    log.table.last();
    log.store->rows.pop_back();  // deleted by someone else meanwhile
    log.table.deleteRecord();
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
}

// Rows are deleted by position. When the row at the current position is no longer the one
// on view, it is kept, the views show the file as it is now, and the user is told.
TEST_F(EditTest, DeleteKeepsARowThatIsNoLongerTheOneOnViewAndSaysSo) {
    struct Case {
        const char* name;
        void (*elsewhere)(FakeStore&);
        std::vector<std::string> appNamesAfter;
        const char* shownAfter;  // DBEdit1, FormName
    };
    const Case cases[] = {
        {"changed",
         [](FakeStore& s) { s.rows[1][3] = std::string("frmTheirs"); },
         {"A", "B", "C"},
         "frmTheirs"},
        {"the row before it removed",
         [](FakeStore& s) {
             s.rows.erase(s.rows.begin());
             s.rows[1][3] = std::string("frmNext");
         },
         {"B", "C"},
         "frmNext"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.store->rows = {errorLogRow("A", 1), errorLogRow("B", 2), errorLogRow("C", 3)};
        log.table.close();
        open();
        log.table.next();
        ASSERT_EQ(views.edit(1).shown, "frmGlavna");
        c.elsewhere(*log.store);
        views.events.clear();
        try {
            log.table.deleteRecord();
            FAIL() << "deleted";
        } catch (const engine::EngineError& e) {
            EXPECT_EQ(e.code(), code::RecordChanged);
            EXPECT_STREQ(e.what(),
                         "Record was changed or deleted by another user.\nTable: c:\\BrindleError");
        }
        std::vector<std::string> appNames;
        for (std::size_t i = 0; i < log.store->rows.size(); ++i) appNames.push_back(stored(i, 0));
        EXPECT_EQ(appNames, c.appNamesAfter);
        EXPECT_EQ(log.store->writes, 0);
        EXPECT_TRUE(log.store->locked.empty());
        EXPECT_EQ(log.table.state(), DataSetState::Browse);
        EXPECT_EQ(log.table.recNo(), 2u);
        EXPECT_EQ(views.edit(1).shown, c.shownAfter);
        EXPECT_FALSE(views.events.empty());
    }
}

TEST_F(EditTest, DeleteInInsertStateDropsTheNewRowAndOnAnEmptyTableIsRefused) {
    open();
    log.table.insert();
    log.table.deleteRecord();
    EXPECT_EQ(log.store->rows.size(), 3u);
    EXPECT_EQ(log.table.state(), DataSetState::Browse);

    log.store->rows.clear();
    log.table.close();
    open();
    EXPECT_EQ(failure<ComponentError>([&] { log.table.deleteRecord(); }),
              "tbError: Cannot perform this operation on an empty dataset");
}

TEST_F(EditTest, ClosingWithARowInEditWritesNothing) {
    open();
    log.table.edit();
    field("Error").setText("lost");
    log.table.close();
    EXPECT_EQ(log.table.state(), DataSetState::Closed);
    EXPECT_EQ(log.store->writes, 0);
    EXPECT_EQ(stored(0, 10), "Key violation");
    EXPECT_TRUE(log.store->locked.empty());
    EXPECT_EQ(views.edit(6).shown, "");
}

}  // namespace
}  // namespace errlog::log::test
