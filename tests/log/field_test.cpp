#include "log/field.h"

#include <gtest/gtest.h>

#include "fake_table.h"
#include "log/log_error.h"

namespace errlog::log::test {
namespace {

using engine::FieldKind;

// One row of every kind the views convert, in edit state.
class FieldTest : public ::testing::Test {
protected:
    FieldTest() {
        log.store->info.structure.fields = {
            {"Name", FieldKind::Alpha, 5, {}},  {"Count", FieldKind::Long, 0, {}},
            {"Build", FieldKind::Short, 0, {}}, {"Rate", FieldKind::Number, 0, {}},
            {"Price", FieldKind::Money, 0, {}}, {"Day", FieldKind::Date, 0, {}},
            {"At", FieldKind::Time, 0, {}},     {"Cas", FieldKind::Timestamp, 0, {}},
            {"Ok", FieldKind::Logical, 0, {}},  {"Amount", FieldKind::Bcd, 2, {}},
            {"Notes", FieldKind::Memo, 10, {}}, {"Id", FieldKind::AutoIncrement, 0, {}},
        };
        log.store->rows = {engine::Row(12)};
        log.table.open();
        log.table.edit();
    }
    Field& field(const char* name) { return *log.table.findField(name); }

    FakeLog log;
};

TEST_F(FieldTest, TextIsConvertedByTheFieldsKind) {
    struct Case {
        const char* field;
        const char* text;
        const char* display;
        const char* edit;
    };
    const Case cases[] = {
        {"Name", "Ljubljana", "Ljubl", "Ljubl"},
        {"Name", "Čšžćđé", "Čšžćđ", "Čšžćđ"},
        {"Count", " -42 ", "-42", "-42"},
        {"Build", "32767", "32767", "32767"},
        {"Rate", "1234,5", "1234,5", "1234,5"},
        {"Price", "-1234,5", "-1.234,50 \xe2\x82\xac", "-1234,5"},
        {"Day", "29.2.2024", "29.2.2024", "29.2.2024"},
        {"At", "8:05", "8:05:00", "8:05:00"},
        {"Cas", "15.1.2024 8:30:00", "15.1.2024 8:30:00", "15.1.2024 8:30:00"},
        {"Cas", "1.1.2000", "1.1.2000", "1.1.2000"},
        {"Ok", "true", "True", "True"},
        {"Amount", "-12,50", "-12,50", "-12,50"},
        {"Notes", "line 1\r\nline 2 is long", "(Memo)", "line 1\r\nline 2 is long"},
    };
    for (const auto& c : cases) {
        field(c.field).setText(c.text);
        EXPECT_EQ(field(c.field).displayText(), c.display) << c.field << " " << c.text;
        EXPECT_EQ(field(c.field).editText(), c.edit) << c.field << " " << c.text;
    }
}

TEST_F(FieldTest, RefusedTextNamesTheFieldAndKeepsTheValue) {
    struct Case {
        const char* field;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"Count", "12a", "'12a' is not a valid integer value for field 'Count'"},
        {"Rate", "x1", "'x1' is not a valid floating point value for field 'Rate'"},
        {"Day", "31.4.2024", "'31.4.2024' is not a valid date for field 'Day'"},
        {"At", "25:00", "'25:00' is not a valid time for field 'At'"},
        {"Ok", "maybe", "'maybe' is not a valid boolean value for field 'Ok'"},
        {"Id", "5", "Field 'Id' cannot be modified"},
    };
    for (const auto& c : cases) {
        try {
            field(c.field).setText(c.text);
            ADD_FAILURE() << c.field << " took " << c.text;
        } catch (const FieldError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_TRUE(field(c.field).isNull()) << c.field;
    }
}

TEST_F(FieldTest, IntegersOutsideTheKindsRangeAreRefusedWithTheRange) {
    try {
        field("Build").setText("40000");
        FAIL();
    } catch (const FieldError& e) {
        EXPECT_STREQ(e.what(),
                     "40000 is not a valid value for field 'Build'. The allowed range is -32768 "
                     "to 32767");
    }
    try {
        field("Count").setText("-2147483649");
        FAIL();
    } catch (const FieldError& e) {
        EXPECT_STREQ(e.what(),
                     "-2.14748e+09 is not a valid value for field 'Count'. The allowed range is "
                     "-2.14748e+09 to 2.14748e+09");
    }
}

TEST_F(FieldTest, EmptyTextClearsTheField) {
    for (const char* name : {"Name", "Count", "Rate", "Day", "Cas"}) {
        field(name).setValue(std::int64_t{1});
        field(name).setText("");
        EXPECT_TRUE(field(name).isNull()) << name;
    }
}

TEST_F(FieldTest, ReadOnlyAndRequiredFlags) {
    EXPECT_TRUE(field("Id").readOnly());
    EXPECT_FALSE(field("Name").readOnly());
    EXPECT_EQ(field("Name").size(), 5);
    EXPECT_EQ(field("Notes").size(), 0);
}

}  // namespace
}  // namespace errlog::log::test
