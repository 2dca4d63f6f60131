#include "ui/qt_desktop.h"

#include <QApplication>
#include <QLocale>
#include <QRegularExpression>

#include "ui/modal.h"
#include "ui/password_dialog.h"

namespace errlog::ui {

void QtDesktop::readFormats() {
    // The process's locale: the system's unless another was set as the default.
    const QLocale locale;
    log::RegionalFormats f;
    f.shortDate = locale.dateFormat(QLocale::ShortFormat).toStdString();
    // The long format may name the time zone ("t"), which the views leave out.
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    f.longTime = locale.timeFormat(QLocale::LongFormat).remove(zone).trimmed().toStdString();
    f.decimalSeparator = locale.decimalPoint().toStdString();
    f.thousandSeparator = locale.groupSeparator().toStdString();
    const QString symbol = locale.currencySymbol(QLocale::CurrencySymbol);
    f.currencySymbol = symbol.toStdString();
    f.currencySymbolFirst = !symbol.isEmpty() && locale.toCurrencyString(1.0).startsWith(symbol);
    f.amText = locale.amText().toStdString();
    f.pmText = locale.pmText().toStdString();
    formats_ = std::move(f);
}

void QtDesktop::setWaitCursor(bool on) {
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

bool QtDesktop::askPassword(engine::Session& engine) {
    PasswordDialog dialog(engine, QApplication::activeWindow());
    return execModal(dialog) == QDialog::Accepted;
}

}  // namespace errlog::ui
