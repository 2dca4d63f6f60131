#include "ui/open_file_dialog.h"

#include <QDir>
#include <QFileInfo>

#include "ui/modal.h"

namespace errlog::ui {

OpenFileDialog::OpenFileDialog(QWidget* parent) : QFileDialog(parent) {
    setAcceptMode(QFileDialog::AcceptOpen);
    // Neither the file nor its folder has to exist: the open that follows says what is wrong.
    setFileMode(QFileDialog::AnyFile);
    setNameFilters({});
    setSizeGripEnabled(true);
}

void OpenFileDialog::setDefaultExt(const QString& ext) {
    defaultExt_ = ext;
    // The dialog wants the bare extension: "*.db" and ".db" both mean "db".
    QString suffix = ext;
    while (suffix.startsWith(QLatin1Char('*')) || suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    setDefaultSuffix(suffix);
}

bool OpenFileDialog::execute() {
    // The dialog would read a full path whose folder is gone as a name in the folder it
    // shows; then only the name is proposed.
    const QFileInfo proposed(fileName_);
    selectFile(proposed.isAbsolute() && !proposed.dir().exists() ? proposed.fileName() : fileName_);
    if (execModal(*this) != QDialog::Accepted) return false;
    const QStringList files = selectedFiles();
    if (files.isEmpty()) return false;
    fileName_ = files.front();
    return true;
}

}  // namespace errlog::ui
