#pragma once

#include <QDialog>
#include <QString>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/session.h"

namespace errlog::ui::test {

// Before the QApplication: the offscreen platform, and drive folders of this process's own,
// so that `c:\BrindleError` lands in a temporary folder.
void prepareTestEnvironment();
void removeTestEnvironment();
// The folder that stands for drive C: here.
std::filesystem::path driveC();
// A fresh temporary folder for one test.
std::filesystem::path freshFolder(const std::string& name);

// Answers every modal dialog through the given function and records what was shown.
class ModalAnswers {
public:
    struct Shown {
        QString className;
        QString title;
        QString text;
    };
    explicit ModalAnswers(std::function<int(QDialog&)> answer = {});
    ~ModalAnswers();
    ModalAnswers(const ModalAnswers&) = delete;
    ModalAnswers& operator=(const ModalAnswers&) = delete;

    std::vector<Shown> shown;

private:
    std::function<int(QDialog&)> answer_;
};

// Collects the failures reported outside an event (the create handler's).
class ReportedFailures {
public:
    ReportedFailures();
    ~ReportedFailures();
    ReportedFailures(const ReportedFailures&) = delete;
    ReportedFailures& operator=(const ReportedFailures&) = delete;

    std::vector<std::string> messages;
};

// An error log with the record's fields, less `without`, and `rows` sample rows.
void createLog(engine::Session& engine, const std::string& name, int rows,
               const std::string& without = {});

}  // namespace errlog::ui::test
