/*
 * Test helpers that keep a log table in memory and feed the window synthetic input. memoryLog
 * fills a shared MemoryStore, and openInMemory makes each later open of a LogTable return a fresh
 * MemoryTable over that same store, so edits made through one table show in the next. The key and
 * mouse helpers build Qt events and deliver them synchronously with sendEvent, to the focused
 * control or to a given widget.
 */
#include "window_test_support.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include "cli/sample_log.h"
#include "engine/engine_error.h"

namespace errlog::ui::test {

namespace {

class MemoryTable : public engine::Table {
public:
    explicit MemoryTable(std::shared_ptr<MemoryStore> store) : store_(std::move(store)) {}
    // Locks live in the shared store, so destroying any table clears every lock on the store,
    // including locks taken through another table.
    ~MemoryTable() override { store_->locked.clear(); }

    const engine::TableInfo& info() const override { return store_->info; }
    std::uint32_t rowCount() override { return static_cast<std::uint32_t>(store_->rows.size()); }
    engine::Row row(std::uint32_t index) override {
        // With three rows, row(3) throws RecordNotFound.
        if (index >= store_->rows.size()) throw engine::EngineError(engine::code::RecordNotFound);
        return store_->rows[index];
    }
    void appendRows(std::span<const engine::Row> rows) override {
        // Counts calls, not rows: appending five rows at once adds 1.
        ++store_->writes;
        store_->rows.insert(store_->rows.end(), rows.begin(), rows.end());
    }
    engine::Row lockRow(std::uint32_t index) override {
        // Throws before the index is marked locked, so a refused lock leaves no trace.
        if (store_->info.readOnly) throw engine::EngineError(engine::code::TableReadOnly);
        store_->locked.insert(index);
        return row(index);
    }
    void unlockRow(std::uint32_t index) override { store_->locked.erase(index); }
    std::uint32_t updateRow(std::uint32_t index, const engine::Row& row) override {
        ++store_->writes;
        // A bad index makes at() throw after writes was already counted and before the lock is
        // released.
        store_->rows.at(index) = row;
        store_->locked.erase(index);
        return index;
    }

private:
    std::shared_ptr<MemoryStore> store_;
};

void sendKey(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QWidget* target = QApplication::focusWidget();
    // Without a focused control the key goes to the active window; with neither it is dropped
    // silently.
    if (!target) target = QApplication::activeWindow();
    if (!target) return;
    QKeyEvent event(type, key, modifiers, text);
    QApplication::sendEvent(target, &event);
}

void sendMouse(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    // The button that changed is NoButton for moves and left otherwise; held is the state after
    // the event, so it is left during press and move and none on release.
    QMouseEvent event(type, QPointF(at), QPointF(widget.mapToGlobal(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

}  // namespace

std::shared_ptr<MemoryStore> memoryLog(int rows) {
    auto store = std::make_shared<MemoryStore>();
    store->info.driverType = "PARADOX";
    store->info.dataFile = "MEMORY.DB";
    store->info.structure = cli::sampleLogStructure(false);
    cli::SampleLogRows sample(3, false);
    for (int i = 0; i < rows; ++i) store->rows.push_back(sample.next());
    return store;
}

void openInMemory(log::LogTable& table, std::shared_ptr<MemoryStore> store,
                  std::vector<OpenCall>* calls) {
    // Ignores name, driver type and mode; the captured pointer keeps the store alive, and calls
    // must outlive the opener.
    table.setOpener([store, calls](engine::Session&, std::string_view name,
                                   std::string_view driverType, engine::OpenMode) {
        if (calls) calls->push_back({std::string(name), std::string(driverType)});
        return std::make_unique<MemoryTable>(store);
    });
}

void showActive(QWidget& window) {
    window.show();
    // Making it active lets sendKey find a focus widget or active window.
    QApplication::setActiveWindow(&window);
    // Lets the show and activation events be handled before the test goes on.
    QApplication::processEvents();
}

void pressKey(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    sendKey(QEvent::KeyPress, key, modifiers, text);
    sendKey(QEvent::KeyRelease, key, modifiers, text);
}

void typeText(const QString& text) {
    // The key code is the upper-case letter, while the text keeps the character, so 'a' sends key
    // A with text "a".
    for (const QChar c : text) pressKey(c.toUpper().unicode(), Qt::NoModifier, QString(c));
}

void mousePress(QWidget& widget, QPoint at) {
    sendMouse(widget, QEvent::MouseButtonPress, at, Qt::LeftButton);
}

void mouseMove(QWidget& widget, QPoint to) {
    sendMouse(widget, QEvent::MouseMove, to, Qt::LeftButton);
}

void mouseRelease(QWidget& widget, QPoint at) {
    sendMouse(widget, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

void click(QWidget& widget) {
    // The focus moves as the platform moves it for a real click, before the press arrives.
    if (widget.focusPolicy() & Qt::ClickFocus) widget.setFocus(Qt::MouseFocusReason);
    // For an 825 by 3 widget this is (412, 1).
    const QPoint middle = widget.rect().center();
    mousePress(widget, middle);
    mouseRelease(widget, middle);
}

}  // namespace errlog::ui::test
