#include "core/KVGUID.h"

#include "platform/object/ComError.h"
#include "platform/object/Object.h"

#include <QUuid>

namespace KVHCore {

KV_REGISTER_CLASS(KVGUID, "KVHCore.KVGUID", "");

namespace {

void appendHexPart(QString& out, uint32_t value, int width, bool dash) {
    out += QString::number(value, 16).toUpper().rightJustified(width, QLatin1Char('0'));
    if (dash) out += QLatin1Char('-');
}

GuidRecord newGuid() {
    const QUuid u = QUuid::createUuid();
    GuidRecord g;
    g.data1 = u.data1;
    g.data2 = u.data2;
    g.data3 = u.data3;
    for (size_t i = 0; i < 8; ++i) g.data4[i] = u.data4[i];
    return g;
}

}  // namespace

QString GuidToText(const GuidRecord& guid) {
    QString out;
    out.reserve(36);
    appendHexPart(out, guid.data1, 8, true);
    appendHexPart(out, guid.data2, 4, true);
    appendHexPart(out, guid.data3, 4, true);
    appendHexPart(out, guid.data4[0], 2, false);
    appendHexPart(out, guid.data4[1], 2, true);
    for (size_t i = 2; i < 8; ++i) appendHexPart(out, guid.data4[i], 2, false);
    return out;
}

KVGUID::KVGUID(QObject* parent) : QObject(parent) {}

QString KVGUID::CreateGUID() { return GuidToText(newGuid()); }

kv::Variant KVGUID::CreateDBGUID() { return kv::Variant(QLatin1Char('{') + CreateGUID() + QLatin1Char('}')); }

QString KVGUID::CreateSQLGUID(bool sqlserver) { return MakeSQLGUID(CreateDBGUID().toString(), sqlserver); }

QString KVGUID::MakeSQLGUID(const QString& GUID, bool sqlserver) {
    if (sqlserver) {
        QString quoted = GUID;
        return QLatin1Char('\'') + quoted.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
    }
    // Jet's literal ends at the second "}" and knows no escape: a text with
    // a "}" before its end would close it and let the rest be read as SQL.
    const qsizetype close = GUID.indexOf(QLatin1Char('}'));
    if (close >= 0 && close != GUID.size() - 1) kv::raiseRuntime(kv::rt::InvalidProcedureCall);
    return QStringLiteral("{guid ") + GUID + QLatin1Char('}');
}

QString KVGUID::ConvertBinaryGUIDToString(const QString& guidbinarystring) {
    if (guidbinarystring.size() < 8) kv::raiseRuntime(kv::rt::SubscriptOutOfRange);
    // Each character holds two bytes: its low byte first.
    uint8_t bytes[16];
    for (int i = 0; i < 8; ++i) {
        const ushort c = guidbinarystring[i].unicode();
        bytes[2 * i] = uint8_t(c & 0xFF);
        bytes[2 * i + 1] = uint8_t(c >> 8);
    }
    GuidRecord g;
    g.data1 = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    g.data2 = uint16_t(bytes[4] | bytes[5] << 8);
    g.data3 = uint16_t(bytes[6] | bytes[7] << 8);
    for (size_t i = 0; i < 8; ++i) g.data4[i] = bytes[8 + i];
    return QLatin1Char('{') + GuidToText(g) + QLatin1Char('}');
}

}  // namespace KVHCore
