#include "app/application.h"

#include <cxxabi.h>

#include <QFileInfo>
#include <QMessageBox>
#include <optional>
#include <utility>

#include "app/application_title.h"
#include "app/failure_text.h"
#include "app/throw_site.h"
#include "log/log_error.h"
#include "ui/cancel_mode.h"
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

// The thrown object, by which its throw was recorded; null when its type has no virtual
// functions to find it by.
const void* currentExceptionObject() {
    try {
        throw;
    } catch (const std::exception& e) {
        return dynamic_cast<const void*>(&e);
    } catch (...) {
        return nullptr;
    }
}

// Qt keeps the count and the array it is given for the application's life.
int qtArgumentCount = 0;
char* qtArguments[2] = {nullptr, nullptr};

int& programPathOnly(int argc, char** argv) {
    qtArgumentCount = argc > 0 && argv && argv[0] ? 1 : 0;
    qtArguments[0] = qtArgumentCount > 0 ? argv[0] : nullptr;
    return qtArgumentCount;
}

}  // namespace

Application::Application(int argc, char** argv)
    : QApplication(programPathOnly(argc, argv), qtArguments),
      title_(applicationTitle(QCoreApplication::applicationFilePath())) {
    initResources();
    // The title names the program to the desktop (its window class); a display name would
    // be appended to every window caption, and the main window's caption stands alone.
    setApplicationName(title_);
    setWindowIcon(QIcon(QStringLiteral(":/MAINICON")));
    ui::setFailureHandler([this](std::exception_ptr failure) { showFailure(failure); });
    connect(&sessionEnd_, &SessionEnd::ended, this, &Application::endSession);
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
    // The loop would not hear of an end that a box of the start-up has taken already.
    if (sessionEnded_) return 0;
    if (form_) form_->show();
    return exec();
}

void Application::endSession() {
    sessionEnded_ = true;
    // Unlike quit(), this also ends the loop of a box or dialog that is up, and asks no
    // window whether it may close.
    exit(0);
}

void Application::showFailure(std::exception_ptr failure) {
    // A drag or button press in progress ends first: its release may never come, or come
    // to the box. Cancel mode lifts buttons and ends our widgets' drags; an explicit grab of
    // one of Qt's own widgets is let go here.
    ui::cancelMode();
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    if (pressesInDelivery_ > 0) failureDuringPress_ = true;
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
    std::optional<ThrowSite> site;
    try {
        std::rethrow_exception(failure);
    } catch (...) {
        className = currentExceptionClass();
        message = currentExceptionMessage();
        site = throwSiteOf(currentExceptionObject(), abi::__cxa_current_exception_type());
    }
    // A failure that was never thrown has no address: the executable and 00000000.
    QString module = QFileInfo(applicationFilePath()).fileName();
    if (site && !site->inExecutable)
        module = QFileInfo(QString::fromLocal8Bit(site->modulePath.c_str())).fileName();
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"),
                    genericFailureText(className, module, site ? site->offset : 0, message),
                    QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    ui::execModal(box);
    return 1;
}

bool Application::notify(QObject* receiver, QEvent* event) {
    const bool press =
        event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    if (press) ++pressesInDelivery_;
    bool result = false;
    try {
        result = QApplication::notify(receiver, event);
    } catch (...) {
        showFailure(std::current_exception());
    }
    if (press) {
        --pressesInDelivery_;
        // Qt moves the focus within a press's delivery and then hands the press on to its
        // target: after a failure of the focus move, a button would go down and the
        // release would click it. Cancel mode lifts it again.
        if (std::exchange(failureDuringPress_, false)) ui::cancelMode();
    }
    return result;
}

bool Application::event(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) desktop_.readFormats();
    return QApplication::event(event);
}

}  // namespace errlog::app
