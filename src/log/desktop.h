#pragma once

#include "log/regional_formats.h"

namespace errlog::engine {
class Session;
}

namespace errlog::log {

// What the log table needs from the desktop; the window layer implements it.
class Desktop {
public:
    virtual ~Desktop() = default;

    // The hourglass while the table engine starts.
    virtual void setWaitCursor(bool on) = 0;
    virtual const RegionalFormats& formats() const = 0;
    // Asks for a table password and registers what the user confirms with the engine.
    // False when the user cancels.
    virtual bool askPassword(engine::Session& engine) = 0;
};

}  // namespace errlog::log
