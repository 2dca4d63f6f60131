#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/driver.h"
#include "engine/engine_error.h"
#include "engine/session.h"
#include "log/desktop.h"
#include "log/log_table.h"

namespace errlog::log::test {

// What a fake table holds; it outlives the table objects that the log table opens and
// closes, so tests can look at it afterwards.
struct FakeStore {
    engine::TableInfo info;
    std::vector<engine::Row> rows;
    std::set<std::uint32_t> locked;          // held by the open table
    std::set<std::uint32_t> lockedByOthers;  // lockRow refuses these
    // Walked by place, as a table that does not number its rows: counting it is a failure.
    // Places are indexes times kPlaceStep, so that an index taken for a place shows.
    bool walked = false;
    static constexpr engine::RowPlace kPlaceStep = 10;
    int writes = 0;
    std::optional<std::uint16_t> failNextWrite;
};

class FakeTable : public engine::Table {
public:
    explicit FakeTable(std::shared_ptr<FakeStore> store) : store_(std::move(store)) {}
    ~FakeTable() override { store_->locked.clear(); }

    const engine::TableInfo& info() const override { return store_->info; }
    bool numbersRows() const override { return !store_->walked; }
    std::uint32_t rowCount() override;
    engine::Row row(std::uint32_t index) override;
    void appendRows(std::span<const engine::Row> rows) override;
    engine::Row lockRow(std::uint32_t index) override;
    void unlockRow(std::uint32_t index) override { store_->locked.erase(index); }
    std::uint32_t updateRow(std::uint32_t index, const engine::Row& row) override;
    std::uint32_t insertRow(std::uint32_t index, const engine::Row& row) override;
    void deleteRow(std::uint32_t index) override;

    std::optional<engine::RowPlace> firstPlace() override;
    std::optional<engine::RowPlace> lastPlace() override;
    std::optional<engine::RowPlace> placeAfter(engine::RowPlace place) override;
    std::optional<engine::RowPlace> placeBefore(engine::RowPlace place) override;
    std::optional<engine::RowPlace> nearestPlace(engine::RowPlace place) override;
    engine::Row rowAt(engine::RowPlace place) override;
    engine::Row lockRowAt(engine::RowPlace place) override;
    void unlockRowAt(engine::RowPlace place) override;
    engine::RowPlace updateRowAt(engine::RowPlace place, const engine::Row& row) override;
    // A walked table adds new rows at the end, as dBASE and text tables do.
    engine::RowPlace insertRowAt(engine::RowPlace place, const engine::Row& row) override;
    void deleteRowAt(engine::RowPlace place) override;

private:
    std::uint32_t size() const { return static_cast<std::uint32_t>(store_->rows.size()); }
    // The index of a walked place; throws RecordNotFound for a place no row has.
    std::uint32_t indexOf(engine::RowPlace place) const;
    static engine::RowPlace placeOf(std::uint32_t index) { return index * FakeStore::kPlaceStep; }

    void write();
    std::shared_ptr<FakeStore> store_;
};

// The twelve fields of the error-log record; `without` leaves one out.
engine::TableStructure errorLogStructure(const std::string& without = {});
engine::Row errorLogRow(const std::string& appName, std::int64_t tickCount);

// Answers the password prompt from a list: a password is registered and confirmed, nullopt
// cancels.
class FakeDesktop : public Desktop {
public:
    void setWaitCursor(bool on) override { waitCursor += on ? 1 : -1, waitCursorShown |= on; }
    const RegionalFormats& formats() const override { return formatsValue; }
    bool askPassword(engine::Session& engine) override;

    RegionalFormats formatsValue;
    std::vector<std::optional<std::string>> answers;
    int asked = 0;
    int waitCursor = 0;
    bool waitCursorShown = false;
};

// A log table over a fake store, with the engine started from the build's driver library.
struct OpenRequestLog {
    std::string name;
    std::string driverType;
    engine::OpenMode mode;
};

class FakeLog {
public:
    FakeLog();

    // Each open answers with the next code, then opens.
    std::vector<std::uint16_t> openFailures;
    // A password that must be registered for the open to succeed; empty for none.
    std::string password;
    std::vector<OpenRequestLog> requests;

    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    engine::Session engine;
    FakeDesktop desktop;
    LogTable table;
};

}  // namespace errlog::log::test
