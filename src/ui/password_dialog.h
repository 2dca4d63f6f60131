#pragma once

#include <QDialog>

class QLineEdit;

namespace errlog::engine {
class Session;
}

namespace errlog::ui {

// Asks for table passwords and registers them with the engine for the rest of the run.
// "&OK" registers the typed password and closes; "&Add" registers it and stays for another;
// "&Remove" withdraws the typed one, "Re&move all" every one.
class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit PasswordDialog(engine::Session& engine, QWidget* parent = nullptr);

    QLineEdit* passwordEdit() const { return edit_; }

private:
    std::string typed() const;
    void confirm();
    void add();
    void remove();
    void removeAll();

    engine::Session& engine_;
    QLineEdit* edit_;
};

}  // namespace errlog::ui
