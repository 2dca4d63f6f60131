// Appends larger than the pieces they are written in: many new .DB blocks and .MB blocks in
// one call, keyed or not, encrypted or not; and a row that fails after pieces were written.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_error.h"
#include "engine/paradox/paradox_testing.h"

namespace errlog::engine::paradox {
namespace {

using namespace tabletest;

struct Variant {
    const char* name;
    bool keyed;
    const char* password;
};

void PrintTo(const Variant& v, std::ostream* os) {
    *os << v.name;
}

class AppendInPieces : public ::testing::TestWithParam<Variant> {
protected:
    // About 330 blocks of 2 KiB and 2 MiB of BLOBs: several pieces of each file.
    static constexpr int kRows = 6000;

    void SetUp() override {
        TableStructure s;
        s.codePage = 1250;
        s.blockSizeKiB = 2;
        s.keyFieldCount = GetParam().keyed ? 1 : 0;
        s.password = GetParam().password;
        s.fields = {field("N", FieldKind::Long), field("Text", FieldKind::Alpha, 60),
                    field("Memo", FieldKind::Memo, 20), field("Data", FieldKind::Binary, 5)};
        ParadoxDriver().create(db(), s, osFileSystem());
        first_ = rows(0, 5);
        open()->appendRows(first_);
    }

    std::filesystem::path db() const { return folder_ / "P.DB"; }
    std::unique_ptr<Table> open(OpenMode mode = OpenMode::ReadWrite) const {
        std::vector<std::string> passwords;
        if (*GetParam().password != '\0') passwords.push_back(GetParam().password);
        return openTable(db(), mode, passwords);
    }

    // Memos mostly in sub-allocated blocks, every 40th in blocks of its own; some blank.
    static std::vector<Row> rows(int from, int count) {
        std::vector<Row> out;
        for (int i = from; i < from + count; ++i) {
            const std::string memo =
                "Vrstica " + std::to_string(i) + " čšž\r\n" +
                std::string(i % 40 == 0 ? 3000 : 280, static_cast<char>('a' + i % 26));
            Bytes data(static_cast<std::size_t>(i % 7 == 0 ? 0 : 30 + i % 50));
            for (std::size_t b = 0; b < data.size(); ++b)
                data[b] = static_cast<std::uint8_t>(i + b);
            out.push_back({num(i), str(("Vnos " + std::to_string(i)).c_str()),
                           i % 13 == 0 ? Value{} : Value{memo},
                           data.empty() ? Value{} : Value{data}});
        }
        return out;
    }

    TempFolder folder_;
    std::vector<Row> first_;
};

TEST_P(AppendInPieces, RowsComeBackWhole) {
    const auto more = rows(5, kRows);
    open()->appendRows(more);
    auto table = open(OpenMode::ReadOnly);
    std::vector<Row> expected = first_;
    expected.insert(expected.end(), more.begin(), more.end());
    ASSERT_EQ(table->rowCount(), expected.size());
    EXPECT_EQ(allRows(*table), expected);
    // The table goes on taking rows after its new last block.
    open()->appendRows(rows(kRows + 5, 3));
    EXPECT_EQ(open(OpenMode::ReadOnly)->row(kRows + 7), rows(kRows + 7, 1)[0]);
}

TEST_P(AppendInPieces, RowThatFailsLastLeavesEveryFileAsItWas) {
    auto files = [&] {
        std::vector<Bytes> content;
        for (const char* ext : {".DB", ".MB", ".PX"}) {
            auto path = db();
            path.replace_extension(ext);
            content.push_back(std::filesystem::exists(path) ? readFile(path) : Bytes{});
        }
        return content;
    };
    const auto before = files();
    auto batch = rows(5, kRows);
    batch.push_back({num(kRows + 5), str(std::string(61, 'x').c_str()), Value{}, Value{}});
    auto table = open();
    EXPECT_EQ(engineError([&] { table->appendRows(batch); }).code(), code::ValueTooLong);
    EXPECT_EQ(files(), before);
    EXPECT_EQ(table->rowCount(), 5u);

    // Nothing is left behind that the next append would trip over.
    batch.pop_back();
    table->appendRows(batch);
    std::vector<Row> expected = first_;
    expected.insert(expected.end(), batch.begin(), batch.end());
    EXPECT_EQ(allRows(*open(OpenMode::ReadOnly)), expected);
}

INSTANTIATE_TEST_SUITE_P(Tables, AppendInPieces,
                         ::testing::Values(Variant{"Unkeyed", false, ""},
                                           Variant{"Keyed", true, ""},
                                           Variant{"Encrypted", false, "geslo"},
                                           Variant{"KeyedEncrypted", true, "geslo"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace errlog::engine::paradox
