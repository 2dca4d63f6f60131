#pragma once

#include "log/desktop.h"

namespace errlog::ui {

// The desktop as the log table sees it: Qt's override cursor, the system locale's formats
// and the password dialog.
class QtDesktop : public log::Desktop {
public:
    QtDesktop() { readFormats(); }

    // Reads the user's formats again, at start and when the system says they changed.
    void readFormats();

    void setWaitCursor(bool on) override;
    const log::RegionalFormats& formats() const override { return formats_; }
    bool askPassword(engine::Session& engine) override;

private:
    log::RegionalFormats formats_;
};

}  // namespace errlog::ui
