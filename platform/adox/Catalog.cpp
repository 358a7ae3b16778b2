#include "platform/adox/Catalog.h"

#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Failure.h"
#include "platform/ado/RecordsetData.h"
#include "platform/object/Object.h"
#include "platform/sql/Batch.h"
#include "platform/sql/Collation.h"
#include "platform/sql/Constraints.h"
#include "platform/sql/Database.h"
#include "platform/sql/Schema.h"
#include "platform/sql/StoredSchema.h"
#include "platform/sql/Translator.h"
#include "platform/sql/Values.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace ADOX {

using namespace ADODB;

KV_REGISTER_CLASS(Catalog, "ADOX.Catalog", "{00000602-0000-0010-8000-00AA006D2EA4}");
KV_REGISTER_CLASS(Table, "ADOX.Table", "{00000609-0000-0010-8000-00AA006D2EA4}");
KV_REGISTER_CLASS(Column, "ADOX.Column", "{0000061B-0000-0010-8000-00AA006D2EA4}");
KV_REGISTER_CLASS(Index, "ADOX.Index", "{0000061E-0000-0010-8000-00AA006D2EA4}");
KV_REGISTER_CLASS(Key, "ADOX.Key", "{00000621-0000-0010-8000-00AA006D2EA4}");

namespace {

const QString kSource = QStringLiteral("ADOX.Catalog");
const QString kLinkSource = QStringLiteral("Jet OLEDB:Link Datasource");
const QString kRemoteName = QStringLiteral("Jet OLEDB:Remote Table Name");
const QString kCreateLink = QStringLiteral("Jet OLEDB:Create Link");

[[noreturn]] void notFound() { raiseAdo(err::ItemNotFound, kSource); }

template <class T>
int indexByName(const std::vector<std::shared_ptr<T>>& items, const kv::Variant& index) {
    if (index.varType() == kv::vbString) {
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i]->Name().compare(index.rawString(), Qt::CaseInsensitive) == 0) return int(i);
        return -1;
    }
    const int i = index.toLong();
    return i >= 0 && i < int(items.size()) ? i : -1;
}

// The statement that makes an index of `table`: its columns in their order
// (SortOrder), the rows it leaves out (IndexNulls: those whose key is Null in
// every column, or in any column).
QString indexStatement(const QString& table, const Index& index, bool unique) {
    QStringList cols, present;
    for (const auto& c : index.Columns()->items()) {
        cols << sql::quoteName(c->Name()) + (c->SortOrder() == adSortDescending ? QStringLiteral(" DESC") : QString());
        present << sql::quoteName(c->Name()) + QStringLiteral(" IS NOT NULL");
    }
    QString where;
    if (index.IndexNulls() == adIndexNullsIgnore) where = QStringLiteral(" WHERE ") + present.join(QStringLiteral(" OR "));
    else if (index.IndexNulls() == adIndexNullsIgnoreAny)
        where = QStringLiteral(" WHERE ") + present.join(QStringLiteral(" AND "));
    return QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)%5")
        .arg(unique ? QStringLiteral("UNIQUE ") : QString(), sql::quoteName(index.Name()), sql::quoteName(table),
             cols.join(u','), where);
}

// The index made as indexStatement writes it; one whose IndexNulls is
// adIndexNullsDisallow refuses Null in its columns.
void makeIndex(sql::Database& d, const QString& table, const Index& index, bool unique) {
    const QString statement = indexStatement(table, index, unique);
    if (index.IndexNulls() != adIndexNullsDisallow) return d.exec(statement);
    QStringList columns;
    for (const auto& c : index.Columns()->items()) columns << c->Name();
    sql::createIndexRefusingNulls(d, statement, table, index.Name(), columns);
}

// IndexNulls of a partial index as indexStatement writes it, from the
// condition of its definition.
int indexNullsOf(const QString& condition) {
    if (!condition.contains(QLatin1String("IS NOT NULL"), Qt::CaseInsensitive)) return adIndexNullsAllow;
    return condition.contains(QLatin1String(" AND "), Qt::CaseInsensitive) ? adIndexNullsIgnoreAny : adIndexNullsIgnore;
}

// The clause of a foreign key in a table's definition.
QString foreignKeyClause(const Key& key) {
    QStringList cols, related;
    for (const auto& c : key.Columns()->items()) {
        cols << sql::quoteName(c->Name());
        related << sql::quoteName(c->RelatedColumn().isEmpty() ? c->Name() : c->RelatedColumn());
    }
    const auto action = [](int rule) {
        switch (rule) {
        case adRICascade: return QStringLiteral("CASCADE");
        case adRISetNull: return QStringLiteral("SET NULL");
        case adRISetDefault: return QStringLiteral("SET DEFAULT");
        default: return QStringLiteral("NO ACTION");
        }
    };
    return QStringLiteral("CONSTRAINT %1 FOREIGN KEY (%2) REFERENCES %3 (%4) ON DELETE %5 ON UPDATE %6")
        .arg(sql::quoteName(key.Name()), cols.join(u','), sql::quoteName(key.RelatedTable()), related.join(u','),
             action(key.DeleteRule()), action(key.UpdateRule()));
}

// The constraint of a key in a table's definition.
QString keyConstraint(const Key& key) {
    if (key.Type() == adKeyForeign) return foreignKeyClause(key);
    QStringList cols;
    for (const auto& c : key.Columns()->items()) cols << sql::quoteName(c->Name());
    return QStringLiteral("CONSTRAINT %1 %2 (%3)")
        .arg(sql::quoteName(key.Name()),
             key.Type() == adKeyPrimary ? QStringLiteral("PRIMARY KEY") : QStringLiteral("UNIQUE"), cols.join(u','));
}

// A column's type as the schema keeps it: a decimal with its precision and scale.
QString columnType(const Column& c, sql::Dialect dialect) {
    if ((c.Type() == adNumeric || c.Type() == adDecimal || c.Type() == adVarNumeric) && c.Precision() > 0)
        return QStringLiteral("DECIMAL(%1,%2)").arg(c.Precision()).arg(c.NumericScale());
    return sql::declaredTypeFor(c.Type(), c.DefinedSize(), dialect);
}

// A column's "Default" in its definition: a number, a text literal, NULL, a
// function without arguments ("Now()") as they are written, any other text
// as a text literal of itself, so that no default adds to the statement.
QString defaultClause(const Column& c, sql::Dialect dialect) {
    const auto property = c.Properties()->find(QStringLiteral("Default"));
    const kv::Variant value = property ? property->Value() : kv::Variant();
    if (value.isEmpty() || value.isNull() || value.isMissing()) return QString();
    if (value.varType() != kv::vbString && value.isNumeric()) {
        const double number = value.toDouble();
        const bool whole = std::floor(number) == number && std::fabs(number) < 1e15;
        return QStringLiteral(" DEFAULT ") + (whole ? QString::number(qint64(number)) : sql::numberLiteral(number));
    }
    const QString text = value.toString().trimmed();
    if (text.isEmpty()) return QString();
    std::vector<sql::Token> all;
    try {
        all = sql::tokenize(text, dialect);
    } catch (const kv::ComError&) {
        // an unclosed quote: a text like any other
    }
    std::vector<const sql::Token*> t;
    for (const auto& tk : all)
        if (tk.type != sql::Tok::Space) t.push_back(&tk);
    const auto is = [&](size_t i, sql::Tok type) { return i < t.size() && t[i]->type == type; };
    const auto word = [&](size_t i) { return is(i, sql::Tok::Word) ? sql::identifier(text, *t[i]) : QString(); };
    QString literal;
    if (t.size() == 1 && (is(0, sql::Tok::String) || is(0, sql::Tok::NString)))
        literal = sql::quoteString(sql::stringValue(text, *t[0]));
    else if (t.size() == 1 && dialect == sql::Dialect::Jet && is(0, sql::Tok::Quoted) && text.startsWith(u'"'))
        literal = sql::quoteString(text.mid(1, text.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\"")));
    else if (t.size() == 1 && is(0, sql::Tok::Number))
        literal = text;
    else if (t.size() == 2 && is(0, sql::Tok::Op) && (text.startsWith(u'-') || text.startsWith(u'+')) &&
             is(1, sql::Tok::Number))
        literal = u'(' + text + u')';
    else if (t.size() == 1 && word(0).compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0)
        literal = QStringLiteral("NULL");
    else if (t.size() == 3 && !word(0).isEmpty() && is(1, sql::Tok::LParen) && is(2, sql::Tok::RParen))
        literal = QStringLiteral("(%1())").arg(word(0));
    else
        literal = sql::quoteString(text);
    return QStringLiteral(" DEFAULT ") + literal;
}

template <class T>
kv::Variant enumerate(const std::vector<std::shared_ptr<T>>& items) {
    QVector<kv::Variant> out;
    for (const auto& i : items) out.append(kv::Variant(kv::ObjectRef(i)));
    return kv::Variant::array(out);
}

}  // namespace

struct CatalogData {
    std::shared_ptr<Connection> conn;
    sql::Database& db() const {
        if (!conn || conn->State() != adStateOpen) raiseAdo(err::InvalidConnection, kSource);
        return conn->database();
    }
    // A table's columns, indexes, keys and provider properties, each
    // collection read from the schema of the file the table is in.
    void loadTable(const Table& t, std::shared_ptr<CatalogData> self);
    struct PrimaryKey {
        QString name = QStringLiteral("PrimaryKey");
        QStringList columns;  // in the key's order; none without a key
    };
    PrimaryKey loadColumns(Table& table, const QString& schema, const QString& remote);
    std::vector<std::shared_ptr<Key>> loadIndexes(Table& table, const QString& schema, const QString& remote,
                                                  const PrimaryKey& pk);
    void loadKeys(Table& table, const QString& schema, const QString& remote, const PrimaryKey& pk,
                  std::vector<std::shared_ptr<Key>> uniqueKeys);
    void wireChanges(Table& table, const std::shared_ptr<CatalogData>& self);
    void createTable(Table& t);
    // One object per stored table while a caller holds it, as ADOX's
    // collections hand out: cat.Tables("W") Is cat.Tables("W"), and a column
    // appended through one reference shows through every other. By the
    // folded name; an entry whose object is gone or renamed is made again.
    std::shared_ptr<Table> heldTable(const QString& name) const {
        forgetOtherConnections();
        const auto it = tables.constFind(name.toCaseFolded());
        if (it == tables.cend()) return nullptr;
        auto t = it->lock();
        return t && t->m_name.compare(name, Qt::CaseInsensitive) == 0 ? t : nullptr;
    }
    void holdTable(const std::shared_ptr<Table>& t) {
        forgetOtherConnections();
        tables.insert(t->m_name.toCaseFolded(), t);
    }
    // The tables held are those of the connection the catalog has now.
    void forgetOtherConnections() const {
        if (tablesOf.lock() == conn) return;
        tables.clear();
        tablesOf = conn;
    }
    mutable QHash<QString, std::weak_ptr<Table>> tables;
    mutable std::weak_ptr<Connection> tablesOf;
};

// ---------------------------------------------------------------- Property(ies)

Property::Property(QString name, kv::Variant value, std::function<void(const kv::Variant&)> onChange)
    : m_name(std::move(name)), m_value(std::move(value)), m_onChange(std::move(onChange)) {}

void Property::setValue(const kv::Variant& value) {
    if (m_onChange) m_onChange(value);
    m_value = value;
}

kv::Variant Properties::Item(const kv::Variant& index) const { return kv::Variant(kv::ObjectRef(property(index))); }

std::shared_ptr<Property> Properties::property(const kv::Variant& index) const {
    const int i = indexByName(m_items, index);
    if (i < 0) notFound();
    return m_items[size_t(i)];
}

std::shared_ptr<Property> Properties::find(const QString& name) const {
    const int i = indexByName(m_items, kv::Variant(name));
    return i < 0 ? nullptr : m_items[size_t(i)];
}

// ---------------------------------------------------------------- Column(s)

Column::Column() : m_properties(std::make_shared<ADOX::Properties>()) {
    m_properties->add(std::make_shared<Property>(QStringLiteral("Autoincrement"), kv::Variant(false),
                                                 [this](const kv::Variant& v) { autoIncrement = v.toBool(); }));
    m_properties->add(std::make_shared<Property>(QStringLiteral("Nullable"), kv::Variant(true)));
    m_properties->add(std::make_shared<Property>(QStringLiteral("Default"), kv::Variant(),
                                                 [this](const kv::Variant& v) { defaultValue = v.toString(); }));
    // an AutoNumber's first value and step; the rest as the providers list them
    m_properties->add(std::make_shared<Property>(QStringLiteral("Seed"), kv::Variant(int32_t(1))));
    m_properties->add(std::make_shared<Property>(QStringLiteral("Increment"), kv::Variant(int32_t(1))));
    m_properties->add(std::make_shared<Property>(QStringLiteral("Fixed Length"), kv::Variant(false)));
    m_properties->add(std::make_shared<Property>(QStringLiteral("Description"), kv::Variant()));
    m_properties->add(std::make_shared<Property>(QStringLiteral("Jet OLEDB:Allow Zero Length"), kv::Variant(false)));
    m_properties->add(
        std::make_shared<Property>(QStringLiteral("Jet OLEDB:Compressed UNICODE Strings"), kv::Variant(false)));
}

// An AutoNumber's seed and step as the column's properties give them.
std::pair<qint64, qint64> Column::counterNumbers() const {
    const auto number = [this](const char* name) {
        const auto p = m_properties->find(QLatin1String(name));
        const kv::Variant v = p ? p->Value() : kv::Variant();
        return v.isEmpty() || v.isNull() ? qint64(1) : qint64(v.toDouble());
    };
    const qint64 step = number("Increment");
    return {number("Seed"), step == 0 ? 1 : step};
}

kv::Variant Column::propertiesVariant() const { return kv::Variant(kv::ObjectRef(m_properties)); }

kv::Variant Columns::Item(const kv::Variant& index) const { return kv::Variant(kv::ObjectRef(column(index))); }

std::shared_ptr<Column> Columns::column(const kv::Variant& index) const {
    const int i = indexByName(m_items, index);
    if (i < 0) notFound();
    return m_items[size_t(i)];
}

void Columns::Append(const kv::Variant& item, const kv::Variant& type, const kv::Variant& definedSize) {
    std::shared_ptr<Column> c;
    if (item.isObject()) {
        c = std::dynamic_pointer_cast<Column>(item.toObject());
        if (!c) kv::raise(err::InvalidArgument, kSource, QStringLiteral("A Column object or a name is expected."));
    } else {
        c = std::make_shared<Column>();
        c->setName(item.toString());
        c->setType(ADODB::numberOr(type, ADODB::adVarWChar));
        c->setDefinedSize(ADODB::numberOr(definedSize, 0));
    }
    if (indexByName(m_items, kv::Variant(c->Name())) >= 0) raiseAdo(err::ObjectInCollection, kSource);
    if (m_onAppend) m_onAppend(c);
    m_items.push_back(c);
}

void Columns::Delete(const kv::Variant& item) {
    const int i = indexByName(m_items, item.isObject() ? kv::Variant(item.as<Column>()->Name()) : item);
    if (i < 0) notFound();
    if (m_onDelete) m_onDelete(m_items[size_t(i)]->Name());
    m_items.erase(m_items.begin() + i);
}

void Columns::Refresh() {
    if (m_onRefresh) m_onRefresh();
}

kv::Variant Columns::NewEnum() const { return enumerate(m_items); }

// ---------------------------------------------------------------- Index(es)

Index::Index() : m_columns(std::make_shared<ADOX::Columns>()) {}
kv::Variant Index::columnsVariant() const { return kv::Variant(kv::ObjectRef(m_columns)); }

kv::Variant Indexes::Item(const kv::Variant& i) const { return kv::Variant(kv::ObjectRef(index(i))); }

std::shared_ptr<Index> Indexes::index(const kv::Variant& i) const {
    const int k = indexByName(m_items, i);
    if (k < 0) notFound();
    return m_items[size_t(k)];
}

void Indexes::Append(const kv::Variant& item, const kv::Variant& columns) {
    std::shared_ptr<Index> idx;
    if (item.isObject()) {
        idx = std::dynamic_pointer_cast<Index>(item.toObject());
    } else {
        idx = std::make_shared<Index>();
        idx->setName(item.toString());
        if (columns.isArray()) {
            for (const auto& c : columns.arrayData()->items) idx->Columns()->Append(c);
        } else if (!columns.isMissing()) {
            idx->Columns()->Append(columns);
        }
    }
    if (!idx) kv::raise(err::InvalidArgument, kSource, QStringLiteral("An Index object or a name is expected."));
    if (m_onAppend) m_onAppend(idx);
    m_items.push_back(idx);
}

void Indexes::Delete(const kv::Variant& item) {
    const int i = indexByName(m_items, item);
    if (i < 0) notFound();
    if (m_onDelete) m_onDelete(m_items[size_t(i)]->Name());
    m_items.erase(m_items.begin() + i);
}

void Indexes::Refresh() {
    if (m_onRefresh) m_onRefresh();
}

kv::Variant Indexes::NewEnum() const { return enumerate(m_items); }

// ---------------------------------------------------------------- Key(s)

Key::Key() : m_columns(std::make_shared<ADOX::Columns>()) {}
kv::Variant Key::columnsVariant() const { return kv::Variant(kv::ObjectRef(m_columns)); }

kv::Variant Keys::Item(const kv::Variant& i) const { return kv::Variant(kv::ObjectRef(key(i))); }

std::shared_ptr<Key> Keys::key(const kv::Variant& i) const {
    const int k = indexByName(m_items, i);
    if (k < 0) notFound();
    return m_items[size_t(k)];
}

void Keys::Append(const kv::Variant& item, const kv::Variant& type, const kv::Variant& column,
                  const kv::Variant& relatedTable, const kv::Variant& relatedColumn) {
    std::shared_ptr<Key> key;
    if (item.isObject()) {
        key = std::dynamic_pointer_cast<Key>(item.toObject());
        if (!key) kv::raise(err::InvalidArgument, kSource, QStringLiteral("A Key object or a name is expected."));
    } else {
        key = std::make_shared<Key>();
        key->setName(item.toString());
        key->setType(numberOr(type, adKeyPrimary));
        if (!relatedTable.isMissing()) key->setRelatedTable(relatedTable.toString());
        const auto listOf = [](const kv::Variant& v) {
            if (v.isArray()) return v.arrayData()->items;
            return v.isMissing() ? QVector<kv::Variant>() : QVector<kv::Variant>{v};
        };
        const QVector<kv::Variant> columns = listOf(column), related = listOf(relatedColumn);
        for (qsizetype i = 0; i < columns.size(); ++i) {
            key->Columns()->Append(columns[i]);
            if (i < related.size()) key->Columns()->at(int(i))->setRelatedColumn(related[i].toString());
        }
    }
    if (key->Type() != adKeyPrimary && key->Type() != adKeyForeign && key->Type() != adKeyUnique)
        raiseAdo(err::InvalidArgument, kSource);
    if (indexByName(m_items, kv::Variant(key->Name())) >= 0) raiseAdo(err::ObjectInCollection, kSource);
    if (m_onAppend) m_onAppend(key);
    m_items.push_back(key);
}

void Keys::Delete(const kv::Variant& item) {
    const int i = indexByName(m_items, item.isObject() ? kv::Variant(item.as<Key>()->Name()) : item);
    if (i < 0) notFound();
    if (m_onDelete) m_onDelete(m_items[size_t(i)]->Name());
    m_items.erase(m_items.begin() + i);
}

kv::Variant Keys::NewEnum() const { return enumerate(m_items); }

// ---------------------------------------------------------------- Table(s)

Table::Table() {
    m_columns = std::make_shared<ADOX::Columns>();
    m_indexes = std::make_shared<ADOX::Indexes>();
    m_keys = std::make_shared<ADOX::Keys>();
    m_properties = std::make_shared<ADOX::Properties>();
    m_loaded = true;  // a new table: its collections are its own
}

void Table::setName(const QString& name) {
    if (m_catalog && name != m_name) {
        engineCall(m_catalog->conn.get(), [&] {
            sql::renameTable(m_catalog->db(), m_name, name);
            sql::remakeTypedViews(m_catalog->db(), QString());  // those of the old name and of the new one
            return 0;
        });
        // the collection hands out this object under its new name
        const std::weak_ptr<Table> self = m_catalog->tables.take(m_name.toCaseFolded());
        if (self.lock().get() == this) m_catalog->tables.insert(name.toCaseFolded(), self);
    }
    m_name = name;
}

void Table::load() const {
    if (m_loaded || !m_catalog) return;
    m_loaded = true;
    m_missingFile.clear();
    try {
        m_catalog->loadTable(*this, m_catalog);
    } catch (...) {
        m_loaded = false;  // read again at the next use
        throw;
    }
}

void Table::requireDataFile() const {
    if (!m_missingFile.isEmpty())
        kv::raise(err::E_FAIL, kSource, QStringLiteral("Could not find file '%1'.").arg(m_missingFile));
}

std::shared_ptr<ADOX::Columns> Table::Columns() const {
    load();
    requireDataFile();
    return m_columns;
}
std::shared_ptr<ADOX::Indexes> Table::Indexes() const {
    load();
    requireDataFile();
    return m_indexes;
}
std::shared_ptr<ADOX::Keys> Table::Keys() const {
    load();
    requireDataFile();
    return m_keys;
}
std::shared_ptr<ADOX::Properties> Table::Properties() const {
    load();
    return m_properties;
}
kv::Variant Table::keysVariant() const { return kv::Variant(kv::ObjectRef(Keys())); }
kv::Variant Table::columnsVariant() const { return kv::Variant(kv::ObjectRef(Columns())); }
kv::Variant Table::indexesVariant() const { return kv::Variant(kv::ObjectRef(Indexes())); }
kv::Variant Table::propertiesVariant() const { return kv::Variant(kv::ObjectRef(Properties())); }

void CatalogData::loadTable(const Table& t, std::shared_ptr<CatalogData> self) {
    const sql::InternalWork internal;  // the schema tables and pragmas, read as the layer's own work
    sql::Database& d = db();
    Table& table = const_cast<Table&>(t);
    table.m_columns = std::make_shared<ADOX::Columns>();
    table.m_indexes = std::make_shared<ADOX::Indexes>();
    table.m_keys = std::make_shared<ADOX::Keys>();
    table.m_properties = std::make_shared<ADOX::Properties>();
    QString schema = QStringLiteral("main");
    QString remote = t.m_name;
    if (t.m_type == QLatin1String("LINK")) {
        for (const auto& l : d.objects().links())
            if (l.name.compare(t.m_name, Qt::CaseInsensitive) == 0) {
                remote = l.remote;
                const QString name = t.m_name;
                table.m_properties->add(std::make_shared<Property>(
                    kLinkSource, kv::Variant(l.datasource), [self, name, remote](const kv::Variant& v) {
                        engineCall(self->conn.get(), [&] {
                            self->db().objects().saveLink({name, v.toString(), remote});
                            return 0;
                        });
                    }));
                table.m_properties->add(std::make_shared<Property>(kRemoteName, kv::Variant(l.remote)));
                table.m_properties->add(std::make_shared<Property>(kCreateLink, kv::Variant(true)));
            }
        // the link's own data file, as attached (none when it is not there)
        schema.clear();
        const sql::TableLink* attached = d.objects().findLink(t.m_name, &schema);
        if (schema.isEmpty()) {
            table.m_missingFile = attached ? attached->datasource : remote;
            table.m_loaded = false;  // read again once the link leads to a file
            return;
        }
    } else {
        table.m_properties->add(std::make_shared<Property>(kLinkSource, kv::Variant(QString()),
                                                           [](const kv::Variant&) {
                                                               kv::raise(err::IllegalOperation, kSource,
                                                                         QStringLiteral("The table is not a linked table."));
                                                           }));
        table.m_properties->add(std::make_shared<Property>(kRemoteName, kv::Variant(QString())));
        table.m_properties->add(std::make_shared<Property>(kCreateLink, kv::Variant(false)));
    }
    const PrimaryKey pk = loadColumns(table, schema, remote);
    loadKeys(table, schema, remote, pk, loadIndexes(table, schema, remote, pk));
    wireChanges(table, self);
}

// The columns as the schema has them; returns the primary key's columns in
// their order and its name. A view whose table is gone raises here as a
// query of it does.
CatalogData::PrimaryKey CatalogData::loadColumns(Table& table, const QString& schema, const QString& remote) {
    sql::Database& d = db();
    const std::optional<sql::Identity> identity = sql::identityOf(d.handle(), schema, remote);
    QVector<std::pair<int, QString>> pk;
    const auto storedList = sql::storedColumns(d, schema, remote);
    // a view's computed columns have the type their expression gives
    sql::TableColumns typed;
    if (schema == QLatin1String("main") &&
        std::any_of(storedList.begin(), storedList.end(), [](const auto& c) { return c.declaredType.isEmpty(); }))
        typed = d.tableColumns(remote);
    for (const sql::StoredColumn& stored : storedList) {
        auto c = std::make_shared<Column>();
        c->setName(stored.name);
        c->declaredType = stored.declaredType;
        if (c->declaredType.isEmpty() && typed)
            for (const sql::TableColumn& t : *typed)
                if (t.name.compare(stored.name, Qt::CaseInsensitive) == 0) c->declaredType = t.declared;
        const sql::ColumnType ct = sql::mapDeclaredType(c->declaredType, d.dialect());
        c->setType(ct.dataType);
        c->setDefinedSize(ct.definedSize);
        c->setPrecision(ct.precision);
        c->setNumericScale(ct.scale == 255 ? 0 : ct.scale);
        const bool isPk = stored.keyPosition > 0;
        c->autoIncrement = identity && identity->column == c->Name();
        const bool nullable = !stored.notNull && !isPk && !c->autoIncrement;
        c->setAttributes((ct.fixed ? adColFixed : 0) | (nullable ? adColNullable : 0));
        c->defaultValue = stored.defaultText;
        c->Properties()
            ->find(QStringLiteral("Default"))
            ->setValue(stored.hasDefault ? kv::Variant(c->defaultValue) : kv::Variant());
        c->Properties()->find(QStringLiteral("Autoincrement"))->setValue(kv::Variant(c->autoIncrement));
        if (c->autoIncrement) {
            c->Properties()->find(QStringLiteral("Seed"))->setValue(kv::Variant(double(identity->seed)));
            c->Properties()->find(QStringLiteral("Increment"))->setValue(kv::Variant(double(identity->step)));
        }
        c->Properties()->find(QStringLiteral("Fixed Length"))->setValue(kv::Variant(ct.fixed && ct.isText));
        c->Properties()->find(QStringLiteral("Nullable"))->setValue(kv::Variant(nullable));
        if (isPk) pk.append({stored.keyPosition, c->Name()});
        table.m_columns->m_items.push_back(c);
    }
    std::sort(pk.begin(), pk.end());
    PrimaryKey key;
    for (const auto& p : pk) key.columns << p.second;
    // the name the key was made with
    if (!key.columns.isEmpty())
        for (const auto& c : sql::tableConstraints(sql::storedDefinition(d, schema, remote)))
            if (c.kind == sql::TableConstraint::PrimaryKey && !c.name.isEmpty()) key.name = c.name;
    return key;
}

// The indexes, those of the key and the unique constraints under the
// constraints' names; returns the unique constraints as keys of the table.
std::vector<std::shared_ptr<Key>> CatalogData::loadIndexes(Table& table, const QString& schema, const QString& remote,
                                                           const PrimaryKey& pk) {
    std::vector<std::shared_ptr<Key>> uniqueKeys;
    bool havePkIndex = false;
    for (const sql::StoredIndex& stored : sql::storedIndexes(db(), schema, remote)) {
        auto idx = std::make_shared<Index>();
        idx->setName(stored.primary ? pk.name : stored.constraintName.isEmpty() ? stored.name : stored.constraintName);
        idx->setUnique(stored.unique);
        idx->setPrimaryKey(stored.primary);
        havePkIndex |= stored.primary;
        for (const auto& [column, descending] : stored.columns) {
            idx->Columns()->Append(kv::Variant(column));
            idx->Columns()->items().back()->setSortOrder(descending ? adSortDescending : adSortAscending);
        }
        if (!stored.partialWhere.isEmpty()) idx->setIndexNulls(indexNullsOf(stored.partialWhere));
        else if (sql::indexRefusesNulls(db().handle(), schema, stored.name)) idx->setIndexNulls(adIndexNullsDisallow);
        table.m_indexes->m_items.push_back(idx);
        if (stored.constraint) {
            // a unique constraint is a key of the table, under its index's name
            auto key = std::make_shared<Key>();
            key->setName(idx->Name());
            key->setType(adKeyUnique);
            for (const auto& c : idx->Columns()->items()) key->Columns()->Append(kv::Variant(c->Name()));
            uniqueKeys.push_back(key);
        }
    }
    if (!havePkIndex && !pk.columns.isEmpty()) {
        // INTEGER PRIMARY KEY has no index of its own
        auto idx = std::make_shared<Index>();
        idx->setName(pk.name);
        idx->setPrimaryKey(true);
        idx->setUnique(true);
        for (const QString& c : pk.columns) idx->Columns()->Append(kv::Variant(c));
        table.m_indexes->m_items.insert(table.m_indexes->m_items.begin(), idx);
    }
    return uniqueKeys;
}

// The primary key, the unique constraints and the foreign keys, these under
// the names they were made with.
void CatalogData::loadKeys(Table& table, const QString& schema, const QString& remote, const PrimaryKey& pk,
                           std::vector<std::shared_ptr<Key>> uniqueKeys) {
    if (!pk.columns.isEmpty()) {
        auto key = std::make_shared<Key>();
        key->setName(pk.name);
        key->setType(adKeyPrimary);
        for (const QString& c : pk.columns) key->Columns()->Append(kv::Variant(c));
        table.m_keys->m_items.push_back(key);
    }
    for (auto& key : uniqueKeys) table.m_keys->m_items.push_back(std::move(key));
    const auto rule = [](const QString& action) {
        if (action == QLatin1String("CASCADE")) return int(adRICascade);
        if (action == QLatin1String("SET NULL")) return int(adRISetNull);
        if (action == QLatin1String("SET DEFAULT")) return int(adRISetDefault);
        return int(adRINone);
    };
    for (const sql::StoredForeignKey& stored : sql::storedForeignKeys(db(), schema, remote)) {
        auto key = std::make_shared<Key>();
        key->setType(adKeyForeign);
        key->setRelatedTable(stored.relatedTable);
        key->setUpdateRule(rule(stored.onUpdate));
        key->setDeleteRule(rule(stored.onDelete));
        for (const auto& [column, related] : stored.columns) {
            key->Columns()->Append(kv::Variant(column));
            key->Columns()->items().back()->setRelatedColumn(related);
        }
        key->setName(stored.name.isEmpty() ? QStringLiteral("%1%2").arg(stored.relatedTable, table.m_name)
                                           : stored.name);
        table.m_keys->m_items.push_back(key);
    }
}

// A stored table's collections change it at once.
void CatalogData::wireChanges(Table& table, const std::shared_ptr<CatalogData>& self) {
    const QString tname = table.m_name;
    table.m_columns->m_onAppend = [self, tname](std::shared_ptr<Column> c) {
        engineCall(self->conn.get(), [&] {
            sql::Database& db = self->db();
            if (c->autoIncrement && sql::identityOf(db.handle(), QStringLiteral("main"), tname))
                sql::raiseSecondIdentity(db, tname);
            QString def = sql::quoteName(c->Name()) + u' ' + columnType(*c, db.dialect());
            // the layer's text collation, as ALTER TABLE ... ADD in SQL gives it
            if (sql::isTextDataType(c->Type()) && c->Type() != adGUID) def += QStringLiteral(" COLLATE KVTEXT");
            if (c->Type() == adGUID)  // compared by the value, ordered as the engine orders it
                def += QLatin1String(" COLLATE ") + QLatin1StringView(sql::guidCollation(db.isServer()));
            if (!c->autoIncrement) def += defaultClause(*c, db.dialect());
            db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(sql::quoteName(tname), def));
            // numbered from here on, the rows already there too
            if (c->autoIncrement) {
                const auto [seed, step] = c->counterNumbers();
                sql::addIdentity(db, QStringLiteral("main"), tname, c->Name(), seed, step);
            }
            db.clearCache();
            return 0;
        });
    };
    table.m_columns->m_onDelete = [self, tname](const QString& name) {
        engineCall(self->conn.get(), [&] {
            self->db().exec(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(sql::quoteName(tname), sql::quoteName(name)));
            self->db().clearCache();
            return 0;
        });
    };
    table.m_indexes->m_onAppend = [self, tname](std::shared_ptr<Index> idx) {
        engineCall(self->conn.get(), [&] {
            makeIndex(self->db(), tname, *idx, idx->Unique() || idx->PrimaryKey());
            return 0;
        });
    };
    table.m_indexes->m_onDelete = [self, tname](const QString& name) {
        engineCall(self->conn.get(), [&] {
            // the index of a key or unique constraint goes as DROP INDEX takes it
            if (!sql::dropConstraintIndex(self->db(), tname, name) && !sql::dropIndexRefusingNulls(self->db(), name))
                self->db().exec(QStringLiteral("DROP INDEX %1").arg(sql::quoteName(name)));
            return 0;
        });
    };
    // keys are constraints of the table's definition: one appended or
    // deleted later makes the table again with or without it
    table.m_keys->m_onAppend = [self, tname](std::shared_ptr<Key> key) {
        engineCall(self->conn.get(), [&] {
            sql::addTableConstraint(self->db(), tname, keyConstraint(*key));
            return 0;
        });
    };
    table.m_keys->m_onDelete = [self, tname](const QString& name) {
        engineCall(self->conn.get(), [&] {
            sql::dropTableConstraint(self->db(), tname, name);
            return 0;
        });
    };
}

void CatalogData::createTable(Table& t) {
    sql::Database& d = db();
    const auto link = t.m_properties->find(kCreateLink);
    if (link && link->Value().toBool()) {
        const auto src = t.m_properties->find(kLinkSource);
        const auto remote = t.m_properties->find(kRemoteName);
        sql::TableLink info{t.m_name, src ? src->Value().toString() : QString(),
                            remote && !remote->Value().toString().isEmpty() ? remote->Value().toString() : t.m_name};
        engineCall(conn.get(), [&] {
            d.objects().saveLink(info);
            return 0;
        });
        return;
    }
    QStringList defs;
    QStringList pk;
    QString pkName;
    bool autoPk = false;
    QString counted;  // an autoincrement column the layer numbers
    const auto autoincrement = std::count_if(t.m_columns->items().begin(), t.m_columns->items().end(),
                                             [](const auto& c) { return c->autoIncrement; });
    if (autoincrement > 1) engineCall(conn.get(), [&]() -> int { sql::raiseSecondIdentity(d, t.m_name); });
    for (const auto& idx : t.m_indexes->items())
        if (idx->PrimaryKey() && pk.isEmpty())
            for (const auto& c : idx->Columns()->items()) pk << c->Name();
    for (const auto& key : t.m_keys->items())
        if (key->Type() == adKeyPrimary && pk.isEmpty()) {
            for (const auto& c : key->Columns()->items()) pk << c->Name();
            pkName = key->Name();
        }
    // a key's own name is kept with it ("PrimaryKey" is the one a key without a name reads)
    const QString pkConstraint = pkName.isEmpty() || pkName == QLatin1String("PrimaryKey")
                                     ? QString()
                                     : QStringLiteral("CONSTRAINT %1 ").arg(sql::quoteName(pkName));
    for (const auto& c : t.m_columns->items()) {
        QString def = sql::quoteName(c->Name()) + u' ';
        const bool wholeKey =
            pk.isEmpty() || (pk.size() == 1 && pk[0].compare(c->Name(), Qt::CaseInsensitive) == 0);
        if (c->autoIncrement && wholeKey && c->Type() == adInteger && c->counterNumbers() == std::pair<qint64, qint64>{1, 1}) {
            def += QStringLiteral("INTEGER ") + pkConstraint + QStringLiteral("PRIMARY KEY AUTOINCREMENT");
            autoPk = true;
        } else if (c->autoIncrement) {
            // Null until its row is in, then numbered (sql::Identity); never SQLite's row id
            counted = c->Name();
            const QString type = columnType(*c, d.dialect());
            def += type == QLatin1String("INTEGER") ? QStringLiteral("INT") : type;
        } else {
            def += columnType(*c, d.dialect());
            if (!(c->Attributes() & adColNullable)) def += QStringLiteral(" NOT NULL");
            if (sql::isTextDataType(c->Type()) && c->Type() != adGUID) def += QStringLiteral(" COLLATE KVTEXT");
            if (c->Type() == adGUID)  // compared by the value, ordered as the engine orders it
                def += QLatin1String(" COLLATE ") + QLatin1StringView(sql::guidCollation(d.isServer()));
            def += defaultClause(*c, d.dialect());
        }
        defs << def;
    }
    if (!pk.isEmpty() && !autoPk) {
        QStringList q;
        for (const auto& p : pk) q << sql::quoteName(p);
        defs << pkConstraint + QStringLiteral("PRIMARY KEY (%1)").arg(q.join(u','));
    }
    for (const auto& key : t.m_keys->items())
        if (key->Type() == adKeyForeign || key->Type() == adKeyUnique) defs << keyConstraint(*key);
    if (t.m_columns->items().empty())
        kv::raise(err::IllegalOperation, kSource, QStringLiteral("A table needs at least one column."));
    engineCall(conn.get(), [&] {
        d.exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(sql::quoteName(t.m_name), defs.join(QStringLiteral(", "))));
        if (!counted.isEmpty()) {
            const auto [seed, step] = t.m_columns->column(kv::Variant(counted))->counterNumbers();
            sql::addIdentity(d, QStringLiteral("main"), t.m_name, counted, seed, step);
        }
        for (const auto& idx : t.m_indexes->items()) {
            if (idx->PrimaryKey()) continue;
            makeIndex(d, t.m_name, *idx, idx->Unique());
        }
        sql::remakeTypedViews(d, t.m_name);  // the views comparing a date text with its columns
        return 0;
    });
}

Tables::Tables(std::shared_ptr<CatalogData> catalog) : m_catalog(std::move(catalog)) {}

std::vector<std::shared_ptr<Table>> Tables::items() const {
    const sql::InternalWork internal;
    sql::Database& d = m_catalog->db();
    std::vector<std::shared_ptr<Table>> out;
    QSet<QString> links;
    for (const auto& l : d.objects().links()) links.insert(l.name.toCaseFolded());
    for (const sql::StoredTable& stored : sql::storedTables(d)) {
        if (sql::hiddenTable(stored.name)) continue;  // out of reach of every caller
        if (auto held = m_catalog->heldTable(stored.name)) {
            out.push_back(std::move(held));
            continue;
        }
        auto t = std::make_shared<Table>();
        t->m_name = stored.name;
        if (t->m_name.startsWith(QLatin1String("sqlite_")) || t->m_name.startsWith(QLatin1String("__kv_")))
            t->m_type = QStringLiteral("SYSTEM TABLE");
        else t->m_type = stored.view ? QStringLiteral("VIEW") : QStringLiteral("TABLE");
        t->m_catalog = m_catalog;
        t->m_loaded = false;
        m_catalog->holdTable(t);
        out.push_back(t);
    }
    for (const auto& l : d.objects().links()) {
        if (auto held = m_catalog->heldTable(l.name)) {
            out.push_back(std::move(held));
            continue;
        }
        auto t = std::make_shared<Table>();
        t->m_name = l.name;
        t->m_type = QStringLiteral("LINK");
        t->m_catalog = m_catalog;
        t->m_loaded = false;
        m_catalog->holdTable(t);
        out.push_back(t);
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return a->Name().compare(b->Name(), Qt::CaseInsensitive) < 0;
    });
    return out;
}

int Tables::Count() const { return int(items().size()); }

std::shared_ptr<Table> Tables::table(const kv::Variant& index) const {
    const auto all = items();
    const int i = indexByName(all, index);
    if (i < 0) notFound();
    return all[size_t(i)];
}

kv::Variant Tables::Item(const kv::Variant& index) const { return kv::Variant(kv::ObjectRef(table(index))); }

void Tables::Append(const kv::Variant& item) {
    std::shared_ptr<Table> t;
    if (item.isObject()) {
        t = std::dynamic_pointer_cast<Table>(item.toObject());
        if (!t) kv::raise(err::InvalidArgument, kSource, QStringLiteral("A Table object or a name is expected."));
    } else {
        t = std::make_shared<Table>();
        t->m_name = item.toString();
    }
    if (t->m_catalog) raiseAdo(err::ObjectInCollection, kSource);
    m_catalog->createTable(*t);
    t->m_catalog = m_catalog;
    t->m_loaded = false;
    m_catalog->holdTable(t);
}

void Tables::Delete(const kv::Variant& item) {
    auto t = table(item.isObject() ? kv::Variant(item.as<Table>()->Name()) : item);
    engineCall(m_catalog->conn.get(), [&] {
        sql::Database& d = m_catalog->db();
        if (t->Type() == QLatin1String("LINK")) d.objects().dropLink(t->Name());
        else if (t->Type() == QLatin1String("VIEW")) {
            d.exec(QStringLiteral("DROP VIEW %1").arg(sql::quoteName(t->Name())));
            d.objects().dropViewText(t->Name());
        } else {
            d.exec(QStringLiteral("DROP TABLE %1").arg(sql::quoteName(t->Name())));
        }
        d.clearCache();
        return 0;
    });
    m_catalog->tables.remove(t->Name().toCaseFolded());
}

void Tables::Refresh() {}

kv::Variant Tables::NewEnum() const { return enumerate(items()); }

// ---------------------------------------------------------------- views and procedures

View::View(std::shared_ptr<CatalogData> catalog, QString name, QString text, double created, double modified,
           bool procedure)
    : m_catalog(std::move(catalog)), m_name(std::move(name)), m_text(std::move(text)), m_created(created),
      m_modified(modified), m_procedure(procedure) {}

std::shared_ptr<ADODB::Command> View::Command() const {
    auto cmd = std::make_shared<ADODB::Command>();
    if (m_catalog && m_catalog->conn) cmd->setActiveConnection(m_catalog->conn);
    cmd->setCommandText(m_text);
    cmd->setCommandType(m_procedure ? adCmdStoredProc : adCmdText);
    return cmd;
}

kv::Variant View::commandVariant() const { return kv::Variant(kv::ObjectRef(Command())); }

void View::setCommand(const kv::Variant& command) {
    auto cmd = std::dynamic_pointer_cast<ADODB::Command>(command.toObject());
    if (!cmd) kv::raise(err::InvalidArgument, kSource, QStringLiteral("A Command object is expected."));
    // one step: a new text that fails leaves the view or procedure as it was
    sql::Database& d = m_catalog->db();
    engineCall(m_catalog->conn.get(), [&] { return d.begin(); });
    try {
        Views(m_catalog, m_procedure).Delete(kv::Variant(m_name));
        Views(m_catalog, m_procedure).Append(m_name, cmd);
    } catch (...) {
        kv::resumeNext([&] { d.rollback(); }, kv::OnError::LeaveErr);
        throw;
    }
    engineCall(m_catalog->conn.get(), [&] {
        d.commit();
        return 0;
    });
    m_text = cmd->CommandText();
}

Views::Views(std::shared_ptr<CatalogData> catalog, bool procedures)
    : m_catalog(std::move(catalog)), m_procedures(procedures) {}

std::vector<std::shared_ptr<View>> Views::items() const {
    sql::Database& d = m_catalog->db();
    std::vector<std::shared_ptr<View>> out;
    const auto list = m_procedures ? d.objects().procedures() : d.objects().views();
    for (const auto& p : list) {
        std::shared_ptr<View> v = m_procedures ? std::make_shared<Procedure>(m_catalog, p.name, p.text, p.created, p.modified, true)
                                               : std::make_shared<View>(m_catalog, p.name, p.text, p.created, p.modified, false);
        out.push_back(v);
    }
    return out;
}

int Views::Count() const { return int(items().size()); }

std::shared_ptr<View> Views::view(const kv::Variant& index) const {
    const auto all = items();
    const int i = indexByName(all, index);
    if (i < 0) notFound();
    return all[size_t(i)];
}

kv::Variant Views::Item(const kv::Variant& index) const { return kv::Variant(kv::ObjectRef(view(index))); }

void Views::Append(const QString& Name, const kv::Variant& Command) {
    auto cmd = std::dynamic_pointer_cast<ADODB::Command>(Command.toObject());
    if (!cmd) kv::raise(err::InvalidArgument, kSource, QStringLiteral("A Command object is expected."));
    Append(Name, cmd);
}

void Views::Append(const QString& name, const std::shared_ptr<ADODB::Command>& command) {
    sql::Database& d = m_catalog->db();
    const QString text = command->CommandText().trimmed();
    for (const auto& v : items())
        if (v->Name().compare(name, Qt::CaseInsensitive) == 0) raiseAdo(err::ObjectInCollection, kSource);
    engineCall(m_catalog->conn.get(), [&] {
        std::vector<sql::ParamValue> none;
        if (m_procedures) {
            QString full = text;
            if (!text.startsWith(QLatin1String("CREATE"), Qt::CaseInsensitive) && d.isServer())
                full = QStringLiteral("CREATE PROCEDURE ") + sql::quoteName(name) + QStringLiteral(" AS\r\n") + text;
            // a text that cannot be read, or one without a statement, is
            // refused before it is stored
            if (full.startsWith(QLatin1String("CREATE"), Qt::CaseInsensitive)) sql::checkProcedureText(d, full);
            else if (sql::isBlankStatement(sql::tokenize(full, d.dialect())))
                d.raise(ADODB::err::ErrorsInCommand,
                        QStringLiteral(
                            "Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or 'UPDATE'."));
            d.objects().saveProcedure(name, full, false);
        } else {
            d.execute(QStringLiteral("CREATE VIEW ") + sql::quoteName(name) + QStringLiteral(" AS ") + text, adCmdText, none,
                      false);
        }
        return 0;
    });
}

void Views::Delete(const kv::Variant& item) {
    auto v = view(item);
    engineCall(m_catalog->conn.get(), [&] {
        sql::Database& d = m_catalog->db();
        if (m_procedures) {
            d.objects().dropProcedure(v->Name());
        } else {
            d.exec(QStringLiteral("DROP VIEW %1").arg(sql::quoteName(v->Name())));
            d.objects().dropViewText(v->Name());
        }
        d.clearCache();
        return 0;
    });
}

void Views::Refresh() {}

kv::Variant Views::NewEnum() const { return enumerate(items()); }

// ---------------------------------------------------------------- Catalog

Catalog::Catalog(QObject* parent) : QObject(parent), m_data(std::make_shared<CatalogData>()) {}
Catalog::~Catalog() = default;

void Catalog::setActiveConnection(const kv::Variant& connection) {
    if (connection.isNothing() || connection.isEmpty() || connection.isNull() || connection.isMissing()) {
        m_data->conn.reset();
        return;
    }
    if (connection.isObject()) {
        auto c = std::dynamic_pointer_cast<Connection>(connection.toObject());
        if (!c) kv::raise(err::InvalidArgument, kSource, QStringLiteral("The connection is not an ADODB.Connection."));
        m_data->conn = c;
        return;
    }
    auto c = std::make_shared<Connection>();
    c->Open(connection.toString());
    m_data->conn = c;
}

void Catalog::setActiveConnection(std::shared_ptr<Connection> connection) { m_data->conn = std::move(connection); }
std::shared_ptr<Connection> Catalog::ActiveConnection() const { return m_data->conn; }
kv::Variant Catalog::activeConnectionVariant() const {
    return m_data->conn ? kv::Variant(kv::ObjectRef(m_data->conn)) : kv::Variant(kv::ObjectRef());
}

std::shared_ptr<ADOX::Tables> Catalog::Tables() const {
    m_data->db();
    return std::make_shared<ADOX::Tables>(m_data);
}
std::shared_ptr<ADOX::Views> Catalog::Views() const {
    m_data->db();
    return std::make_shared<ADOX::Views>(m_data, false);
}
std::shared_ptr<ADOX::Views> Catalog::Procedures() const {
    m_data->db();
    return std::make_shared<ADOX::Views>(m_data, true);
}
kv::Variant Catalog::tablesVariant() const { return kv::Variant(kv::ObjectRef(Tables())); }
kv::Variant Catalog::viewsVariant() const { return kv::Variant(kv::ObjectRef(Views())); }
kv::Variant Catalog::proceduresVariant() const { return kv::Variant(kv::ObjectRef(Procedures())); }

kv::Variant Catalog::Create(const QString& ConnectString) {
    const sql::ConnectString cs(ConnectString);
    QString file = cs.value(QStringLiteral("Data Source"));
    if (!QFileInfo::exists(file)) file.replace(u'\\', u'/');
    if (file.isEmpty() || cs.value(QStringLiteral("Provider")).left(3).compare(QLatin1String("SQL"), Qt::CaseInsensitive) == 0)
        kv::raise(err::FeatureNotAvailable, kSource, QStringLiteral("Create makes database files of the Jet provider only."));
    engineCall(nullptr, [&] { sql::Database::createFile(file); });  // no connection yet
    auto c = std::make_shared<Connection>();
    c->Open(ConnectString);
    m_data->conn = c;
    return kv::Variant(kv::ObjectRef(c));
}

}  // namespace ADOX
