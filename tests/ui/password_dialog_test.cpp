/*
 * Checks that the password dialog masks what is typed, gives each button its caption under a fixed
 * object name, and passes passwords to the session. Add appends the typed text and clears the
 * edit. Remove drops the typed password, and Remove all empties the list. OK accepts and registers
 * the typed text, while Cancel rejects and registers nothing.
 */
#include "ui/password_dialog.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "engine/session.h"

namespace errlog::ui::test {
namespace {

TEST(PasswordDialog, ButtonsRegisterAndWithdrawPasswords) {
    engine::Session engine;
    PasswordDialog dialog(engine);
    EXPECT_EQ(dialog.windowTitle(), "Enter password");
    QLineEdit* edit = dialog.passwordEdit();
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    edit->setText("ab1");
    EXPECT_EQ(edit->displayText(), "***");
    // Looks the button up by object name on every call, so a missing name yields null rather than
    // a stale pointer.
    auto button = [&](const char* name) { return dialog.findChild<QPushButton*>(name); };
    // Pairs object name with shown text; text() keeps the ampersand that marks the mnemonic
    // letter.
    const std::pair<const char*, const char*> captions[] = {{"OK", "&OK"},
                                                            {"Cancel", "Cancel"},
                                                            {"Add", "&Add"},
                                                            {"Remove", "&Remove"},
                                                            {"RemoveAll", "Re&move all"}};
    for (const auto& [name, caption] : captions) {
        ASSERT_NE(button(name), nullptr) << name;
        EXPECT_EQ(button(name)->text(), caption);
    }

    for (const char* password : {"one", "two", "three"}) {
        edit->setText(password);
        button("Add")->click();
        EXPECT_EQ(edit->text(), "");
    }
    // Remove takes the edit's text, so of one, two, three only "two" goes and the order of the
    // rest stays.
    edit->setText("two");
    button("Remove")->click();
    EXPECT_EQ(engine.passwords(), (std::vector<std::string>{"one", "three"}));
    button("RemoveAll")->click();
    EXPECT_TRUE(engine.passwords().empty());

    // The list is empty here, so after OK it holds the typed password alone.
    edit->setText("secret");
    button("OK")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(engine.passwords(), std::vector<std::string>{"secret"});
}

TEST(PasswordDialog, CancelRegistersNothing) {
    engine::Session engine;
    PasswordDialog dialog(engine);
    dialog.passwordEdit()->setText("secret");
    dialog.findChild<QPushButton*>("Cancel")->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(engine.passwords().empty());
}

}  // namespace
}  // namespace errlog::ui::test
