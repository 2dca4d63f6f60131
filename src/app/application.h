#pragma once

#include <exception>
#include <memory>

#include <QApplication>

#include "app/session_end.h"
#include "engine/session.h"
#include "ui/fmain.h"
#include "ui/qt_desktop.h"

namespace errlog::app {

// The application object: title, icon and the user's formats; the main window; the one
// place where failures of event handling are shown. Destroyed last: the window with its
// components first, then the table engine.
class Application : public QApplication {
    Q_OBJECT
public:
    // Of the arguments only the program's path is taken: the program has no options, and
    // Qt's own (-reverse, -style, -platform, ...) are not acted on.
    Application(int argc, char** argv);
    ~Application() override;

    const QString& title() const { return title_; }
    ui::TForm1* mainForm() const { return form_.get(); }

    // The steps of the program entry. The constructor has made everything the first one
    // needs: nothing is shown before the window exists.
    void initialize();
    void createForm();
    // Returns at once when the session ended during start-up.
    int run();

    // Shows a failure in a message box, or drops it when it is an Abort.
    void showFailure(std::exception_ptr failure);
    // The report on a failure that ends the program; returns the exit code.
    int reportFatalFailure(std::exception_ptr failure);

    bool notify(QObject* receiver, QEvent* event) override;

protected:
    bool event(QEvent* event) override;

private:
    // The user's session is ending: every loop ends, and the shutdown of a normal close
    // follows.
    void endSession();

    QString title_;
    engine::Session engine_;
    ui::QtDesktop desktop_;
    std::unique_ptr<ui::TForm1> form_;
    SessionEnd sessionEnd_;
    bool sessionEnded_ = false;
    // Mouse presses being delivered, and whether a failure was shown meanwhile.
    int pressesInDelivery_ = 0;
    bool failureDuringPress_ = false;
};

}  // namespace errlog::app
