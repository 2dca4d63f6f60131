#include "ui/grid_column_list.h"

#include <algorithm>

namespace errlog::ui {

namespace {
const QChar kTab(u'\t');
// Far wider than any screen; keeps pixel widths well inside int.
constexpr int kMaxWidthChars = 10000;
}  // namespace

QString GridColumnList::token(int entry, int index) const {
    if (entry < 0 || entry >= size()) return {};
    const QStringList tokens = entries_[entry].split(kTab);
    return index < tokens.size() ? tokens[index] : QString();
}

int GridColumnList::widthChars(int entry) const {
    bool ok = false;
    const int chars = token(entry, 1).toInt(&ok);
    return ok ? std::clamp(chars, 0, kMaxWidthChars) : 0;
}

void GridColumnList::setWidthChars(int entry, int chars) {
    if (entry < 0 || entry >= size()) return;
    QStringList tokens = entries_[entry].split(kTab);
    while (tokens.size() < 2) tokens.append(QString());
    tokens[1] = QString::number(std::clamp(chars, 0, kMaxWidthChars));
    entries_[entry] = tokens.join(kTab);
}

void GridColumnList::move(int from, int to) {
    if (from < 0 || from >= size() || to < 0 || to >= size() || from == to) return;
    entries_.move(from, to);
}

void GridColumnList::remove(int entry) {
    if (entry >= 0 && entry < size()) entries_.removeAt(entry);
}

}  // namespace errlog::ui
