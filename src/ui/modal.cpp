#include "ui/modal.h"

#include <QDialog>

namespace errlog::ui {

namespace {
ModalHandler& handler() {
    static ModalHandler h;
    return h;
}
}  // namespace

int execModal(QDialog& dialog) {
    return handler() ? handler()(dialog) : dialog.exec();
}

void setModalHandler(ModalHandler h) {
    handler() = std::move(h);
}

}  // namespace errlog::ui
