#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <csignal>
#include <memory>

namespace errlog::app {

// The end of the user's session as this system tells a program: SIGTERM, or SIGHUP when
// the terminal or session goes. A signal handler may do next to nothing, so it only writes
// to a pipe, and the loop hears of it through a socket notifier.
class SessionEnd : public QObject {
    Q_OBJECT
public:
    explicit SessionEnd(QObject* parent = nullptr);
    // The signals' earlier actions come back.
    ~SessionEnd() override;

signals:
    void ended();

private:
    void readSignals();

    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction previousTerm_ {};
    struct sigaction previousHangUp_ {};
};

}  // namespace errlog::app
