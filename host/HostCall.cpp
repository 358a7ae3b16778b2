#include "host/HostCall.h"

#include "platform/ComError.h"
#include "platform/Object.h"

#include <QRegularExpression>

namespace kvhost {

kv::Variant parseLiteral(const QString& text) {
    if (text == QLatin1String("-")) return kv::Variant::missing();
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'))) {
        QString inner = text.mid(1, text.size() - 2);
        return kv::Variant(inner.replace(QLatin1String("\"\""), QLatin1String("\"")));
    }
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return kv::Variant(true);
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return kv::Variant(false);
    if (text.compare(QLatin1String("Null"), Qt::CaseInsensitive) == 0) return kv::Variant::null();
    if (text.compare(QLatin1String("Empty"), Qt::CaseInsensitive) == 0) return kv::Variant();
    static const QRegularExpression integer(QStringLiteral("^-?\\d+$"));
    static const QRegularExpression shortInt(QStringLiteral("^-?\\d+%$"));
    static const QRegularExpression real(QStringLiteral("^-?(\\d+\\.\\d*|\\.\\d+)([eE][+-]?\\d+)?$|^-?\\d+[eE][+-]?\\d+$"));
    if (integer.match(text).hasMatch()) {
        bool ok = false;
        const qlonglong v = text.toLongLong(&ok);
        if (ok && v >= INT32_MIN && v <= INT32_MAX) return kv::Variant(int32_t(v));
        return kv::Variant(text.toDouble());
    }
    if (shortInt.match(text).hasMatch()) {
        const int v = text.chopped(1).toInt();
        if (v < INT16_MIN || v > INT16_MAX) kv::raiseRuntime(kv::rt::Overflow);
        return kv::Variant(int16_t(v));
    }
    if (real.match(text).hasMatch()) return kv::Variant(text.toDouble());
    if (text.size() >= 2 && text.startsWith(QLatin1Char('#')) && text.endsWith(QLatin1Char('#')))
        return kv::Variant::date(kv::Variant(text.mid(1, text.size() - 2)).toDate());
    return kv::Variant(text);
}

QString callMember(const QString& progId, const QString& member, const QStringList& args) {
    kv::ObjectRef object = kv::createObject(progId);
    QVector<kv::Variant> values;
    for (const QString& a : args) values << parseLiteral(a);
    kv::Variant result = kv::invoke(object.get(), member, kv::vbMethod, values);
    if (result.isNull()) return QStringLiteral("Null");
    if (result.isObject()) return result.typeName();
    if (result.isArray()) {
        QStringList parts;
        for (const kv::Variant& v : result.arrayData()->items) parts << (v.isNull() ? QStringLiteral("Null") : v.isObject() ? v.typeName() : v.toString());
        return parts.join(QLatin1Char(';'));
    }
    return result.toString();
}

void loadAllDeliverables() {
    for (const char* lib : {"KVHCore", "KVHResources", "KVHModResources", "KVHError", "KVBAdo", "KVBSetting",
                            "kvBasCtl", "KVHUtilities", "KVFldg", "KVBLogin2000", "KVBCollections", "KVBSql7Uti",
                            "KVSQLConv3", "MSComctlLib"}) {
        // Asking for a class that no library has loads the deliverable.
        kv::ClassRegistry::instance().find(QString::fromLatin1(lib) + QStringLiteral(".~"));
    }
}

}  // namespace kvhost
