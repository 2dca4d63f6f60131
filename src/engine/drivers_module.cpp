#include "engine/dbase/dbase_driver.h"
#include "engine/driver.h"
#include "engine/paradox/paradox_driver.h"
#include "engine/text/text_driver.h"
#include "engine/unavailable_driver.h"

extern "C" errlog::engine::DriverSet* errlogCreateDrivers() {
    using namespace errlog::engine;
    auto* set = new DriverSet;
    set->drivers.push_back(std::make_unique<paradox::ParadoxDriver>());
    set->drivers.push_back(std::make_unique<dbase::DbaseDriver>());
    set->drivers.push_back(std::make_unique<text::TextDriver>());
    return set;
}
