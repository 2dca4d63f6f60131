// The log table over dBASE logs: opened like a Paradox log, browsed, changed, added to and
// deleted from; a dBASE IV log, whose field names were cut to ten characters, reports the
// first view whose field it lacks and still shows its rows.
#include <string>

#include "cli/sample_log.h"
#include "failure_text.h"
#include "log/log_error.h"
#include "log_file_test.h"

namespace errlog::log::test {
namespace {

using errlog::testing::failure;

class DbaseLogTest : public LogFileTest {
protected:
    std::string sample(const std::string& name, int level) {
        const auto file = (folder_ / name).string();
        cli::SampleOptions options;
        options.rows = 5;
        options.level = level;
        cli::writeSampleLog(engine_, file, options);
        return file;
    }
};

TEST_F(DbaseLogTest, LevelSevenLogIsBrowsedChangedAddedToAndDeletedFrom) {
    const auto name = sample("LOG.DBF", 7);
    auto owner = logOver(name);
    LogTable& log = *owner;
    DataSource source;
    source.setDataSet(&log);
    TestViews views(source);
    log.open();
    ASSERT_TRUE(log.active());
    EXPECT_TRUE(log.canModify());
    EXPECT_EQ(views.grid->rows, 5);
    EXPECT_FALSE(views.edit(5).shown.empty());  // ExceptObject
    EXPECT_FALSE(views.memo->shown.empty());     // SenderProp

    log.next();
    log.edit();
    log.setFieldValue(*log.findField("Operation"), std::string("Čiščenje"));
    log.post();
    // An insert goes after the last record, where the views then show it.
    log.first();
    log.insert();
    log.setFieldValue(*log.findField("AppName"), std::string("Plače"));
    log.setFieldValue(*log.findField("Cas"), engine::Value(engine::Timestamp{63'800'000'000'000.0}));
    log.post();
    EXPECT_EQ(log.recordCount(), 6u);
    EXPECT_EQ(log.findField("AppName")->displayText(), "Plače");
    EXPECT_FALSE(log.hasRowAfter());
    EXPECT_EQ(log.recNo(), 0u);  // a dBASE table numbers no rows
    log.first();
    log.deleteRecord();
    EXPECT_EQ(log.recordCount(), 5u);
    log.close();

    // What another opener finds: the first row gone, the change and the new row kept.
    const auto again = logOver(name);
    again->open();
    EXPECT_EQ(again->findField("Operation")->displayText(), "Čiščenje");
    again->last();
    EXPECT_EQ(again->findField("AppName")->displayText(), "Plače");
}

TEST_F(DbaseLogTest, LevelFourLogReportsTheFirstFieldItLacksAndShowsItsRows) {
    auto owner = logOver(sample("LOG4.DBF", 4));
    LogTable& log = *owner;
    DataSource source;
    source.setDataSet(&log);
    TestViews views(source);
    // ControlNam and ExceptObje at dBASE IV: one report, of the view the open checks first.
    EXPECT_EQ(failure<ComponentError>([&] { log.open(); }),
              "DBEdit5: Field 'ExceptObject' not found");
    ASSERT_TRUE(log.active());
    EXPECT_EQ(views.grid->rows, 5);
    EXPECT_FALSE(views.memo->shown.empty());
}

}  // namespace
}  // namespace errlog::log::test
