// The generator half of KVADOXUtilities: stored procedures for SQL Server,
// the matching SQL statements for Jet, and the program lines that fill an
// ADO command's parameters and a fabricated recordset's fields.

#include "dataaccess/KVADOXUtilities.h"

#include "dataaccess/KVADOUtilities.h"
#include "dataaccess/SqlText.h"

#include "platform/adox/Catalog.h"
#include "platform/object/ComError.h"

namespace KVBAdo {

using namespace ADODB;

namespace {

const QString CR = QStringLiteral("\r\n");
const QChar Q2 = QLatin1Char('"');

// Appends `text` to `out`, after `separator` when `out` is not empty.
void append(QString& out, const QString& separator, const QString& text) {
    if (!out.isEmpty()) out += separator;
    out += text;
}

// Whether a column's role in the usedcolumns dictionary is `role`, without
// regard to case; Null is no role.
bool hasRole(const kv::Variant& item, QLatin1String role) {
    if (item.isNull()) return false;
    return item.toString().compare(role, Qt::CaseInsensitive) == 0;
}

const QLatin1String kNormal("Normal");
const QLatin1String kWhere("WHERE");

QString aggregateFunction(int agg) {
    switch (agg) {
    case kvdiAvg: return QStringLiteral("AVG");
    case kvdimin: return QStringLiteral("MIN");
    case kvdimax: return QStringLiteral("MAX");
    case kvdicount: return QStringLiteral("COUNT");
    case kvdisum: return QStringLiteral("SUM");
    default: return QString();
    }
}

QString aggregateSuffix(int agg) {
    const QString name = aggregateFunction(agg);
    return name.isEmpty() ? QString() : QLatin1Char('_') + name;
}

}  // namespace

QString KVADOXUtilities::GetSPName(const QString& Command, int agg, bool distinct) {
    QString name = QStringLiteral("at_") + Command + aggregateSuffix(agg);
    if (distinct) name += QLatin1Char('D');
    return name;
}

kv::Variant KVADOXUtilities::GetProcedureNames(const QString& tablename, QString& selectproc, QString& insertproc,
                                               QString& updateproc, QString& deleteproc, QString& countstarproc) {
    const QString stem = QStringLiteral("at_") + tablename;
    selectproc = stem + QStringLiteral("_s");
    insertproc = stem + QStringLiteral("_i");
    updateproc = stem + QStringLiteral("_u");
    deleteproc = stem + QStringLiteral("_d");
    countstarproc = stem + QStringLiteral("_cnt");
    return kv::Variant();
}

kv::Variant KVADOXUtilities::MakeParameter(int dataType, const QString& colname, bool sqlserver, bool wherepart,
                                           bool embedded) {
    if (sqlserver) return kv::Variant(QLatin1Char('@') + colname);
    if (embedded && wherepart)
        return kv::Variant(Q2 + QStringLiteral(" & Convert2SQL(params(") + Q2 + colname + Q2 + QStringLiteral("), ") +
                           QString::number(dataType) + QStringLiteral(") & ") + Q2);
    if (embedded)
        return kv::Variant(Q2 + QStringLiteral(" & Convert2SQL(rs![") + colname + QStringLiteral("], ") +
                           QString::number(dataType) + QStringLiteral(") & ") + Q2);
    return kv::Variant(QStringLiteral("[p") + colname + QLatin1Char(']'));
}

QString KVADOXUtilities::MakeADOParameterCode(const QString& columnname, int, int, bool wherepart) {
    const QString quoted = Q2 + columnname + Q2;
    if (wherepart)
        return QStringLiteral("If params.Exists(") + quoted + QStringLiteral(") Then") + CR +
               QStringLiteral("adouti.AddVBParam cmd, ") + quoted + QStringLiteral(", params(") + quoted +
               QLatin1Char(')') + CR + QStringLiteral("End If");
    return QStringLiteral("adouti.AddParam cmd, rs.fields(") + quoted + QLatin1Char(')');
}

QString KVADOXUtilities::MakeADOAddFieldCode(const QString& columnname, int dataType, int columnDefinedSize,
                                             int attr) {
    int type = dataType;
    int size = columnDefinedSize;
    switch (dataType) {
    case adChar: type = adVarChar; break;
    case adWChar: type = adVarWChar; break;
    case adVarChar:
    case adVarWChar: break;
    default: size = -1; break;
    }
    QStringList attributes;
    if (attr & ADOX::adColFixed) attributes << QStringLiteral("adFldFixed");
    if (attr & ADOX::adColNullable) attributes << QStringLiteral("adFldIsNullable");
    QString line = QStringLiteral("rs.Fields.Append ") + Q2 + columnname + Q2 + QLatin1Char(',') +
                   QString::number(type) + QLatin1Char(',') + QString::number(size);
    if (!attributes.isEmpty()) line += QLatin1Char(',') + attributes.join(QStringLiteral(" + "));
    return line;
}

QString KVADOXUtilities::MakeOrderByClause(kv::Dictionary* dict) {
    const kv::Dictionary& d = required(dict);
    if (d.Count() == 0) return QString();
    QString out;
    for (int i = 0; i < d.Count(); ++i)
        append(out, QStringLiteral(","), d.keyList().at(i).toString() + QLatin1Char(' ') + d.itemList().at(i).toString());
    return QStringLiteral(" ORDER BY ") + out;
}

QString KVADOXUtilities::buildAggregateList(int agg, bool distinct, kv::Dictionary& usedcolumns) {
    const QString function = aggregateFunction(agg);
    QString out;
    for (int i = 0; i < usedcolumns.Count(); ++i) {
        if (hasRole(usedcolumns.itemList().at(i), kWhere)) continue;
        const QString key = usedcolumns.keyList().at(i).toString().trimmed();
        append(out, QStringLiteral(","),
               function + (distinct ? QStringLiteral("( DISTINCT ") : QStringLiteral("(")) + key + QLatin1Char(')'));
    }
    return out;
}

void KVADOXUtilities::BuildSQLParts(Connection* conn, const QString& tablename, bool sqlserver, bool embedded,
                                    QString& setpart, QString& wherepart, QString& paramlistkeys,
                                    QString& paramlistnonkeys, QString& codeselect, QString& codeaddnew,
                                    QString& codeinsert, QString& codeupdate, QString& codedelete,
                                    QString& codecount, QString& codeaggregate, QString& fieldlist,
                                    QString& valuelist, kv::Dictionary* usedcolumns, bool unicode) {
    fieldlist.clear();
    valuelist.clear();
    kv::Dictionary& used = required(usedcolumns);
    ADOX::Catalog catalog;
    catalog.setActiveConnection(sharedConnection(conn));
    const auto columns = catalog.Tables()->table(kv::Variant(tablename))->Columns();
    const QString paramSeparator = QStringLiteral(",") + CR;
    const QString comma = QStringLiteral(",");

    // Non-key columns first, then the key columns, each in the dictionary's order.
    for (const bool keys : {false, true}) {
        for (int i = 0; i < used.Count(); ++i) {
            if (!hasRole(used.itemList().at(i), keys ? kWhere : kNormal)) continue;
            const QString name = used.keyList().at(i).toString();
            const auto column = columns->column(kv::Variant(name));
            const int type = column->Type();
            const int size = column->DefinedSize();
            const QString value = MakeParameter(type, name, sqlserver, false, embedded).toString();
            if (sqlserver)
                append(keys ? paramlistkeys : paramlistnonkeys, paramSeparator,
                       MakeSQLServerParameter(name, type, size, unicode));
            if (!keys) {
                append(codeupdate, CR, MakeADOParameterCode(name, type, size, false));
                append(codeinsert, CR, MakeADOParameterCode(name, type, size, false));
                append(codeaddnew, CR, MakeADOAddFieldCode(name, type, size, column->Attributes()));
                append(setpart, comma, delimitField(name) + QLatin1Char('=') + value);
            } else {
                const QString keyCode = MakeADOParameterCode(name, type, size, true);
                append(codeupdate, CR, keyCode);
                append(codeinsert, CR, MakeADOParameterCode(name, type, size, false));
                append(codedelete, CR, keyCode);
                append(codeselect, CR, keyCode);
                append(codeaddnew, CR, MakeADOAddFieldCode(name, type, size, column->Attributes()));
                append(codecount, CR, keyCode);
                append(codeaggregate, CR, keyCode);
                append(wherepart, QStringLiteral(" AND "),
                       delimitField(name) + QLatin1Char('=') +
                           MakeParameter(type, name, sqlserver, true, embedded).toString());
            }
            append(fieldlist, comma, delimitField(name));
            append(valuelist, comma, value);
        }
    }
    catalog.setActiveConnection(std::shared_ptr<Connection>());
}

QString KVADOXUtilities::BuildSQLStatements(
    Connection* conn, const QString& tablename, const QString& commandqualifier, QString& /*selectstatement*/,
    QString& /*insertstatement*/, QString& /*updatestatement*/, QString& /*deletestatement*/, QString& spSelect,
    QString& spInsert, QString& spUpdate, QString& spDelete, QString& spAVG, QString& spAVGD, QString& spCOUNT,
    QString& spCOUNTD, QString& spSUM, QString& spSUMD, QString& spCOUNTSTAR, QString& spMIN, QString& spMAX,
    QString& selectcode, QString& addnewcode, QString& insertcode, QString& updatecode, QString& deletecode,
    QString& countcode, QString& aggregatecode, bool sqlserver, bool embedded, kv::Dictionary* usedcolumns,
    kv::Dictionary* ordercolumns, const QString& unicode) {
    const bool unicodeTypes = kv::Variant(unicode).toBool();

    QString selectName, insertName, updateName, deleteName, countName;
    GetProcedureNames(commandqualifier, selectName, insertName, updateName, deleteName, countName);
    const QString avgName = GetSPName(commandqualifier, kvdiAvg, false);
    const QString avgdName = GetSPName(commandqualifier, kvdiAvg, true);
    const QString countAggName = GetSPName(commandqualifier, kvdicount, false);
    const QString countdName = GetSPName(commandqualifier, kvdicount, true);
    const QString sumName = GetSPName(commandqualifier, kvdisum, false);
    const QString sumdName = GetSPName(commandqualifier, kvdisum, true);
    const QString minName = GetSPName(commandqualifier, kvdimin, false);
    const QString maxName = GetSPName(commandqualifier, kvdimax, false);

    QString S, W0, KP, NP, F, V;
    BuildSQLParts(conn, tablename, sqlserver, embedded, S, W0, KP, NP, selectcode, addnewcode, insertcode, updatecode,
                  deletecode, countcode, aggregatecode, F, V, usedcolumns, unicodeTypes);

    kv::Dictionary& used = required(usedcolumns);
    const QString W = W0.isEmpty() ? QString() : QStringLiteral(" WHERE ") + W0;
    const QString O = MakeOrderByClause(ordercolumns);
    // Without a key column W is empty: the update and the delete reach every
    // row of the table.

    if (sqlserver) {
        const QString open = CR + QLatin1Char('(') + CR;
        const QString close = CR + QLatin1Char(')') + CR;
        const QString K = KP.isEmpty() ? CR : open + KP + close;
        QString A;
        if (KP.isEmpty() && NP.isEmpty()) A = CR;
        else if (KP.isEmpty()) A = open + NP + close;
        else if (NP.isEmpty()) A = open + KP + close;
        else A = open + NP + QLatin1Char(',') + CR + KP + close;

        const QString head = QStringLiteral("CREATE PROCEDURE ");
        const QString as = QStringLiteral("AS") + CR;
        const QString tail = CR + QStringLiteral("Return");
        const QString from = QStringLiteral(" FROM ") + tablename + W;
        auto aggregate = [&](const QString& name, int agg, bool distinct, const QString& extra) {
            return head + name + extra + K + as + QStringLiteral("SELECT ") + buildAggregateList(agg, distinct, used) +
                   from + tail;
        };

        spSelect = head + selectName + K + as + QStringLiteral("SELECT ") + F + from + O + tail;
        spInsert = head + insertName + A + as + QStringLiteral("INSERT INTO ") + tablename + QStringLiteral(" (") + F +
                   QStringLiteral(") VALUES (") + V + QLatin1Char(')') + tail;
        spUpdate =
            head + updateName + A + as + QStringLiteral("UPDATE ") + tablename + QStringLiteral(" SET ") + S + W + tail;
        spDelete = head + deleteName + K + as + QStringLiteral("DELETE FROM ") + tablename + W + tail;
        spAVG = aggregate(avgName, kvdiAvg, false, QString());
        spAVGD = aggregate(avgdName, kvdiAvg, true, CR);
        spCOUNT = aggregate(countAggName, kvdicount, false, QString());
        spCOUNTD = aggregate(countdName, kvdicount, true, QString());
        spSUM = aggregate(sumName, kvdisum, false, QString());
        spSUMD = aggregate(sumdName, kvdisum, true, QString());
        spMIN = aggregate(minName, kvdimin, false, QString());
        spMAX = aggregate(maxName, kvdimax, false, QString());
        spCOUNTSTAR = head + countName + K + as + QStringLiteral("SELECT COUNT(*)") + from + tail;
    } else {
        const QString from = QStringLiteral(" FROM ") + tablename + W;
        auto aggregate = [&](int agg, bool distinct) {
            return QStringLiteral("SELECT ") + buildAggregateList(agg, distinct, used) + from;
        };
        spSelect = QStringLiteral("SELECT ") + F + from + O + QLatin1Char(';');
        spInsert = QStringLiteral("INSERT INTO ") + tablename + QStringLiteral(" (") + F + QStringLiteral(") VALUES (") +
                   V + QStringLiteral(");");
        spUpdate = QStringLiteral("UPDATE ") + tablename + QStringLiteral(" SET ") + S + W + QLatin1Char(';');
        spDelete = QStringLiteral("DELETE FROM ") + tablename + W + QLatin1Char(';');
        spAVG = aggregate(kvdiAvg, false);
        spAVGD = aggregate(kvdiAvg, true);
        spCOUNT = aggregate(kvdicount, false);
        spCOUNTD = aggregate(kvdicount, true);
        spSUM = aggregate(kvdisum, false);
        spSUMD = aggregate(kvdisum, true);
        spMIN = aggregate(kvdimin, false);
        spMAX = aggregate(kvdimax, false);
        spCOUNTSTAR = QStringLiteral("SELECT COUNT(*)") + from;
    }
    return QString();
}

}  // namespace KVBAdo
