#pragma once

#include <QString>
#include <QStringList>

namespace errlog::ui {

// The grid's column list `Selected`: one entry per column in display order, its tokens
// separated by Tab: field name, width in characters, title, read-only flag ("T" exactly).
// Tokens past the fourth are kept but never read.
class GridColumnList {
public:
    GridColumnList() = default;
    explicit GridColumnList(QStringList entries) : entries_(std::move(entries)) {}

    const QStringList& entries() const { return entries_; }
    int size() const { return static_cast<int>(entries_.size()); }

    QString fieldName(int entry) const { return token(entry, 0); }
    // A width that is no decimal number counts as 0.
    int widthChars(int entry) const;
    QString title(int entry) const { return token(entry, 2); }
    bool readOnlyFlag(int entry) const { return token(entry, 3) == QLatin1String("T"); }

    // Rewrites the width token; the other tokens stay as they were.
    void setWidthChars(int entry, int chars);
    void move(int from, int to);
    void remove(int entry);

private:
    QString token(int entry, int index) const;

    QStringList entries_;
};

}  // namespace errlog::ui
