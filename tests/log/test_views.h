/*
 * Test doubles for the views a form binds to a data source: TestView stands for a single-field
 * detail control and TestGrid for a many-row grid. Both append a name to a shared event list when
 * the data link asks them to show data. TestViews builds the grid, seven edits and a memo in the
 * form's binding order over one DataSource. It then clears the list, so a test sees only the
 * events its own steps cause.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "log/data_source.h"
#include "log/field.h"
#include "log/field_link.h"

namespace errlog::log::test {

// A detail view that shows its field's display text and hands over what the test "types".
class TestView : public FieldLink {
public:
    TestView(std::string name, std::vector<std::string>& events)
        : name_(std::move(name)), events_(events) {}

    // Stores the text and marks it changed; nothing reaches the field until the link calls
    // updateData.
    void type(std::string text) {
        pending_ = std::move(text);
        changed_ = true;
    }

    std::string shown;
    bool focused = false;

protected:
    std::string controlName() const override { return name_; }
    void showData() override {
        // With no field bound the view shows empty text, and each call records the view's name so
        // tests can check the order in which views were refreshed.
        shown = field() ? field()->displayText() : std::string();
        events_.push_back(name_);
    }
    void updateData() override {
        // Only text typed since the last hand-over is written, so a refresh without typing leaves
        // the field's value alone.
        if (changed_) field()->setText(pending_);
        changed_ = false;
    }
    // Records that the link moved the focus here and reports success.
    bool takeFocus() override { return focused = true; }

private:
    std::string name_;
    std::vector<std::string>& events_;
    std::string pending_;
    bool changed_ = false;
};

// A many-row view: records that it took up the rows.
class TestGrid : public DataLink {
public:
    explicit TestGrid(std::vector<std::string>& events) : events_(events) {}
    bool showsManyRows() const override { return true; }
    void dataEvent(DataEvent event, const Field*) override {
        if (event == DataEvent::ActiveChanged) {
            // Only an ActiveChanged event recounts the rows; with no active table the count is
            // zero.
            rows = activeTable() ? static_cast<int>(activeTable()->recordCount()) : 0;
            events_.push_back("grid");
        }
    }
    int rows = 0;

private:
    std::vector<std::string>& events_;
};

// The window's views in the order the form binds them: the grid, DBEdit1..DBEdit7, the memo.
struct TestViews {
    explicit TestViews(DataSource& source) {
        grid = std::make_unique<TestGrid>(events);
        grid->setDataSource(&source);
        const char* fields[] = {"FormName",     "ControlName", "SenderName", "ObjectName",
                                "ExceptObject", "Error",       "Operation"};
        for (int i = 0; i < 7; ++i) {
            edits.push_back(std::make_unique<TestView>("DBEdit" + std::to_string(i + 1), events));
            edits.back()->setFieldName(fields[i]);
            edits.back()->setDataSource(&source);
        }
        memo = std::make_unique<TestView>("DBMemo1", events);
        memo->setFieldName("SenderProp");
        memo->setDataSource(&source);
        // Binding each view already logs events; clearing them leaves only the ones the test
        // causes.
        events.clear();
    }
    // Numbers are one-based like the control names, so edit(1) is DBEdit1.
    TestView& edit(int number) { return *edits[static_cast<std::size_t>(number - 1)]; }

    std::vector<std::string> events;
    std::unique_ptr<TestGrid> grid;
    std::vector<std::unique_ptr<TestView>> edits;
    std::unique_ptr<TestView> memo;
};

}  // namespace errlog::log::test
