// The log table over text logs: opened like any log, browsed, a FIXED log's rows changed in
// place and rows appended; what a text table refuses reaches the user as an engine error.
#include <fstream>
#include <iterator>
#include <string>

#include "engine/engine_error.h"
#include "failure_text.h"
#include "log/log_error.h"
#include "log_file_test.h"

namespace errlog::log::test {
namespace {

using errlog::testing::failure;

class TextLogTest : public LogFileTest {
protected:
    std::string write(const std::string& name, const std::string& schema, const std::string& data) {
        std::ofstream(folder_ / (name + ".SCH"), std::ios::binary) << schema;
        std::ofstream(folder_ / (name + ".TXT"), std::ios::binary) << data;
        return (folder_ / (name + ".TXT")).string();
    }
    static std::string read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(TextLogTest, FixedLogOpensWithoutItsMemoAndIsChangedAndAppendedTo) {
    const auto name = write("LOG",
                            "[LOG]\r\nFILETYPE = FIXED\r\nCHARSET = cp1250\r\n"
                            "Field1 = AppName,CHAR,8,0,0\r\nField2 = Operation,CHAR,6,0,8\r\n"
                            "Field3 = Error,CHAR,10,0,14\r\n",
                            "BlagajnaPost  Napaka 1  \r\nNabava  Edit  Napaka 2  \r\n");
    LogTable log(engine_, desktop_);
    log.setName("tbError");
    log.setTableName(name);
    DataSource source;
    source.setDataSet(&log);
    TestViews views(source);
    EXPECT_EQ(failure<ComponentError>([&] { log.open(); }),
              "DBMemo1: Field 'SenderProp' not found");
    ASSERT_TRUE(log.active());
    EXPECT_EQ(views.grid->rows, 2);
    EXPECT_EQ(log.findField("Error")->displayText(), "Napaka 1");

    log.next();
    log.edit();
    log.setFieldValue(*log.findField("Operation"), std::string("Čisti"));
    log.post();
    log.append();
    log.setFieldValue(*log.findField("AppName"), std::string("Plače"));
    log.post();
    EXPECT_EQ(read(name),
              "BlagajnaPost  Napaka 1  \r\nNabava  \xC8isti Napaka 2  \r\nPla\xE8"
              "e" +
                  std::string(19, ' ') + "\r\n");
    EXPECT_EQ(log.recordCount(), 3u);

    // The log is this window's alone while it is open.
    LogTable second(engine_, desktop_);
    second.setName("tbError");
    second.setTableName(name);
    const auto message = failure<engine::EngineError>([&] { second.open(); });
    EXPECT_NE(message.find("Table is in use by another program."), std::string::npos) << message;
    EXPECT_NE(message.find(name), std::string::npos) << message;
}

TEST_F(TextLogTest, VaryingLogRefusesChangesAndDeletesAndKeepsItsRows) {
    const std::string data = "\"Blagajna\",\"Post\"\r\n\"Nabava\",\"Edit\"\r\n";
    const auto name = write("VLOG",
                            "[VLOG]\r\nFILETYPE = VARYING\r\nDELIMITER = \"\r\nSEPARATOR = ,\r\n"
                            "Field1 = AppName,CHAR,8,0,0\r\nField2 = Operation,CHAR,6,0,8\r\n",
                            data);
    LogTable log(engine_, desktop_);
    log.setName("tbError");
    log.setTableName(name);
    DataSource source;
    source.setDataSet(&log);
    TestViews views(source);
    EXPECT_EQ(failure<ComponentError>([&] { log.open(); }),
              "DBMemo1: Field 'SenderProp' not found");
    EXPECT_EQ(views.grid->rows, 2);
    auto message = failure<engine::EngineError>([&] { log.edit(); });
    EXPECT_NE(
        message.find("Rows of a VARYING text table cannot be changed or deleted, only added."),
        std::string::npos)
        << message;
    EXPECT_EQ(log.state(), DataSetState::Browse);
    message = failure<engine::EngineError>([&] { log.deleteRecord(); });
    // The row is locked for the delete first, which the VARYING table refuses already.
    EXPECT_NE(message.find("Capability not supported."), std::string::npos) << message;
    EXPECT_EQ(read(name), data);
    EXPECT_EQ(log.recordCount(), 2u);
}

}  // namespace
}  // namespace errlog::log::test
