#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/driver.h"
#include "log/desktop.h"
#include "log/log_table.h"

class QWidget;

// Rectangles in failure messages as left, top, width, height.
inline void PrintTo(const QRect& r, std::ostream* out) {
    *out << "(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}

namespace errlog::ui::test {

// A log kept in memory, which the log table opens whatever the name: rows can be edited and
// nothing reaches a file. It outlives the tables opened on it.
struct MemoryStore {
    engine::TableInfo info;
    std::vector<engine::Row> rows;
    std::set<std::uint32_t> locked;
    int writes = 0;
};

struct OpenCall {
    std::string name;
    std::string driverType;
};

// The record's twelve fields as the sample logs have them, and `rows` sample rows.
std::shared_ptr<MemoryStore> memoryLog(int rows);
// Every later open of table answers with store; calls, when given, records each open.
void openInMemory(log::LogTable& table, std::shared_ptr<MemoryStore> store,
                  std::vector<OpenCall>* calls = nullptr);

// The default formats of the log layer (decimal comma, euro after the number); no password.
class FixedDesktop : public log::Desktop {
public:
    void setWaitCursor(bool) override {}
    const log::RegionalFormats& formats() const override { return formats_; }
    bool askPassword(engine::Session&) override { return false; }

private:
    log::RegionalFormats formats_;
};

// Shows the window and makes it the active one, as when the user first sees it.
void showActive(QWidget& window);
// Key presses and releases as the keyboard sends them, to the control with the focus.
void pressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {});
void typeText(const QString& text);
// The left button at a point of the widget, and the pointer moved with it held.
void mousePress(QWidget& widget, QPoint at);
void mouseMove(QWidget& widget, QPoint to);
void mouseRelease(QWidget& widget, QPoint at);
// A click in the middle, the focus moving first as with a real click.
void click(QWidget& widget);

}  // namespace errlog::ui::test
