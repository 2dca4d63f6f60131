#pragma once

#include <cstdint>
#include <string>

#include "engine/value.h"

namespace errlog::cli {

// What tells rows apart when a log has no key: a hash of the values alone, the same whether a
// row is read from a table file or back from a database that stores the value in its own form
// (a BCD as a database number, a timestamp to the millisecond). It is kept in destinations
// from one run to the next, so it must not change between builds or machines.
class RowIdentity {
public:
    std::uint64_t of(const engine::Row& row);

    // Folds one row's identity into the identity of the rows before it, in order.
    static std::uint64_t chain(std::uint64_t before, std::uint64_t row);
    static constexpr std::uint64_t kNoRows = 0x6572726c6f67ULL;

private:
    void add(const engine::Value& value);

    std::string bytes_;  // the row's values in one canonical form, reused from row to row
};

// A decimal's text without what does not change its value: leading zeros, trailing zeros of
// the fraction, a bare point, the sign of zero ("007.50" -> "7.5", "-0.0" -> "0").
std::string canonicalDecimal(std::string_view text);

}  // namespace errlog::cli
