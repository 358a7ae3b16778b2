#include "dataaccess/KVADOXUtilities.h"

#include "dataaccess/KVADOUtilities.h"

#include "platform/ado/Command.h"
#include "platform/ado/Recordset.h"
#include "platform/adox/Catalog.h"
#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "platform/services/RegistryStore.h"

#include <optional>

namespace KVBAdo {

KV_REGISTER_CLASS(KVADOXUtilities, "KVBAdo.KVADOXUtilities", "{86114CF2-4D66-4DEA-8A5C-7345763A51AE}");

using namespace ADODB;

namespace {

const QString kRelinkSource = QString::number(int32_t(ErrADOXRelink));  // "-2147216504"
const QString kEnumSource = QStringLiteral("MapDataTypeEnum");

struct TypeName {
    const char* name;
    int16_t number;
};

// The ADO data types by name, in the order in which names are looked up.
constexpr TypeName kTypeNames[] = {
    {"adEmpty", 0},           {"adTinyInt", 16},        {"adSmallInt", 2},        {"adInteger", 3},
    {"adBigInt", 20},         {"adUnsignedTinyInt", 17}, {"adUnsignedSmallInt", 18}, {"adUnsignedInt", 19},
    {"adUnsignedBigInt", 21}, {"adSingle", 4},          {"adDouble", 5},          {"adCurrency", 6},
    {"adDecimal", 14},        {"adNumeric", 131},       {"adBoolean", 11},        {"adError", 10},
    {"adUserDefined", 132},   {"adVariant", 12},        {"adIDispatch", 9},       {"adIUnknown", 13},
    {"adGUID", 72},           {"adDate", 7},            {"adDBDate", 133},        {"adDBTime", 134},
    {"adDBTimeStamp", 135},   {"adBSTR", 8},            {"adChar", 129},          {"adVarChar", 200},
    {"adLongVarChar", 201},   {"adWChar", 130},         {"adVarWChar", 202},      {"adLongVarWChar", 203},
    {"adBinary", 128},        {"adVarBinary", 204},     {"adLongVarBinary", 205}, {"adChapter", 136},
    {"adFileTime", 64},       {"adPropVariant", 138},   {"adVarNumeric", 139},    {"adArray", 8192},
};

std::shared_ptr<kv::Dictionary> newDictionary() { return std::make_shared<kv::Dictionary>(); }

// A catalogue bound to the caller's connection for the length of a call.
class BoundCatalog {
public:
    explicit BoundCatalog(Connection* conn) { m_catalog.setActiveConnection(sharedConnection(conn)); }
    ADOX::Catalog* operator->() { return &m_catalog; }
    void unbind() { m_catalog.setActiveConnection(std::shared_ptr<Connection>()); }

private:
    ADOX::Catalog m_catalog;
};

QString doubledQuotes(QString text) { return text.replace(QLatin1String("'"), QLatin1String("''")); }

}  // namespace

KVADOXUtilities::KVADOXUtilities(QObject* parent) : QObject(parent) {}

// ---------------------------------------------------------------------------
// Views and procedures

kv::Variant KVADOXUtilities::readObject(Connection* conn, const QString& procname, QString& proctext,
                                        kv::Variant& datemodified, bool procedure) {
    BoundCatalog catalog(conn);
    try {
        const auto objects = procedure ? catalog->Procedures() : catalog->Views();
        const auto object = objects->view(kv::Variant(procname));
        const auto command = object->Command();
        double modified = object->DateModified().toDate();
        if (modified == 0) modified = object->DateCreated().toDate();
        datemodified = kv::Variant::date(modified);
        proctext = command->CommandText();
    } catch (const kv::ComError&) {
        // A missing or unreadable object: the outputs stay as far as they got.
    }
    return kv::Variant();
}

kv::Variant KVADOXUtilities::ReadView(Connection* conn, const QString& procname, QString& proctext,
                                      kv::Variant& datemodified) {
    return readObject(conn, procname, proctext, datemodified, false);
}

kv::Variant KVADOXUtilities::ReadStoredProcedure(Connection* conn, const QString& procname, QString& proctext,
                                                 kv::Variant& datemodified) {
    return readObject(conn, procname, proctext, datemodified, true);
}

kv::Variant KVADOXUtilities::insertObject(Connection* conn, const QString& procname, const QString& proctext,
                                          bool procedure) {
    BoundCatalog catalog(conn);
    const int commandType = procedure ? adCmdText : adCmdUnknown;
    auto command = std::make_shared<Command>();
    command->setCommandText(proctext);
    command->setCommandType(commandType);

    const auto objects = procedure ? catalog->Procedures() : catalog->Views();
    // The object that is replaced, to put it back if the new one fails.
    std::optional<QString> previous;
    try {
        previous = objects->view(kv::Variant(procname))->Command()->CommandText();
    } catch (const kv::ComError&) {
    }
    try {
        objects->Delete(kv::Variant(procname));
    } catch (const kv::ComError&) {
    }
    try {
        objects->Append(procname, command);
    } catch (const kv::ComError&) {
        if (previous) {
            try {
                auto restore = std::make_shared<Command>();
                restore->setCommandText(*previous);
                restore->setCommandType(commandType);
                objects->Append(procname, restore);
            } catch (const kv::ComError&) {
            }
        }
        throw;
    }
    objects->Refresh();
    return kv::Variant();
}

kv::Variant KVADOXUtilities::InsertView(Connection* conn, const QString& procname, const QString& proctext) {
    return insertObject(conn, procname, proctext, false);
}

kv::Variant KVADOXUtilities::InsertStoredProcedure(Connection* conn, const QString& procname,
                                                   const QString& proctext) {
    return insertObject(conn, procname, proctext, true);
}

kv::Variant KVADOXUtilities::InsertStoredProcedureSQL(const QString& servername, const QString& dbname,
                                                      const QString& proctext, const QString& procname) {
    // The administration objects are reached by ProgID, so that this
    // library works without them until a procedure is written this way.
    const kv::ObjectRef server = kv::createObject(QStringLiteral("SQLDMO.sqlserver"));
    kv::setProperty(server.get(), QStringLiteral("LoginSecure"), kv::Variant(true));
    kv::callMethod(server.get(), QStringLiteral("Connect"), {kv::Variant(servername)});

    const kv::ObjectRef procedure = kv::createObject(QStringLiteral("SQLDMO.StoredProcedure"));
    kv::setProperty(procedure.get(), QStringLiteral("Text"), kv::Variant(proctext));

    auto procedures = [&]() -> kv::ObjectRef {
        const kv::Variant database = kv::callMethod(server.get(), QStringLiteral("Databases"), {kv::Variant(dbname)});
        return kv::callMethod(database.qobject(), QStringLiteral("StoredProcedures")).toObject();
    };

    std::optional<QString> previous;
    try {
        const kv::Variant old = kv::callMethod(procedures().get(), QStringLiteral("Item"), {kv::Variant(procname)});
        previous = kv::getProperty(old.qobject(), QStringLiteral("Text")).toString();
    } catch (const kv::ComError&) {
    }
    try {
        kv::callMethod(procedures().get(), QStringLiteral("Remove"), {kv::Variant(procname)});
    } catch (const kv::ComError&) {
    }
    const kv::ObjectRef list = procedures();
    try {
        kv::callMethod(list.get(), QStringLiteral("Add"), {kv::Variant(procedure)});
    } catch (const kv::ComError&) {
        if (previous) {
            try {
                const kv::ObjectRef restore = kv::createObject(QStringLiteral("SQLDMO.StoredProcedure"));
                kv::setProperty(restore.get(), QStringLiteral("Text"), kv::Variant(*previous));
                kv::callMethod(list.get(), QStringLiteral("Add"), {kv::Variant(restore)});
            } catch (const kv::ComError&) {
            }
        }
        throw;
    }
    return kv::Variant();
}

// ---------------------------------------------------------------------------
// Listings

kv::ObjectRef KVADOXUtilities::GetTables(Connection* conn, const QString& tabletype) {
    auto dict = newDictionary();
    BoundCatalog catalog(conn);
    for (const auto& table : catalog->Tables()->items()) {
        if (tabletype.isEmpty() || table->Type() == tabletype)
            dict->setItem(kv::Variant(table->Name()), kv::Variant(table->Name()));
    }
    catalog.unbind();
    return dict;
}

kv::ObjectRef KVADOXUtilities::GetViews(Connection* conn) {
    auto dict = newDictionary();
    BoundCatalog catalog(conn);
    for (const auto& view : catalog->Views()->items())
        dict->setItem(kv::Variant(view->Name()), kv::Variant(view->Name()));
    catalog.unbind();
    return dict;
}

kv::ObjectRef KVADOXUtilities::GetPrimaryKeyColumns(Connection* conn, const QString& tablename) {
    auto dict = newDictionary();
    BoundCatalog catalog(conn);
    const auto table = catalog->Tables()->table(kv::Variant(tablename));
    for (const auto& index : table->Indexes()->items()) {
        if (!index->PrimaryKey()) continue;
        for (const auto& column : index->Columns()->items())
            dict->setItem(kv::Variant(column->Name()), kv::Variant(QStringLiteral("Primary")));
    }
    catalog.unbind();
    return dict;
}

kv::ObjectRef KVADOXUtilities::GetColumns(Connection* conn, const QString& tablename) {
    auto dict = newDictionary();
    {
        BoundCatalog catalog(conn);
        const auto table = catalog->Tables()->table(kv::Variant(tablename));
        for (const auto& column : table->Columns()->items())
            dict->setItem(kv::Variant(column->Name()), kv::Variant(QStringLiteral("Normal")));
        catalog.unbind();
    }
    const auto keys = std::static_pointer_cast<kv::Dictionary>(GetPrimaryKeyColumns(conn, tablename));
    for (const kv::Variant& key : keys->keyList()) dict->setItem(key, kv::Variant(QStringLiteral("Primary")));
    return dict;
}

kv::ObjectRef KVADOXUtilities::GetColumn(Connection* conn, const QString& tablename, const QString& columnname) {
    BoundCatalog catalog(conn);
    auto column = catalog->Tables()->table(kv::Variant(tablename))->Columns()->column(kv::Variant(columnname));
    catalog.unbind();
    return column;
}

// ---------------------------------------------------------------------------
// Types

QString KVADOXUtilities::MakeSQLServerParameter(const QString& columnname, int dataType, int columnDefinedSize,
                                                bool unicode, const kv::Variant& defaultvalue, bool IsOutputParam) {
    QString type;
    bool sized = false;
    switch (dataType) {
    case adSmallInt:
    case adInteger:
    case adTinyInt:
    case adUnsignedTinyInt:
    case adUnsignedSmallInt:
    case adUnsignedInt:
    case adBigInt:
    case adUnsignedBigInt: type = QStringLiteral("int"); break;
    case adSingle: type = QStringLiteral("real"); break;
    case adDouble: type = QStringLiteral("float"); break;
    case adCurrency: type = QStringLiteral("money"); break;
    case adDate:
    case adDBTimeStamp: type = QStringLiteral("datetime"); break;
    case adBoolean: type = QStringLiteral("bit"); break;
    case adGUID: type = QStringLiteral("uniqueidentifier"); break;
    case adBinary:
        type = QStringLiteral("This is a timestamp field and should not be used in any stored procedures");
        break;
    case adChar:
    case adWChar:
    case adVarChar:
    case adVarWChar:
        type = unicode ? QStringLiteral("nvarchar") : QStringLiteral("varchar");
        sized = true;
        break;
    case adLongVarChar:
    case adLongVarWChar: type = unicode ? QStringLiteral("ntext") : QStringLiteral("text"); break;
    case adLongVarBinary: type = QStringLiteral("image"); break;
    default: type = QStringLiteral("correct MakeSqLserverparameter(KVADOXUtilities) for type:") + QString::number(dataType);
    }
    QString out = QLatin1Char('@') + columnname + QLatin1Char(' ') + type;
    if (sized) out += QLatin1Char('(') + QString::number(columnDefinedSize) + QLatin1Char(')');
    const QString defaultText = defaultvalue.isMissing() ? QString() : defaultvalue.toString();
    if (!defaultText.isEmpty()) out += QStringLiteral(" = ") + defaultText;
    if (IsOutputParam) out += QStringLiteral(" output");
    return out;
}

kv::Variant KVADOXUtilities::MapDataTypeEnum(const kv::Variant& value) {
    if (value.isString()) {
        for (const TypeName& t : kTypeNames) {
            if (value.rawString().compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0)
                return kv::Variant(t.number);
        }
        kv::raise(ErrEnumName, kEnumSource, QStringLiteral("Enum ") + value.rawString() + QStringLiteral(" existiert nicht."));
    }
    if (!value.isNull()) {
        const double number = value.toDouble();
        for (const TypeName& t : kTypeNames) {
            if (number == t.number)
                return kv::Variant(t.number == adGUID ? QStringLiteral("ADODB.adGUID") : QString::fromLatin1(t.name));
        }
    }
    // Null joins the text as nothing, as the language's "&" does.
    const QString shown = value.isNull() ? QString() : value.toString();
    kv::raise(ErrEnumId, kEnumSource, QStringLiteral("Enum ID ") + shown + QStringLiteral(" existiert nicht."));
}

// ---------------------------------------------------------------------------
// Jet links and column properties

QString KVADOXUtilities::jetLinkUser() {
    return kv::GetSetting(QStringLiteral("KVBAdo"), QStringLiteral("RefreshLinksJet"), QStringLiteral("User"),
                          QStringLiteral("Admin"));
}

QString KVADOXUtilities::jetLinkPassword() {
    return kv::GetSetting(QStringLiteral("KVBAdo"), QStringLiteral("RefreshLinksJet"), QStringLiteral("Password"),
                          QString());
}

void KVADOXUtilities::RefreshLinksJet(const QString& dbnametolink, const QString& dbwithdata) {
    KVADOUtilities utilities;
    ADOX::Catalog catalog;
    catalog.setActiveConnection(
        kv::Variant(utilities.BuildConnectString(dbnametolink, QString(), jetLinkUser(), jetLinkPassword())));
    QString failed;
    for (const auto& table : catalog.Tables()->items()) {
        try {
            if (table->Type() != QLatin1String("LINK")) continue;
            table->Properties()
                ->property(kv::Variant(QStringLiteral("Jet OLEDB:Link Datasource")))
                ->setValue(kv::Variant(dbwithdata));
        } catch (const kv::ComError&) {
            failed += QLatin1Char(' ') + table->Name();
        }
    }
    catalog.setActiveConnection(std::shared_ptr<Connection>());
    if (!failed.isEmpty())
        kv::raise(ErrADOXRelink, kRelinkSource,
                  QStringLiteral("Die Tabelle(n)") + failed + QStringLiteral(" konnte(n) nicht verbunden werden."));
}

bool KVADOXUtilities::GetColumnProperty(Connection* conn, const QString& id, const QString& column,
                                        const QString& property) {
    const QString query = QStringLiteral("SELECT COLUMNPROPERTY(OBJECT_ID('") + doubledQuotes(id) +
                          QStringLiteral("'), '") + doubledQuotes(column) + QStringLiteral("', '") +
                          doubledQuotes(property) + QStringLiteral("')");
    kv::Variant value;
    try {
        if (!conn) kv::raiseRuntime(kv::rt::ObjectVariableNotSet);
        const auto rs = conn->Execute(query);
        value = rs->Fields()->field(kv::Variant(int32_t(0)))->Value();
        rs->Close();
    } catch (const kv::ComError&) {
        kv::raise(ErrADOXRelink, kRelinkSource, QStringLiteral("Fehlende Propertyeigenschaft") + property + QLatin1Char('.'));
    }
    if (value.isNull())
        kv::raise(ErrADOXRelink, kRelinkSource, QStringLiteral("Spaltenname ") + column + QStringLiteral(" nicht vorhanden."));
    return value.toBool();
}

}  // namespace KVBAdo
