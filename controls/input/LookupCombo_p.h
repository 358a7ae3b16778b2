#pragma once
// What the lookup combo reads its rows with: the fixed queries of the row
// source types and the parsing of a value list. Not installed.

#include <QPair>
#include <QString>
#include <QVector>

namespace kvBasCtl {

// The query and detail dialog of a fixed row source type; an empty query
// for the types that take RowSource (0, 1 and unknown types).
struct RowSourceQuery {
    QString sql;
    int dialogNumber = 0;
};
RowSourceQuery rowSourceQuery(int rowSourceType);

// The rows of a value list "key;text;key;text...": pairs of key and text; a
// key without a text gets the empty text.
QVector<QPair<QString, QString>> valueListRows(const QString& list);

}  // namespace kvBasCtl
