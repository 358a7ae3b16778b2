#include "platform/ado/Error.h"

#include "platform/ado/AdoEnums.h"
#include "platform/ado/Failure.h"

namespace ADODB {

Error::Error(int number, QString source, QString description, int nativeError, QString sqlState, QString helpFile,
             int helpContext)
    : m_number(number), m_source(std::move(source)), m_description(std::move(description)), m_native(nativeError),
      m_sqlState(std::move(sqlState)), m_helpFile(std::move(helpFile)), m_helpContext(helpContext) {}

kv::ComError Error::toComError() const {
    return kv::ComError(m_number, m_source, m_description, m_helpFile, m_helpContext);
}

Errors::Errors(QObject* parent) : QObject(parent) {}

kv::Variant Errors::Item(const kv::Variant& index) const {
    const int i = index.toLong();
    if (i < 0 || i >= Count()) raiseAdo(err::ItemNotFound, QStringLiteral("ADODB.Errors"));
    return kv::Variant(kv::ObjectRef(m_items[size_t(i)]));
}

void Errors::Clear() { m_items.clear(); }

kv::Variant Errors::NewEnum() const {
    QVector<kv::Variant> items;
    for (const auto& e : m_items) items.append(kv::Variant(kv::ObjectRef(e)));
    return kv::Variant::array(items);
}

std::shared_ptr<Error> Errors::at(int index) const { return m_items.at(size_t(index)); }

void Errors::add(std::shared_ptr<Error> error) { m_items.push_back(std::move(error)); }

}  // namespace ADODB
