#include "platform/ado/Parameter.h"

#include "platform/ado/Command.h"
#include "platform/ado/Failure.h"
#include "platform/object/ComError.h"
#include "platform/sql/Values.h"

namespace ADODB {

Parameter::Parameter(QObject* parent) : QObject(parent) {}

Parameter::Parameter(const QString& name, int type, int direction, int size, const kv::Variant& value)
    : m_name(name), m_type(type), m_direction(direction), m_size(size),
      m_value(value.isMissing() ? kv::Variant() : value) {}

void Parameter::AppendChunk(const kv::Variant& data) {
    if (m_value.isNull() || m_value.isEmpty()) m_value = data;
    else m_value = kv::Variant(m_value.toString() + data.toString());
}

kv::Variant Parameter::typedValue() const {
    try {
        return sql::coerce(m_value, m_type);
    } catch (const kv::ComError&) {
        raiseAdo(err::DataConversion, QStringLiteral("ADODB.Parameter"));
    }
}

namespace {
QString foldName(QString n) {
    while (n.startsWith(u'@')) n.remove(0, 1);
    if (n.startsWith(u'[') && n.endsWith(u']')) n = n.mid(1, n.size() - 2);
    return n.toCaseFolded();
}
[[noreturn]] void notFound() { raiseAdo(err::ItemNotFound, QStringLiteral("ADODB.Parameters")); }
}  // namespace

Parameters::Parameters(QObject* parent) : QObject(parent) {}

int Parameters::indexOf(const kv::Variant& index) const {
    if (index.varType() == kv::vbString) {
        const QString f = foldName(index.rawString());
        for (size_t i = 0; i < m_items.size(); ++i)
            if (foldName(m_items[i]->Name()) == f) return int(i);
        return -1;
    }
    const int i = index.toLong();
    return (i >= 0 && i < Count()) ? i : -1;
}

kv::Variant Parameters::Item(const kv::Variant& index) const { return kv::Variant(kv::ObjectRef(param(index))); }

std::shared_ptr<Parameter> Parameters::param(const kv::Variant& index) const {
    const int i = indexOf(index);
    if (i < 0) notFound();
    return m_items[size_t(i)];
}

void Parameters::Append(const kv::Variant& object) {
    auto p = std::dynamic_pointer_cast<Parameter>(object.toObject());
    if (!p) raiseAdo(err::InvalidArgument, QStringLiteral("ADODB.Parameters"));
    Append(p);
}

void Parameters::Append(std::shared_ptr<Parameter> p) {
    if (!p)
        kv::raise(err::InvalidArgument, QStringLiteral("ADODB.Parameters"), QStringLiteral("Object required."));
    for (const auto& e : m_items)
        if (e == p) raiseAdo(err::ObjectInCollection, QStringLiteral("ADODB.Parameters"));
    if (p->Type() == adEmpty) raiseAdo(err::InvalidParamInfo, QStringLiteral("ADODB.Parameters"));
    m_items.push_back(std::move(p));
}

void Parameters::Delete(const kv::Variant& index) {
    const int i = indexOf(index);
    if (i < 0) notFound();
    m_items.erase(m_items.begin() + i);
}

void Parameters::Refresh() {
    if (m_refresh) m_refresh();
}

std::shared_ptr<Parameter> Parameters::at(int index) const {
    if (index < 0 || index >= Count()) notFound();
    return m_items[size_t(index)];
}

std::shared_ptr<Parameter> Parameters::find(const QString& name) const {
    const int i = indexOf(kv::Variant(name));
    return i < 0 ? nullptr : m_items[size_t(i)];
}

kv::Variant Parameters::NewEnum() const {
    QVector<kv::Variant> items;
    for (const auto& p : m_items) items.append(kv::Variant(kv::ObjectRef(p)));
    return kv::Variant::array(items);
}

}  // namespace ADODB
