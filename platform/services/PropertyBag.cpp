// The property bag of controls on host forms, and its text form.
//
// Contents (UTF-8):
//     KVPropertyBag 1
//     "Name" = Type:value
// with Type one of Empty, Null, Integer, Long, Single, Double, Currency,
// Date, String, Boolean, Byte, Bytes, Object; numbers in C notation (Currency
// as its exact decimal, Date as the day number), texts and names in double
// quotes with \\ \" \n \r \t and \uXXXX escapes, Bytes as hexadecimal.
//
// An object is kept when its class supports persistence: it is registered
// under a ProgID and names that ProgID in Q_CLASSINFO("PersistAs", ...). It
// is stored as the ProgID and the readable, writable properties its class
// declares, in their order, and read back as a new object of that class:
//     "Font" = Object:"StdFont";"Name"=String:"Tahoma";"Size"=Double:8.25
#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "platform/object/Text.h"
#include "platform/services/Services.h"

#include <QMetaProperty>
#include <QRegularExpression>

#include <cctype>
#include <cmath>

namespace kv {

namespace {

const char kHeader[] = "KVPropertyBag 1";

QString fold(const QString& name) { return UCase(name); }

void quote(QString& out, const QString& text) {
    out += QLatin1Char('"');
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'"': out += QLatin1String("\\\""); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.isSurrogate() || c.category() == QChar::Other_Format)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
}

QString number(double v) { return QString::number(v, 'g', 17); }

[[noreturn]] void cannotStore() {
    raise(330, QString(), QStringLiteral("Illegal parameter. Can't write object because it does not support persistence."));
}

QString encodeObject(QObject* object);

QString encodeValue(const Variant& v) {
    QString out;
    switch (int(v.varType())) {
    case vbEmpty: return QStringLiteral("Empty:");
    case vbNull: return QStringLiteral("Null:");
    case vbInteger: return QStringLiteral("Integer:") + QString::number(v.rawInteger());
    case vbLong: return QStringLiteral("Long:") + QString::number(v.rawLong());
    case vbSingle: return QStringLiteral("Single:") + QString::number(double(v.rawSingle()), 'g', 9);
    case vbDouble: return QStringLiteral("Double:") + number(v.rawDouble());
    case vbCurrency: return QStringLiteral("Currency:") + v.rawCurrency().toText(QLatin1Char('.'));
    case vbDate: return QStringLiteral("Date:") + number(v.rawDate());
    case vbBoolean: return v.rawBool() ? QStringLiteral("Boolean:True") : QStringLiteral("Boolean:False");
    case vbByte: return QStringLiteral("Byte:") + QString::number(v.toLong());
    case vbString:
        out = QStringLiteral("String:");
        quote(out, v.rawString());
        return out;
    case vbArray | vbByte: {
        const auto data = v.arrayData();
        if (!data || data->count.size() != 1) cannotStore();
        QByteArray bytes;
        for (const Variant& item : data->items) bytes.append(char(item.toLong()));
        return QStringLiteral("Bytes:") + QString::fromLatin1(bytes.toHex().toUpper());
    }
    case vbObject: return encodeObject(v.object().get());
    default: cannotStore();
    }
}

// The ProgID a persistable class is stored under; empty for other classes.
QString persistedAs(const QMetaObject* meta) {
    const int at = meta ? meta->indexOfClassInfo("PersistAs") : -1;
    return at < 0 ? QString() : QString::fromLatin1(meta->classInfo(at).value());
}

QString encodeObject(QObject* object) {
    const QString progId = object ? persistedAs(object->metaObject()) : QString();
    if (progId.isEmpty()) cannotStore();
    QString out = QStringLiteral("Object:");
    quote(out, progId);
    const QMetaObject* meta = object->metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!property.isReadable() || !property.isWritable() || !property.isStored()) continue;
        const Variant value = Variant::fromQVariant(property.read(object));
        if (value.isObject()) cannotStore();
        out += QLatin1Char(';');
        quote(out, QString::fromLatin1(property.name()));
        out += QLatin1Char('=');
        out += encodeValue(value);
    }
    return out;
}

// -------------------------------------------------------------- parsing
struct Parser {
    const QString& line;
    qsizetype pos = 0;

    bool unquote(QString* out) {
        if (pos >= line.size() || line.at(pos) != u'"') return false;
        ++pos;
        out->clear();
        while (pos < line.size()) {
            const QChar c = line.at(pos++);
            if (c == u'"') return true;
            if (c != u'\\') {
                *out += c;
                continue;
            }
            if (pos >= line.size()) return false;
            const QChar e = line.at(pos++);
            switch (e.unicode()) {
            case u'\\': *out += QLatin1Char('\\'); break;
            case u'"': *out += QLatin1Char('"'); break;
            case u'n': *out += QLatin1Char('\n'); break;
            case u'r': *out += QLatin1Char('\r'); break;
            case u't': *out += QLatin1Char('\t'); break;
            case u'u': {
                bool ok = false;
                const uint code = line.mid(pos, 4).toUInt(&ok, 16);
                if (!ok || pos + 4 > line.size()) return false;
                *out += QChar(char16_t(code));
                pos += 4;
                break;
            }
            default: return false;
            }
        }
        return false;
    }

    bool expect(QLatin1String text) {
        if (QStringView(line).mid(pos).startsWith(text)) {
            pos += text.size();
            return true;
        }
        return false;
    }
};

bool decodeObject(const QString& text, Variant* out);

bool decodeValue(const QString& type, const QString& text, Variant* out) {
    bool ok = true;
    if (type == QLatin1String("Empty")) *out = Variant();
    else if (type == QLatin1String("Null")) *out = Variant::null();
    else if (type == QLatin1String("Integer")) *out = Variant(int16_t(text.toShort(&ok)));
    else if (type == QLatin1String("Long")) *out = Variant(int32_t(text.toInt(&ok)));
    else if (type == QLatin1String("Single")) *out = Variant(text.toFloat(&ok));
    else if (type == QLatin1String("Double")) *out = Variant(text.toDouble(&ok));
    else if (type == QLatin1String("Date")) *out = Variant::date(text.toDouble(&ok));
    else if (type == QLatin1String("Byte")) {
        const uint v = text.toUInt(&ok);
        ok = ok && v <= 255;
        *out = Variant(uint8_t(v));
    } else if (type == QLatin1String("Boolean")) {
        ok = text == QLatin1String("True") || text == QLatin1String("False");
        *out = Variant(text == QLatin1String("True"));
    } else if (type == QLatin1String("Currency")) {
        // Exact decimal: integer part and up to four decimals.
        static const QRegularExpression re(QStringLiteral("^(-?)(\\d+)(?:\\.(\\d{1,4}))?$"));
        const auto m = re.match(text);
        ok = m.hasMatch();
        if (ok) {
            const int64_t whole = m.captured(2).toLongLong(&ok);
            const int64_t frac = m.captured(3).leftJustified(4, QLatin1Char('0')).toLongLong();
            int64_t scaled = whole * 10000 + frac;
            if (!m.captured(1).isEmpty()) scaled = -scaled;
            *out = Variant(Currency{scaled});
        }
    } else if (type == QLatin1String("String")) {
        Parser p{text};
        QString s;
        ok = p.unquote(&s) && p.pos == text.size();
        *out = Variant(s);
    } else if (type == QLatin1String("Bytes")) {
        if (text.size() % 2) return false;
        for (QChar c : text)
            if (!isxdigit(c.toLatin1())) return false;
        const QByteArray bytes = QByteArray::fromHex(text.toLatin1());
        QVector<Variant> items;
        items.reserve(bytes.size());
        for (char b : bytes) items << Variant(uint8_t(b));
        *out = Variant::array(items, 0, vbByte);
    } else if (type == QLatin1String("Object")) {
        return decodeObject(text, out);
    } else {
        return false;
    }
    return ok;
}

// A new object of the stored class with the stored properties set; only a
// class that declares itself persistable under that ProgID is made.
bool decodeObject(const QString& text, Variant* out) {
    Parser p{text};
    QString progId;
    if (!p.unquote(&progId)) return false;
    const ClassInfo* info = ClassRegistry::instance().find(progId);
    if (!info || !info->factory || persistedAs(info->meta).compare(progId, Qt::CaseInsensitive) != 0) return false;
    try {
        ObjectRef object = info->factory();
        while (p.pos < text.size()) {
            QString name;
            if (!p.expect(QLatin1String(";")) || !p.unquote(&name) || !p.expect(QLatin1String("="))) return false;
            const qsizetype colon = text.indexOf(QLatin1Char(':'), p.pos);
            if (colon < 0) return false;
            const QString type = text.mid(p.pos, colon - p.pos);
            qsizetype end = colon + 1;
            if (type == QLatin1String("String")) {
                Parser quoted{text, end};
                QString ignored;
                if (!quoted.unquote(&ignored)) return false;
                end = quoted.pos;
            } else {
                end = text.indexOf(QLatin1Char(';'), end);
                if (end < 0) end = text.size();
            }
            Variant value;
            if (type == QLatin1String("Object") || !decodeValue(type, text.mid(colon + 1, end - colon - 1), &value))
                return false;
            p.pos = end;
            setProperty(object.get(), name, value);
        }
        *out = Variant(object);
        return true;
    } catch (const ComError&) {
        return false;
    }
}

// A persistable object as a new object with the same stored state.
Variant copyOfObject(const Variant& value) {
    const QString text = encodeObject(value.object().get());
    Variant copy;
    if (!decodeObject(text.mid(text.indexOf(QLatin1Char(':')) + 1), &copy)) cannotStore();
    return copy;
}

bool sameAsDefault(const Variant& value, const Variant& defaultValue) {
    if (defaultValue.isMissing()) return false;
    if (value.isObject() || defaultValue.isObject() || value.isArray() || defaultValue.isArray()) return false;
    if (value.isNull() || defaultValue.isNull()) return value.isNull() && defaultValue.isNull();
    try {
        return value.equals(defaultValue);
    } catch (const ComError&) {
        return false;  // not comparable (text against number): not the default
    }
}

}  // namespace

PropertyBag::PropertyBag(QObject* parent) : QObject(parent) {}

Variant PropertyBag::ReadProperty(const QString& name, const Variant& defaultValue) const {
    auto it = m_values.constFind(fold(name));
    // Every read of an object gives a new one.
    if (it != m_values.constEnd()) return it.value().isObject() ? copyOfObject(it.value()) : it.value();
    if (defaultValue.isMissing())
        raise(327, QString(), QStringLiteral("Data value named '%1' not found").arg(name));
    return defaultValue;
}

void PropertyBag::WriteProperty(const QString& name, const Variant& value, const Variant& defaultValue) {
    const QString key = fold(name);
    if (sameAsDefault(value, defaultValue)) {
        if (m_values.remove(key)) {
            for (qsizetype i = 0; i < m_names.size(); ++i)
                if (fold(m_names[i]) == key) {
                    m_names.removeAt(i);
                    break;
                }
        }
        return;
    }
    // Refuses what cannot be stored before anything changes; an object is
    // kept as it is now.
    const Variant kept = value.isObject() ? copyOfObject(value) : (encodeValue(value), value);
    if (!m_values.contains(key)) m_names << name;
    m_values.insert(key, kept);
}

bool PropertyBag::contains(const QString& name) const { return m_values.contains(fold(name)); }

QStringList PropertyBag::names() const { return m_names; }

void PropertyBag::clear() {
    m_names.clear();
    m_values.clear();
}

QByteArray PropertyBag::contents() const {
    QString out = QLatin1String(kHeader) + QLatin1Char('\n');
    for (const QString& name : m_names) {
        quote(out, name);
        out += QLatin1String(" = ");
        out += encodeValue(m_values.value(fold(name)));
        out += QLatin1Char('\n');
    }
    return out.toUtf8();
}

void PropertyBag::setContents(const QByteArray& contents) {
    const QStringList lines = QString::fromUtf8(contents).split(QLatin1Char('\n'));
    auto bad = [](qsizetype line) {
        raise(rt::InvalidProcedureCall, QString(),
              QStringLiteral("Invalid property bag contents (line %1)").arg(line + 1));
    };
    if (lines.isEmpty() || lines.first().trimmed() != QLatin1String(kHeader)) bad(0);
    QStringList names;
    QHash<QString, Variant> values;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.isEmpty()) continue;
        Parser p{line};
        QString name;
        if (!p.unquote(&name) || !p.expect(QLatin1String(" = "))) bad(i);
        const qsizetype colon = line.indexOf(QLatin1Char(':'), p.pos);
        if (colon < 0) bad(i);
        Variant v;
        if (!decodeValue(line.mid(p.pos, colon - p.pos), line.mid(colon + 1), &v)) bad(i);
        const QString key = fold(name);
        if (!values.contains(key)) names << name;
        values.insert(key, v);
    }
    m_names = names;
    m_values = values;
}

std::shared_ptr<PropertyBag> PropertyBag::fromContents(const QByteArray& contents) {
    auto bag = std::make_shared<PropertyBag>();
    bag->setContents(contents);
    return bag;
}

}  // namespace kv
