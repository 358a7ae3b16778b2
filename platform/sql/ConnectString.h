#pragma once
// Connect strings: "key=value;..." read and written.

#include "platform/object/Export.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace sql KV_PUBLIC {

// Parsed "key=value;..." connect string (keys without case, quotes removed).
class ConnectString {
public:
    explicit ConnectString(const QString& text = QString());
    QString value(const QString& key) const;  // "" when missing
    bool has(const QString& key) const;
    QStringList keys() const { return m_keys; }
    // A value written into a connect string: as it is when plain, else in
    // quotes (one that the value does not hold, or double quotes with the
    // inner ones doubled) when it holds ";", "=", a quote or edge blanks.
    static QString quote(const QString& value);
    // The text without its password keys ("Password", "PWD", the Jet
    // database password); the text itself when it holds none.
    static QString withoutPassword(const QString& text);

private:
    QStringList m_keys;
    QHash<QString, QString> m_values;  // folded key -> value
};

}  // namespace sql
