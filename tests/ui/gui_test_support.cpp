/*
 * Gives the GUI tests a private temporary tree and installs the modal and failure handlers that
 * tests replace for a scope. prepareTestEnvironment must run before the QApplication exists so
 * that the variables it sets are seen. driveC and freshFolder build paths under the same root,
 * which removeTestEnvironment deletes. ModalAnswers and ReportedFailures each install a handler
 * that captures this and clear it on destruction. createLog writes a sample error log, optionally
 * without one field.
 */
#include "gui_test_support.h"

#include <QMessageBox>
#include <cstdlib>

#include "cli/sample_log.h"
#include "ui/failure_report.h"
#include "ui/modal.h"

namespace errlog::ui::test {

namespace {
std::filesystem::path& root() {
    // The root stays empty until prepareTestEnvironment sets it.
    static std::filesystem::path folder;
    return folder;
}
}  // namespace

void prepareTestEnvironment() {
    std::string pattern = (std::filesystem::temp_directory_path() / "errlog-ui-XXXXXX").string();
    // mkdtemp rewrites the X characters in place, hence the writable buffer.
    root() = ::mkdtemp(pattern.data());
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("WINEPREFIX", (root() / "no-wine").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root() / "data").c_str(), 1);
    std::filesystem::create_directories(driveC());
}

void removeTestEnvironment() {
    std::error_code ignored;
    std::filesystem::remove_all(root(), ignored);
}

std::filesystem::path driveC() {
    return root() / "data" / "errlog" / "drives" / "c";
}

std::filesystem::path freshFolder(const std::string& name) {
    const auto folder = root() / name;
    // Removing first makes a folder left by an earlier test start empty.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

ModalAnswers::ModalAnswers(std::function<int(QDialog&)> answer) : answer_(std::move(answer)) {
    setModalHandler([this](QDialog& dialog) {
        const auto* box = qobject_cast<QMessageBox*>(&dialog);
        shown.push_back({QString::fromLatin1(dialog.metaObject()->className()),
                         dialog.windowTitle(), box ? box->text() : QString()});
        // With no answer function, every dialog is still recorded but rejected.
        return answer_ ? answer_(dialog) : int(QDialog::Rejected);
    });
}

ModalAnswers::~ModalAnswers() {
    setModalHandler({});
}

ReportedFailures::ReportedFailures() {
    setFailureHandler([this](std::exception_ptr failure) {
        try {
            // Rethrowing is how the message is read; failures not derived from std::exception are
            // not caught here.
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            messages.push_back(e.what());
        }
    });
}

ReportedFailures::~ReportedFailures() {
    setFailureHandler({});
}

void createLog(engine::Session& engine, const std::string& name, int rows,
               const std::string& without) {
    auto structure = cli::sampleLogStructure(false);
    // Example: without naming the field at index 3 erases index 3 from the structure and from
    // every row, so each row still matches its fields.
    const int dropped = without.empty() ? -1 : structure.fieldIndex(without);
    if (dropped >= 0) structure.fields.erase(structure.fields.begin() + dropped);
    engine.createTable(name, "PARADOX", structure);
    cli::SampleLogRows sample(7, false);
    std::vector<engine::Row> values;
    for (int i = 0; i < rows; ++i) {
        values.push_back(sample.next());
        if (dropped >= 0) values.back().erase(values.back().begin() + dropped);
    }
    engine.openTable(name, "PARADOX", engine::OpenMode::ReadWrite)->appendRows(values);
}

}  // namespace errlog::ui::test
