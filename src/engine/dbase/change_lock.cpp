#include "engine/dbase/change_lock.h"

#include "engine/engine_error.h"

namespace errlog::engine::dbase {

ChangeLock::ChangeLock(File& file, const std::string& table, std::chrono::milliseconds wait)
    : file_(file) {
    if (!lockWithin(file_, kChangeLockOffset, 1, true, wait))
        throw EngineError(code::TableInUse, {{code::ContextTable, table}});
}

ChangeLock::~ChangeLock() {
    file_.unlock(kChangeLockOffset, 1);
}

}  // namespace errlog::engine::dbase
