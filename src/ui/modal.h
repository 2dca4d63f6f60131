#pragma once

#include <functional>

class QDialog;

namespace errlog::ui {

// Every modal dialog of the program runs through here, so that tests can answer it in place
// of a person.
using ModalHandler = std::function<int(QDialog&)>;

// Runs the dialog modally and returns its result.
int execModal(QDialog& dialog);
// An empty handler restores the real modal loop.
void setModalHandler(ModalHandler handler);

}  // namespace errlog::ui
