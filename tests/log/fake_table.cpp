#include "fake_table.h"

#include <algorithm>
#include <utility>

namespace errlog::log::test {

using engine::EngineError;
namespace code = engine::code;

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
    index = std::min<std::uint32_t>(index, rowCount());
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
