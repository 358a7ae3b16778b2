#include "platform/sql/ConnectString.h"

namespace sql {

QString ConnectString::quote(const QString& value) {
    const bool edgeBlank = !value.isEmpty() && (value.front().isSpace() || value.back().isSpace());
    const bool hasDouble = value.contains(u'"');
    const bool hasSingle = value.contains(u'\'');
    if (!edgeBlank && !hasDouble && !hasSingle && !value.contains(u';') && !value.contains(u'=')) return value;
    if (!hasDouble) return u'"' + value + u'"';
    if (!hasSingle) return u'\'' + value + u'\'';
    QString doubled = value;
    doubled.replace(QLatin1String("\""), QLatin1String("\"\""));
    return u'"' + doubled + u'"';
}

ConnectString::ConnectString(const QString& text) {
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        while (i < n && (text[i].isSpace() || text[i] == u';')) ++i;
        if (i >= n) break;
        int eq = int(text.indexOf(u'=', i));
        if (eq < 0) break;
        QString key = text.mid(i, eq - i).trimmed();
        i = eq + 1;
        while (i < n && text[i] == u' ') ++i;
        QString value;
        if (i < n && (text[i] == u'"' || text[i] == u'\'')) {
            const QChar q = text[i++];
            while (i < n) {
                if (text[i] == q) {
                    if (i + 1 < n && text[i + 1] == q) {
                        value += q;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i++];
            }
            while (i < n && text[i] != u';') ++i;
        } else {
            int semi = int(text.indexOf(u';', i));
            if (semi < 0) semi = n;
            value = text.mid(i, semi - i).trimmed();
            i = semi;
        }
        const QString folded = key.toCaseFolded();
        if (!m_values.contains(folded)) m_keys << key;
        m_values.insert(folded, value);
    }
}

QString ConnectString::withoutPassword(const QString& text) {
    static const QStringList secrets = {QStringLiteral("password"), QStringLiteral("pwd"),
                                        QStringLiteral("jet oledb:database password")};
    const ConnectString parsed(text);
    bool any = false;
    QStringList parts;
    for (const QString& key : parsed.m_keys) {
        if (secrets.contains(key.toLower())) {
            any = true;
            continue;
        }
        parts << key + u'=' + quote(parsed.value(key));
    }
    return any ? parts.join(u';') + u';' : text;
}

QString ConnectString::value(const QString& key) const { return m_values.value(key.toCaseFolded()); }
bool ConnectString::has(const QString& key) const { return m_values.contains(key.toCaseFolded()); }

}  // namespace sql
