#pragma once

// Random changes of a small table, applied alike to a table and to rows in memory: the
// model and crash tests share them so a writer killed part-way can be replayed exactly.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/driver.h"
#include "engine/engine_error.h"
#include "engine/paradox/paradox_driver.h"
#include "engine/value.h"

namespace errlog::engine::paradox::edittest {

// Key (Long, the key when keyed), Text, Note (memo with a 5-byte leader), Count (Short).
inline TableStructure modelStructure(bool keyed) {
    TableStructure s;
    s.codePage = 1252;
    s.blockSizeKiB = 1;  // small blocks: splits and emptied blocks come early
    s.keyFieldCount = keyed ? 1 : 0;
    auto field = [](const char* name, FieldKind kind, int size) {
        FieldDef f;
        f.name = name;
        f.kind = kind;
        f.size = size;
        return f;
    };
    s.fields = {field("Key", FieldKind::Long, 0), field("Text", FieldKind::Alpha, 40),
                field("Note", FieldKind::Memo, 5), field("Count", FieldKind::Short, 0)};
    return s;
}

enum class OpKind { Insert, Update, Delete };

struct Op {
    OpKind kind = OpKind::Insert;
    std::uint32_t index = 0;
    Row row;
};

// The rows of a model table; keyed ones sorted by their key.
struct Model {
    bool keyed = false;
    std::vector<Row> rows;
    // dBASE: a new row goes after the last one, wherever it was inserted.
    bool insertsAtEnd = false;

    std::int64_t keyOf(const Row& r) const { return std::get<std::int64_t>(r[0]); }
    std::size_t findKey(std::int64_t key) const {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (keyOf(rows[i]) == key) return i;
        return rows.size();
    }
    std::uint32_t keyPosition(std::int64_t key) const {
        std::uint32_t i = 0;
        while (i < rows.size() && keyOf(rows[i]) < key) ++i;
        return i;
    }
};

inline Value memoValue(std::mt19937& rng) {
    // Blank, inside the leader, sub-allocated in the .MB, and a block of its own.
    static const std::size_t lengths[] = {0, 3, 60, 700, 3000};
    const std::size_t n = lengths[rng() % 5];
    if (n == 0) return {};
    return std::string(n, static_cast<char>('a' + rng() % 26));
}

inline Row randomRow(std::mt19937& rng) {
    return {static_cast<std::int64_t>(rng() % 400),
            std::string("t") + std::to_string(rng() % 100000), memoValue(rng),
            static_cast<std::int64_t>(rng() % 1000)};
}

// The next change; the model's size steers it so the table neither empties nor grows long.
inline Op nextOp(std::mt19937& rng, const Model& model, std::size_t target = 120) {
    Op op;
    const std::size_t n = model.rows.size();
    const unsigned roll = static_cast<unsigned>(rng() % 100);
    const unsigned insertShare = n < target ? 45 : 25;
    if (n == 0 || roll < insertShare) {
        op.kind = OpKind::Insert;
        op.index = static_cast<std::uint32_t>(rng() % (n + 1));
    } else if (roll < 70) {
        op.kind = OpKind::Update;
        op.index = static_cast<std::uint32_t>(rng() % n);
    } else {
        op.kind = OpKind::Delete;
        op.index = static_cast<std::uint32_t>(rng() % n);
    }
    op.row = randomRow(rng);
    if (op.kind == OpKind::Update && rng() % 3 != 0 && n > 0) {
        // Most updates keep the key and change the rest, some only the memo.
        op.row[0] = model.rows[op.index][0];
        if (rng() % 2 == 0) {
            op.row[1] = model.rows[op.index][1];
            op.row[3] = model.rows[op.index][3];
        }
    }
    return op;
}

// Applies op to the model; false when the table must refuse it (a duplicate key).
inline bool applyToModel(Model& model, const Op& op) {
    auto& rows = model.rows;
    switch (op.kind) {
        case OpKind::Insert:
            if (!model.keyed) {
                rows.insert(model.insertsAtEnd ? rows.end() : rows.begin() + op.index, op.row);
                return true;
            }
            if (model.findKey(model.keyOf(op.row)) != rows.size()) return false;
            rows.insert(rows.begin() + model.keyPosition(model.keyOf(op.row)), op.row);
            return true;
        case OpKind::Update:
            if (!model.keyed) {
                rows[op.index] = op.row;
                return true;
            }
            {
                const std::size_t same = model.findKey(model.keyOf(op.row));
                if (same != rows.size() && same != op.index) return false;
                rows.erase(rows.begin() + op.index);
                rows.insert(rows.begin() + model.keyPosition(model.keyOf(op.row)), op.row);
            }
            return true;
        case OpKind::Delete:
            rows.erase(rows.begin() + op.index);
            return true;
    }
    return true;
}

// Applies op to the table; true when it was written, false when refused as a duplicate.
inline bool applyToTable(Table& table, const Op& op) {
    try {
        switch (op.kind) {
            case OpKind::Insert:
                table.insertRow(op.index, op.row);
                break;
            case OpKind::Update:
                table.lockRow(op.index);
                table.updateRow(op.index, op.row);
                break;
            case OpKind::Delete:
                table.deleteRow(op.index);
                break;
        }
    } catch (const EngineError& e) {
        if (e.code() != code::KeyViolation) throw;
        if (op.kind == OpKind::Update) table.unlockRow(op.index);
        return false;
    }
    return true;
}

}  // namespace errlog::engine::paradox::edittest
