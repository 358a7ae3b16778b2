#include "dataaccess/KVADOUtilities.h"

#include "dataaccess/ExcelDriver.h"
#include "dataaccess/SqlText.h"

#include "platform/adox/Catalog.h"
#include "platform/object/ComError.h"
#include "platform/object/Members.h"
#include "platform/object/Object.h"
#include "platform/sql/ConnectString.h"

namespace KVBAdo {

KV_REGISTER_CLASS(KVADOUtilities, "KVBAdo.KVADOUtilities", "{174C007B-65E2-4FE0-8216-82344E301B8B}");

using namespace ADODB;

namespace {

const QString kSource = QStringLiteral("KVBAdo");

const QString kExcelDriver = QStringLiteral("Driver={Microsoft Excel Driver (*.xls)};defaultdir=");
const QString kExcelDriverGerman = QStringLiteral("Driver={Microsoft Excel-Treiber (*.xls)};defaultdir=");

}  // namespace

std::shared_ptr<Connection> sharedConnection(Connection* conn) {
    required(conn);
    if (auto owned = conn->weak_from_this().lock()) return owned;
    // Not held by a shared pointer: refer to it without owning it.
    return std::shared_ptr<Connection>(conn, [](Connection*) {});
}

KVADOUtilities::KVADOUtilities(QObject* parent) : QObject(parent) {}

// ---------------------------------------------------------------------------
// SQL literals, WHERE clauses and statements

QString KVADOUtilities::DelimitField(const QString& fieldname) { return delimitField(fieldname); }

namespace {

// One condition by the value's Variant type, appended to `out`.
void appendCriteria(QString& out, const QString& columnname, const kv::Variant& value, bool useLike,
                    bool appendWildCard, bool prependWildCard) {
    // a Field or a control stands for its value (VarType, IsNull and CStr read it)
    if (value.isObject())
        return appendCriteria(out, columnname, kv::valueOf(value), useLike, appendWildCard, prependWildCard);
    QChar delimiter;
    QString text;
    switch (value.varType()) {
    case kv::vbDate:
        delimiter = QLatin1Char('#');
        text = jetDateText(value.rawDate());
        break;
    case kv::vbString:
        delimiter = QLatin1Char('\'');
        appendQuotedText(text, value.rawString());
        break;
    case kv::vbNull: break;
    default:
        if (isNumericVarType(value.varType())) appendInvariantNumber(text, value);
        else text = value.toString();
        break;
    }

    appendDelimitedField(out, columnname);
    out += QLatin1Char(' ');
    if (value.isNull()) {
        out += QLatin1String(" IS NULL ");
        return;
    }
    if (useLike) {
        if (prependWildCard && !text.startsWith(QLatin1Char('%'))) text.prepend(QLatin1Char('%'));
        if (appendWildCard && !text.endsWith(QLatin1Char('%'))) text.append(QLatin1Char('%'));
        out += QLatin1String(" LIKE ");
    } else {
        out += QLatin1String(" = ");
    }
    if (!delimiter.isNull()) out += delimiter;
    out += text;
    if (!delimiter.isNull()) out += delimiter;
    out += QLatin1Char(' ');
}

// An optional Boolean argument: False when it was left out.
bool optionalFlag(const kv::Variant& flag) { return !flag.isMissing() && flag.toBool(); }

}  // namespace

QString KVADOUtilities::WHERECriteria(const QString& columnname, const kv::Variant& given, int dataType,
                                      const kv::Variant& UseLike, const kv::Variant& appendWildCard,
                                      bool prependWildCard) {
    const kv::Variant value = kv::valueOf(given);  // a Field or a control stands for its value
    const bool useLike = optionalFlag(UseLike);
    const QString literal = formatValueForSQL(dataType, value, optionalFlag(appendWildCard), prependWildCard);
    QString out;
    appendDelimitedField(out, columnname);
    out += QLatin1Char(' ');
    if (value.isNull()) return out + QLatin1String(" IS NULL ");
    out += useLike ? QLatin1String(" LIKE ") : QLatin1String(" = ");
    return out + literal + QLatin1Char(' ');
}

QString KVADOUtilities::WHERECriteriaForVBVartype(const QString& columnname, const kv::Variant& value,
                                                  const kv::Variant& UseLike, const kv::Variant& appendWildCard,
                                                  bool prependWildCard) {
    QString out;
    appendCriteria(out, columnname, value, optionalFlag(UseLike), optionalFlag(appendWildCard), prependWildCard);
    return out;
}

QString KVADOUtilities::BuildWherePartFromDictionary(kv::Dictionary* dict) {
    kv::Dictionary& d = required(dict);
    const kv::Variant sqlKey(QStringLiteral("SQL"));
    if (d.Exists(sqlKey)) return d.Item(sqlKey).toString();
    QString out;
    const auto& keys = d.keyList();
    const auto& items = d.itemList();
    out.reserve(int(keys.size()) * 32);
    for (int i = 0; i < keys.size(); ++i) {
        if (i > 0) out += QLatin1String(" AND ");
        const kv::Variant& key = keys.at(i);
        appendCriteria(out, key.isString() ? key.rawString() : key.toString(), items.at(i), false, false, false);
    }
    return out;
}

bool KVADOUtilities::ValueChanged(Field* f) {
    Field& field = required(f);
    const kv::Variant value = field.Value();
    const kv::Variant original = field.OriginalValue();
    if (value.isNull() || original.isNull()) return !(value.isNull() && original.isNull());
    return !value.equals(original, false);
}

QString KVADOUtilities::setpart(kv::Dictionary* keys, Recordset* rs) {
    kv::Dictionary& k = required(keys);
    const auto fields = required(rs).Fields();
    QString out;
    const int count = fields->Count();
    for (int i = 0; i < count; ++i) {
        const auto f = fields->at(i);
        if (!ValueChanged(f.get())) continue;
        const QString name = f->Name();
        if (k.Exists(kv::Variant(name))) continue;
        if (!out.isEmpty()) out += QLatin1Char(',');
        appendDelimitedField(out, name);
        out += QLatin1Char('=');
        appendValueForSQL(out, f->Type(), f->Value());
    }
    return out;
}

kv::Variant KVADOUtilities::BuildFieldAndValueList(Recordset* rs, QString& fieldlist, QString& valuelist) {
    fieldlist.clear();
    valuelist.clear();
    const auto fields = required(rs).Fields();
    const int count = fields->Count();
    fieldlist.reserve(count * 16);
    valuelist.reserve(count * 24);
    for (int i = 0; i < count; ++i) {
        const auto f = fields->at(i);
        if (i > 0) {
            fieldlist += QLatin1Char(',');
            valuelist += QLatin1Char(',');
        }
        appendDelimitedField(fieldlist, f->Name());
        appendValueForSQL(valuelist, f->Type(), f->Value());
    }
    return kv::Variant();
}

kv::Variant KVADOUtilities::BuildSelectStatement(kv::Dictionary* dict, const QString& tablename) {
    if (required(dict).Count() == 0) return kv::Variant(QStringLiteral("SELECT * FROM ") + tablename);
    return kv::Variant(QStringLiteral("SELECT * FROM ") + tablename + QStringLiteral(" WHERE ") +
                       BuildWherePartFromDictionary(dict));
}

kv::Variant KVADOUtilities::BuildUpdateStatement(kv::Dictionary* dict, Recordset* rs, const QString& tablename) {
    const QString set = setpart(dict, rs);
    if (set.isEmpty()) return kv::Variant();
    return kv::Variant(QStringLiteral("UPDATE ") + tablename + QStringLiteral(" SET ") + set +
                       QStringLiteral(" WHERE ") + BuildWherePartFromDictionary(dict));
}

kv::Variant KVADOUtilities::BuildDeleteStatement(kv::Dictionary* dict, const QString& tablename) {
    return kv::Variant(QStringLiteral("DELETE FROM ") + tablename + QStringLiteral(" WHERE ") +
                       BuildWherePartFromDictionary(dict));
}

kv::Variant KVADOUtilities::BuildInsertStatement(Recordset* rs, const QString& tablename) {
    QString fields, values;
    BuildFieldAndValueList(rs, fields, values);
    QString out;
    out.reserve(tablename.size() + fields.size() + values.size() + 24);
    out += QLatin1String("INSERT INTO ");
    out += tablename;
    out += QLatin1String(" (");
    out += fields;
    out += QLatin1String(") VALUES (");
    out += values;
    out += QLatin1Char(')');
    return kv::Variant(out);
}

kv::Variant KVADOUtilities::aggregateValue(Connection* conn, const QString& table, const QString& restriction,
                                           const QString& fieldname, bool maximum) {
    const QString alias = maximum ? QStringLiteral("maxvalue") : QStringLiteral("minvalue");
    QString query = QStringLiteral("SELECT ") + (maximum ? QStringLiteral("Max(") : QStringLiteral("Min(")) +
                    fieldname + QStringLiteral(") as ") + alias + QStringLiteral(" FROM ") + table;
    if (!restriction.isEmpty()) query += QStringLiteral(" WHERE ") + restriction;
    const auto rs = required(conn).Execute(query);

    kv::Variant value;
    bool read = false;
    try {
        value = rs->Fields()->field(kv::Variant(alias))->Value();
        read = true;
    } catch (const kv::ComError&) {
    }
    try {
        if (rs->State() != adStateClosed) rs->Close();
    } catch (const kv::ComError&) {
    }
    if (!read || value.isNull())
        kv::raise(ErrNoAggregateValue, kSource,
                  maximum ? QStringLiteral("Es gibt keinen maximalen Wert") : QStringLiteral("Es gibt keinen minimalen Wert"));
    return value;
}

kv::Variant KVADOUtilities::GetMaxValue(Connection* conn, const QString& table, const QString& restriction,
                                        const QString& fieldname) {
    return aggregateValue(conn, table, restriction, fieldname, true);
}

kv::Variant KVADOUtilities::GetMinValue(Connection* conn, const QString& table, const QString& restriction,
                                        const QString& fieldname) {
    return aggregateValue(conn, table, restriction, fieldname, false);
}

kv::Variant KVADOUtilities::FieldType(Connection* conn, const QString& table, const QString& field) {
    ADOX::Catalog catalog;
    catalog.setActiveConnection(sharedConnection(conn));
    const int type = catalog.Tables()->table(kv::Variant(table))->Columns()->column(kv::Variant(field))->Type();
    catalog.setActiveConnection(std::shared_ptr<Connection>());
    return kv::Variant(int32_t(type));
}

// ---------------------------------------------------------------------------
// Commands, parameters, connections

std::shared_ptr<Command> KVADOUtilities::buildCommandStoredProcedure(const QString& query,
                                                                     const kv::Variant& connstring) {
    auto cmd = std::make_shared<Command>();
    if (connstring.isObject()) {
        cmd->setActiveConnection(connstring);
    } else if (!connstring.isNull() && !connstring.isMissing() && !connstring.toString().isEmpty()) {
        cmd->setActiveConnection(kv::Variant(connstring.toString()));
    }
    cmd->setCommandText(query);
    cmd->setCommandType(adCmdStoredProc);
    return cmd;
}

kv::ObjectRef KVADOUtilities::BuildCommandStoredProcedure(const QString& query, const kv::Variant& connstring) {
    return buildCommandStoredProcedure(query, connstring);
}

std::shared_ptr<Command> KVADOUtilities::buildCommandSQL(const QString& query, const QString& connstring) {
    auto cmd = std::make_shared<Command>();
    if (!connstring.isEmpty()) cmd->setActiveConnection(kv::Variant(connstring));
    cmd->setCommandText(query);
    cmd->setCommandType(adCmdText);
    cmd->setPrepared(true);
    return cmd;
}

kv::ObjectRef KVADOUtilities::BuildCommandSQL(const QString& query, const QString& connstring) {
    return buildCommandSQL(query, connstring);
}

void KVADOUtilities::MapVBToADOType(kv::Variant& given, int& paramtype, int& length) {
    length = 0;
    // VarType of a Field or a control is its value's
    const kv::Variant value = given.isObject() ? kv::defaultValue(given) : given;
    switch (int(value.varType())) {
    case kv::vbDate: paramtype = adDate; break;
    case kv::vbString:
        paramtype = adVarWChar;
        length = int(value.rawString().size());
        break;
    case kv::vbInteger: paramtype = adSmallInt; break;
    case kv::vbLong: paramtype = adInteger; break;
    case kv::vbSingle: paramtype = adSingle; break;
    case kv::vbDouble: paramtype = adDouble; break;
    case kv::vbCurrency: paramtype = adCurrency; break;
    case kv::vbBoolean: paramtype = adBoolean; break;
    case kv::vbDecimal: paramtype = adDecimal; break;
    case kv::vbByte: paramtype = adUnsignedTinyInt; break;
    case kv::vbArray | kv::vbByte:
        paramtype = adVarBinary;
        length = int(value.arrayData()->items.size());
        break;
    default: paramtype = adInteger; break;  // Empty, Null and what has no ADO type of its own
    }
}

void KVADOUtilities::AddVBParam(Command* cmd, const QString& name, kv::Variant& value, int direction) {
    Command& command = required(cmd);
    int type = adInteger, length = 0;
    MapVBToADOType(value, type, length);
    // the parameter takes the value a Field or a control stands for
    command.Parameters()->Append(
        command.createParameter(name, type, direction, length, value.isObject() ? kv::valueOf(value) : value));
}

void KVADOUtilities::AddParam(Command* cmd, Field* f, int direction) {
    Command& command = required(cmd);
    Field& field = required(f);
    if (field.Type() == adBoolean) {
        const kv::Variant v = field.Value();
        if (v.isNull() || v.isEmpty()) field.setValue(kv::Variant(false));
    }
    command.Parameters()->Append(command.createParameter(QLatin1Char('@') + field.Name(), field.Type(), direction,
                                                         field.DefinedSize(), field.Value()));
}

std::shared_ptr<Recordset> KVADOUtilities::simpleRecordset(const kv::Variant& fields) {
    if (!fields.isArray()) kv::raiseRuntime(kv::rt::TypeMismatch);
    auto rs = std::make_shared<Recordset>();
    rs->setCursorLocation(adUseClient);
    for (const kv::Variant& name : fields.arrayData()->items)
        rs->Fields()->Append(name.toString(), adVarChar, 255, adFldUnspecified);
    rs->Open(kv::Variant::missing(), kv::Variant::missing(), adOpenStatic, adLockBatchOptimistic);
    return rs;
}

kv::ObjectRef KVADOUtilities::SimpleRecordset(kv::Variant& fields) { return simpleRecordset(fields); }

QString KVADOUtilities::BuildConnectString(const QString& db, const QString& server, const QString& user,
                                           const QString& pwd) {
    if (db.isEmpty()) return QString();
    QString out;
    if (!server.isEmpty()) {
        out = QStringLiteral("Provider=SQLOLEDB.1;Initial Catalog=") + connectStringValue(db) +
              QStringLiteral(";Data Source=") + connectStringValue(server) +
              QStringLiteral(";Persist Security Info=True;");
    } else {
        out = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + connectStringValue(db) +
              QLatin1Char(';');
    }
    return out + QStringLiteral("Password=") + connectStringValue(pwd) + QStringLiteral(";User ID=") +
           connectStringValue(user);
}

int KVADOUtilities::GetProviderType(Connection* conn) {
    const QString provider = required(conn).Provider();
    return provider.left(3).toUpper() == QLatin1String("SQL") ? kvProviderSQL7 : kvProviderJet4;
}

std::shared_ptr<Connection> KVADOUtilities::cloneConnection(Connection* conn) {
    const QString connectString = required(conn).ConnectionString();
    auto clone = std::make_shared<Connection>();
    clone->Open(connectString);
    return clone;
}

kv::ObjectRef KVADOUtilities::CloneConnection(Connection* conn) { return cloneConnection(conn); }

bool KVADOUtilities::CompareConnections(const QString& connectstring1, const kv::Variant& connectstring2) {
    // Read as a connection reads them: quoted values, doubled quotes, keys
    // without case; a key that comes again counts with its last value.
    static const QString keys[] = {QStringLiteral("Initial Catalog"), QStringLiteral("Data Source"),
                                   QStringLiteral("Password"), QStringLiteral("User ID")};
    if (connectstring2.isNull()) return false;
    const sql::ConnectString first(connectstring1);
    const sql::ConnectString second(connectstring2.isMissing() ? QString() : connectstring2.toString());
    for (const QString& key : keys) {
        if (!first.has(key) || !second.has(key)) return false;
        if (first.value(key).compare(second.value(key), Qt::CaseInsensitive) != 0) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Excel import

std::shared_ptr<Recordset> KVADOUtilities::recordsetFromExcelFile(const QString& xlsfile, const QString& tabellenname,
                                                                  const QString& whereclause) {
    ExcelOdbcConnection conn;
    std::shared_ptr<Recordset> rs;
    bool retried = false;
    // A step that fails is repeated once with the German driver name; a
    // second failure means that no Excel driver is there.
    auto step = [&](const auto& work) {
        try {
            work();
            return;
        } catch (const kv::ComError&) {
            if (retried) kv::raise(ErrExcelDriver, kSource, QStringLiteral("Excel ODBC Treiber nicht installiert."));
        }
        retried = true;
        try {
            conn.setConnectionString(kExcelDriverGerman + xlsfile);
            work();
        } catch (const kv::ComError&) {
            kv::raise(ErrExcelDriver, kSource, QStringLiteral("Excel ODBC Treiber nicht installiert."));
        }
    };
    conn.setConnectionString(kExcelDriver + xlsfile);
    step([&] { conn.open(); });
    step([&] {
        rs = std::make_shared<Recordset>();
        rs->setCursorType(adOpenStatic);
        rs->setLockType(adLockReadOnly);
        rs->setCursorLocation(adUseClient);
    });

    const QChar q = QLatin1Char('`');
    QString query = QStringLiteral("SELECT * FROM ") + q + xlsfile + q + QLatin1Char('.') + q + tabellenname +
                    QLatin1Char('$') + q;
    if (!whereclause.isEmpty()) query += QStringLiteral(" WHERE ") + whereclause;
    try {
        conn.openRecordset(*rs, query, adCmdText);
        rs->setActiveConnection(std::shared_ptr<Connection>());
        conn.close();
    } catch (const kv::ComError&) {
        kv::raise(ErrExcelSheet, kSource,
                  QStringLiteral("Fehler beim Öffnen der Excel Tabelle ") + tabellenname + QStringLiteral(" in Datei ") +
                      xlsfile);
    }
    return rs;
}

kv::ObjectRef KVADOUtilities::GetRecordsetFromExcelFile(const QString& xlsfile, const QString& tabellenname,
                                                        const QString& whereclause) {
    return recordsetFromExcelFile(xlsfile, tabellenname, whereclause);
}

}  // namespace KVBAdo
