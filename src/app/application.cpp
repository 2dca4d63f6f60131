#include "app/application.h"

#include <cxxabi.h>

#include <QFileInfo>
#include <QMessageBox>

#include "app/application_title.h"
#include "app/failure_text.h"
#include "log/log_error.h"
#include "ui/failure_report.h"
#include "ui/modal.h"

// The icon's resource sits in a static library: nothing would pull it in otherwise.
static void initResources() {
    Q_INIT_RESOURCE(errlogview);
}

namespace errlog::app {

namespace {

// The exception's class as the report names it: the demangled C++ type.
QString currentExceptionClass() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) return QStringLiteral("unknown");
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : type->name());
}

QString currentExceptionMessage() {
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return {};
    }
}

}  // namespace

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv), title_(applicationTitle(QCoreApplication::applicationFilePath())) {
    initResources();
    // The title names the program to the desktop (its window class); a display name would
    // be appended to every window caption, and the main window's caption stands alone.
    setApplicationName(title_);
    setWindowIcon(QIcon(QStringLiteral(":/MAINICON")));
    ui::setFailureHandler([this](std::exception_ptr failure) { showFailure(failure); });
}

Application::~Application() {
    form_.reset();  // tbError closes without saving before the engine goes
    ui::setFailureHandler({});
}

void Application::initialize() {}

void Application::createForm() {
    form_ = std::make_unique<ui::TForm1>(engine_, desktop_);
}

int Application::run() {
    if (form_) form_->show();
    return exec();
}

void Application::showFailure(std::exception_ptr failure) {
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    QString message;
    try {
        std::rethrow_exception(failure);
    } catch (const log::Abort&) {
        return;
    } catch (...) {
        message = currentExceptionMessage();
    }
    QMessageBox box(QMessageBox::Critical, title_, failureText(message), QMessageBox::Ok,
                    activeWindow());
    ui::execModal(box);
}

int Application::reportFatalFailure(std::exception_ptr failure) {
    QString className;
    QString message;
    try {
        std::rethrow_exception(failure);
    } catch (...) {
        className = currentExceptionClass();
        message = currentExceptionMessage();
    }
    // No code address is known after the unwinding, so the report says 00000000.
    const QString module = QFileInfo(applicationFilePath()).fileName();
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"),
                    genericFailureText(className, module, 0, message), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    ui::execModal(box);
    return 1;
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showFailure(std::current_exception());
        return false;
    }
}

bool Application::event(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) desktop_.readFormats();
    return QApplication::event(event);
}

}  // namespace errlog::app
