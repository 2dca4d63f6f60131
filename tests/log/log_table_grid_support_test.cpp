// What the grid asks of the log table beyond the detail views: jumps, where a new row
// stands, the picture that applies, and per field its alignment and the characters it takes.
#include <gtest/gtest.h>

#include "fake_table.h"
#include "log/data_source.h"
#include "log/field.h"
#include "log/log_table.h"
#include "test_views.h"

namespace errlog::log::test {
namespace {

using engine::FieldKind;

class GridSupportTest : public ::testing::Test {
protected:
    GridSupportTest() {
        for (int i = 0; i < 5; ++i) log.store->rows.push_back(errorLogRow("R", i));
        source.setDataSet(&log.table);
    }
    Field& field(const char* name) { return *log.table.findField(name); }

    FakeLog log;
    DataSource source;
    TestViews views{source};
};

TEST_F(GridSupportTest, GoToClampsAndLeavesTheRowFirst) {
    log.table.open();
    log.table.goTo(4);
    EXPECT_EQ(log.table.recNo(), 4u);
    log.table.goTo(99);
    EXPECT_EQ(log.table.recNo(), 5u);
    log.table.goTo(0);
    EXPECT_EQ(log.table.recNo(), 1u);

    // A changed row is saved before the jump.
    log.table.edit();
    views.edit(1).type("saved");
    log.table.goTo(3);
    EXPECT_EQ(log.table.recNo(), 3u);
    EXPECT_EQ(engine::plainText(log.store->rows[0][3]), "saved");
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
}

TEST_F(GridSupportTest, InsertPositionAndEnd) {
    log.table.open();
    log.table.goTo(3);
    log.table.insert();
    EXPECT_EQ(log.table.insertPosition(), 2u);
    EXPECT_FALSE(log.table.insertingAtEnd());
    log.table.cancel();
    EXPECT_FALSE(log.table.insertingAtEnd());  // browse state

    log.table.append();
    EXPECT_EQ(log.table.insertPosition(), 5u);
    EXPECT_TRUE(log.table.insertingAtEnd());

    // Insert on an empty table places the row at the end, too.
    log.table.close();
    log.store->rows.clear();
    log.table.open();
    log.table.insert();
    EXPECT_EQ(log.table.insertPosition(), 0u);
    EXPECT_TRUE(log.table.insertingAtEnd());
}

TEST_F(GridSupportTest, PictureAppliesOnlyToTablesNamedAsParadoxTables) {
    log.store->info.structure.fields[7].check.picture = "&*?";
    log.table.open();
    EXPECT_EQ(log.table.pictureOf(field("Operation")), "");
    log.table.close();
    log.table.setTableName("c:\\logs\\ERRLOG.DB");
    log.table.open();
    EXPECT_EQ(log.table.pictureOf(field("Operation")), "&*?");
    EXPECT_EQ(log.table.pictureOf(field("Error")), "");
}

TEST_F(GridSupportTest, AlignmentMemoAndModifiability) {
    log.table.open();
    EXPECT_EQ(field("TickCount").alignment(), FieldAlignment::Right);
    EXPECT_EQ(field("BuildNo").alignment(), FieldAlignment::Right);
    EXPECT_EQ(field("AppName").alignment(), FieldAlignment::Left);
    EXPECT_EQ(field("Cas").alignment(), FieldAlignment::Left);
    EXPECT_TRUE(field("SenderProp").isMemo());
    EXPECT_FALSE(field("Error").isMemo());
    EXPECT_TRUE(field("Error").canModify());

    log.table.close();
    log.store->info.readOnly = true;
    log.openFailures = {engine::code::TableReadOnly};
    log.table.open();
    EXPECT_FALSE(field("Error").canModify());
}

TEST(FieldChars, NumberKindsTakeOnlyWhatANumberIsWrittenWith) {
    FakeLog log;
    log.store->info.structure.fields = {
        {"Name", FieldKind::Alpha, 5, {}},   {"Count", FieldKind::Long, 0, {}},
        {"Build", FieldKind::Short, 0, {}},  {"Rate", FieldKind::Number, 0, {}},
        {"Price", FieldKind::Money, 0, {}},  {"Amount", FieldKind::Bcd, 2, {}},
        {"Cas", FieldKind::Timestamp, 0, {}}};
    log.table.open();
    struct Case {
        const char* field;
        const char32_t* accepted;
        const char32_t* refused;
    };
    // The fake desktop's formats: decimal comma, thousands full stop.
    const Case cases[] = {
        {"Name", U"aZ9 ,.-č", U""}, {"Count", U"0123456789+-", U"a,.eE č"},
        {"Build", U"-7", U"x"},     {"Rate", U"09+-,eE", U"a. x"},
        {"Price", U"5,-", U"$"},    {"Amount", U"5,-+", U"eE."},
        {"Cas", U"1.:/ a", U""},
    };
    for (const auto& c : cases) {
        const Field& f = *log.table.findField(c.field);
        for (const char32_t* ch = c.accepted; *ch; ++ch)
            EXPECT_TRUE(f.isValidChar(*ch)) << c.field << " U+" << std::hex << int(*ch);
        for (const char32_t* ch = c.refused; *ch; ++ch)
            EXPECT_FALSE(f.isValidChar(*ch)) << c.field << " U+" << std::hex << int(*ch);
    }

    // Where the full stop does not group thousands it is taken as the decimal point.
    log.desktop.formatsValue.thousandSeparator = " ";
    EXPECT_TRUE(log.table.findField("Rate")->isValidChar(U'.'));
    EXPECT_FALSE(log.table.findField("Count")->isValidChar(U'.'));
}

}  // namespace
}  // namespace errlog::log::test
