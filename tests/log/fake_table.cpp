#include "fake_table.h"

#include <algorithm>
#include <utility>

#include <gtest/gtest.h>

namespace errlog::log::test {

using engine::EngineError;
namespace code = engine::code;

std::uint32_t FakeTable::rowCount() {
    if (store_->walked) ADD_FAILURE() << "a table that does not number its rows was counted";
    return size();
}

std::uint32_t FakeTable::indexOf(engine::RowPlace place) const {
    if (place % FakeStore::kPlaceStep != 0 || place / FakeStore::kPlaceStep >= size())
        throw EngineError(code::RecordNotFound);
    return static_cast<std::uint32_t>(place / FakeStore::kPlaceStep);
}

std::optional<engine::RowPlace> FakeTable::firstPlace() {
    if (!store_->walked) return Table::firstPlace();
    return size() > 0 ? std::optional(placeOf(0)) : std::nullopt;
}

std::optional<engine::RowPlace> FakeTable::lastPlace() {
    if (!store_->walked) return Table::lastPlace();
    return size() > 0 ? std::optional(placeOf(size() - 1)) : std::nullopt;
}

std::optional<engine::RowPlace> FakeTable::placeAfter(engine::RowPlace place) {
    if (!store_->walked) return Table::placeAfter(place);
    const auto next = indexOf(place) + 1;
    return next < size() ? std::optional(placeOf(next)) : std::nullopt;
}

std::optional<engine::RowPlace> FakeTable::placeBefore(engine::RowPlace place) {
    if (!store_->walked) return Table::placeBefore(place);
    const auto index = indexOf(place);
    return index > 0 ? std::optional(placeOf(index - 1)) : std::nullopt;
}

std::optional<engine::RowPlace> FakeTable::nearestPlace(engine::RowPlace place) {
    if (!store_->walked) return Table::nearestPlace(place);
    if (size() == 0) return std::nullopt;
    return placeOf(std::min<std::uint32_t>(
        static_cast<std::uint32_t>(place / FakeStore::kPlaceStep), size() - 1));
}

engine::Row FakeTable::rowAt(engine::RowPlace place) {
    return store_->walked ? row(indexOf(place)) : Table::rowAt(place);
}

engine::Row FakeTable::lockRowAt(engine::RowPlace place) {
    return store_->walked ? lockRow(indexOf(place)) : Table::lockRowAt(place);
}

void FakeTable::unlockRowAt(engine::RowPlace place) {
    if (!store_->walked) return Table::unlockRowAt(place);
    unlockRow(static_cast<std::uint32_t>(place / FakeStore::kPlaceStep));
}

engine::RowPlace FakeTable::updateRowAt(engine::RowPlace place, const engine::Row& row) {
    if (!store_->walked) return Table::updateRowAt(place, row);
    return placeOf(updateRow(indexOf(place), row));
}

engine::RowPlace FakeTable::insertRowAt(engine::RowPlace place, const engine::Row& row) {
    if (!store_->walked) return Table::insertRowAt(place, row);
    return placeOf(insertRow(size(), row));
}

void FakeTable::deleteRowAt(engine::RowPlace place) {
    if (!store_->walked) return Table::deleteRowAt(place);
    deleteRow(indexOf(place));
}

engine::Row FakeTable::row(std::uint32_t index) {
    if (index >= store_->rows.size()) throw EngineError(code::RecordNotFound);
    return store_->rows[index];
}

void FakeTable::appendRows(std::span<const engine::Row> rows) {
    write();
    store_->rows.insert(store_->rows.end(), rows.begin(), rows.end());
}

engine::Row FakeTable::lockRow(std::uint32_t index) {
    if (store_->info.readOnly) throw EngineError(code::TableReadOnly);
    if (store_->lockedByOthers.contains(index)) throw EngineError(code::RecordLocked);
    store_->locked.insert(index);
    return row(index);
}

void FakeTable::write() {
    if (store_->info.readOnly) throw EngineError(code::TableReadOnly);
    if (auto failure = std::exchange(store_->failNextWrite, std::nullopt))
        throw EngineError(*failure);
    ++store_->writes;
}

std::uint32_t FakeTable::updateRow(std::uint32_t index, const engine::Row& row) {
    if (!store_->locked.contains(index)) throw EngineError(code::InvalidParameter);
    write();
    store_->rows.at(index) = row;
    store_->locked.erase(index);
    return index;
}

std::uint32_t FakeTable::insertRow(std::uint32_t index, const engine::Row& row) {
    write();
    index = std::min<std::uint32_t>(index, size());
    store_->rows.insert(store_->rows.begin() + index, row);
    return index;
}

void FakeTable::deleteRow(std::uint32_t index) {
    if (index >= store_->rows.size()) throw EngineError(code::RecordNotFound);
    write();
    store_->rows.erase(store_->rows.begin() + index);
    store_->locked.erase(index);
}

engine::TableStructure errorLogStructure(const std::string& without) {
    using engine::FieldKind;
    const engine::FieldDef all[] = {
        {"AppName", FieldKind::Alpha, 40, {}},      {"Cas", FieldKind::Timestamp, 0, {}},
        {"TickCount", FieldKind::Long, 0, {}},      {"FormName", FieldKind::Alpha, 40, {}},
        {"ControlName", FieldKind::Alpha, 40, {}},  {"SenderName", FieldKind::Alpha, 40, {}},
        {"ObjectName", FieldKind::Alpha, 40, {}},   {"Operation", FieldKind::Alpha, 60, {}},
        {"ExceptObject", FieldKind::Alpha, 60, {}}, {"BuildNo", FieldKind::Short, 0, {}},
        {"Error", FieldKind::Alpha, 255, {}},       {"SenderProp", FieldKind::Memo, 20, {}},
    };
    engine::TableStructure s;
    for (const auto& f : all)
        if (f.name != without) s.fields.push_back(f);
    return s;
}

engine::Row errorLogRow(const std::string& appName, std::int64_t tickCount) {
    return {appName,
            engine::Timestamp{63839089800000.0},
            tickCount,
            std::string("frmGlavna"),
            std::string("btnShrani"),
            std::string("btnShrani"),
            std::string("tbRacuni"),
            std::string("Post"),
            std::string("EDatabaseError"),
            std::int64_t{101},
            std::string("Key violation"),
            std::string("Left=10\r\nTop=20")};
}

bool FakeDesktop::askPassword(engine::Session& engine) {
    if (static_cast<std::size_t>(asked) >= answers.size()) return false;
    const auto answer = answers[static_cast<std::size_t>(asked++)];
    if (answer) engine.registerPassword(*answer);
    return answer.has_value();
}

FakeLog::FakeLog() : table(engine, desktop) {
    store->info.driverType = "PARADOX";
    store->info.dataFile = "ERRLOG.DB";
    store->info.structure = errorLogStructure();
    table.setName("tbError");
    table.setTableName("c:\\BrindleError");
    table.setOpener([this](engine::Session& session, std::string_view name, std::string_view type,
                           engine::OpenMode mode) {
        requests.push_back({std::string(name), std::string(type), mode});
        if (!openFailures.empty()) {
            const auto failure = openFailures.front();
            openFailures.erase(openFailures.begin());
            throw EngineError(failure, {{code::ContextFile, std::string(name)}});
        }
        const auto& known = session.passwords();
        if (!password.empty() && std::find(known.begin(), known.end(), password) == known.end())
            throw EngineError(code::InsufficientRights, {{code::ContextFile, std::string(name)}});
        store->info.readOnly = mode == engine::OpenMode::ReadOnly;
        return std::make_unique<FakeTable>(store);
    });
}

}  // namespace errlog::log::test
