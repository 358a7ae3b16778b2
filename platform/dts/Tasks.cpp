#include "platform/dts/Tasks.h"

#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Parameter.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/ScriptRunner.h"
#include "platform/object/ComError.h"
#include "platform/sql/Database.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

namespace DTS {

namespace {

const QString kPumpSource = QStringLiteral("DTS.DataPumpTask");
const QString kSqlSource = QStringLiteral("DTS.ExecuteSQLTask");

std::shared_ptr<ADODB::Connection> adoConnection(TaskContext& context, int id) {
    return std::static_pointer_cast<ADODB::Connection>(context.connection(id));
}

// A text in the exception file on one line, its cells apart: backslash,
// tab, line feed and carriage return as \\, \t, \n and \r.
QString escapedForLog(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

// The failed rows of one pump run, written to the exception file as they come:
// one record of two lines per row. A file that cannot be opened or written
// (a missing folder, a full disk) takes no further rows; the rows it did not
// take are counted, and the reason kept.
class ExceptionLog {
public:
    ExceptionLog(const QString& file, const QString& task) : m_fileName(file), m_task(task) {}
    void add(int row, const QString& description, const QVector<kv::Variant>& values) {
        if (m_fileName.isEmpty()) return;
        if (!m_failure.isEmpty()) {
            ++m_unrecorded;
            return;
        }
        QString record;
        if (!m_file.isOpen()) {
            m_file.setFileName(m_fileName);
            if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
                m_failure = m_file.errorString();
                ++m_unrecorded;
                return;
            }
            record = QDateTime::currentDateTime().toString(Qt::ISODate) + QStringLiteral(" Task \"") + m_task +
                     QStringLiteral("\"\n");
        }
        QStringList cells;
        for (const kv::Variant& v : values)
            cells << (v.isNull() ? QStringLiteral("NULL") : escapedForLog(v.toString()));
        record +=
            QStringLiteral("Source row %1: %2\n\t%3\n").arg(row).arg(escapedForLog(description), cells.join(u'\t'));
        const QByteArray bytes = record.toUtf8();
        if (m_file.write(bytes) != bytes.size() || !m_file.flush()) {
            m_failure = m_file.errorString();
            ++m_unrecorded;
        }
    }
    // The rows that did not reach the file, and why.
    int unrecorded() const { return m_unrecorded; }
    const QString& failure() const { return m_failure; }
    const QString& fileName() const { return m_fileName; }

private:
    QString m_fileName, m_task, m_failure;
    QFile m_file;
    int m_unrecorded = 0;
};

// A destination column: its type and, for texts, its length.
struct Target {
    QString name;
    int type = ADODB::adEmpty;
    int size = 0;
};

bool isTextType(int type) {
    switch (type) {
    case ADODB::adChar:
    case ADODB::adWChar:
    case ADODB::adVarChar:
    case ADODB::adVarWChar:
    case ADODB::adLongVarChar:
    case ADODB::adLongVarWChar:
    case ADODB::adBSTR: return true;
    default: return false;
    }
}

// A value as the destination column's type takes it, converted as the pump's
// copy converts (a date of the Automation type as its text in the regional
// settings, a server timestamp as "yyyy-mm-dd hh:mm:ss", numbers and dates
// from text as the runtime reads them). Raises the conversion's error (13
// for a text that is no number or date, 6 for a number out of the
// column's range, a text longer than the column); the pump rejects the row.
kv::Variant convertForColumn(const kv::Variant& v, int sourceType, const Target& to) {
    if (v.isNull() || v.isEmpty()) return kv::Variant::null();
    using namespace ADODB;
    if (isTextType(to.type)) {
        if (v.isArray()) return v;
        const bool timestamp = v.varType() == kv::vbDate && (sourceType == adDBTimeStamp || sourceType == adDBDate);
        const QString pattern =
            sourceType == adDBDate ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("yyyy-MM-dd HH:mm:ss");
        const QString text = timestamp ? kv::dateTimeOf(v.rawDate()).toString(pattern) : v.toString();
        if (to.size > 0 && text.size() > to.size)
            kv::raise(kv::rt::Overflow, kPumpSource,
                      QStringLiteral("The text of %1 characters is too long for the column \"%2\" of %3 characters.")
                          .arg(text.size())
                          .arg(to.name)
                          .arg(to.size));
        return kv::Variant(text);
    }
    switch (to.type) {
    case adBoolean: return kv::Variant(v.toBool());
    case adTinyInt:
    case adUnsignedTinyInt: {
        const int32_t n = v.toLong();
        if (n < 0 || n > 255) kv::raiseRuntime(kv::rt::Overflow);
        return kv::Variant(uint8_t(n));
    }
    case adSmallInt: return kv::Variant(v.toInteger());
    case adInteger: return kv::Variant(v.toLong());
    case adBigInt: {
        int64_t whole = 0;
        if (!v.toDecimal().toInt64(whole)) kv::raiseRuntime(kv::rt::Overflow);
        return kv::Variant(kv::Decimal::fromInt64(whole));
    }
    case adSingle: return kv::Variant(v.toSingle());
    case adDouble: return kv::Variant(v.toDouble());
    case adCurrency: return kv::Variant(v.toCurrency());
    case adDecimal:
    case adNumeric: return kv::Variant(v.toDecimal());
    case adDate:
    case adDBDate:
    case adDBTime:
    case adDBTimeStamp: return kv::Variant::date(v.toDate());
    default: return v;
    }
}

}  // namespace

QStringList nameParts(const QString& name) {
    QStringList parts;
    QString current;
    const int n = int(name.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = name[i];
        if (c == u'[' || c == u'"') {
            const QChar close = c == u'[' ? u']' : u'"';
            for (++i; i < n; ++i) {
                if (name[i] == close) {
                    if (i + 1 < n && name[i + 1] == close) {
                        current += close;
                        ++i;
                        continue;
                    }
                    break;
                }
                current += name[i];
            }
        } else if (c == u'.') {
            parts << current;
            current.clear();
        } else if (!c.isSpace()) {
            current += c;
        }
    }
    parts << current;
    return parts;
}

QString bracketed(const QString& name) {
    QString inner = name;
    inner.replace(QLatin1String("]"), QLatin1String("]]"));
    return u'[' + inner + u']';
}

QString destinationTable(const QString& objectName, const QString& catalog) {
    const QStringList parts = nameParts(objectName);
    if (parts.size() > 3 || parts.last().isEmpty())
        kv::raise(kv::componentError(DTSErr_NoDestination), kPumpSource,
                  QStringLiteral("\"%1\" is not a table name.").arg(objectName));
    if (parts.size() == 3 && !parts[0].isEmpty() && !catalog.isEmpty() &&
        parts[0].compare(catalog, Qt::CaseInsensitive) != 0)
        kv::raise(kv::componentError(DTSErr_NoDestination), kPumpSource,
                  QStringLiteral("The table \"%1\" is not in the database \"%2\" of the connection.")
                      .arg(objectName, catalog));
    return parts.last();
}

kv::ObjectRef Transformations::AddCopy(const QString& SourceColumn, const QString& DestinationColumn) {
    auto t = std::make_shared<Transformation>();
    t->m_source = SourceColumn;
    t->m_destination = DestinationColumn.isEmpty() ? SourceColumn : DestinationColumn;
    // A name no transformation has, whatever was removed before.
    for (int n = Count() + 1;; ++n) {
        t->m_name = QStringLiteral("DTSTransformation__%1").arg(n);
        if (!contains(t->m_name)) break;
    }
    append(t);
    return t;
}

DataPumpTask::DataPumpTask(QObject* parent)
    : CustomTask(parent), m_transformations(std::make_shared<DTS::Transformations>()) {}

void DataPumpTask::execute(TaskContext& context) {
    auto source = adoConnection(context, m_sourceId);
    auto destination = adoConnection(context, m_destinationId);
    const QString table = destinationTable(m_destinationObject, destination->DefaultDatabase());
    const QString query = m_sourceSql.trimmed().isEmpty()
                              ? QStringLiteral("SELECT * FROM ") + bracketed(destinationTable(m_sourceObject, source->DefaultDatabase()))
                              : m_sourceSql;

    // The columns copied: the listed transformations, or every source column
    // that the destination table has by name.
    auto rows = source->Execute(query);
    auto fields = rows->Fields();
    QVector<int> sourceIndex;
    QVector<Target> targets;
    // the destination's columns: their names, types and lengths
    auto shape =
        destination->Execute(QStringLiteral("SELECT * FROM ") + bracketed(table) + QStringLiteral(" WHERE 1 = 0"));
    auto targetFields = shape->Fields();
    auto targetOf = [&](int t) {
        auto f = targetFields->at(t);
        return Target{f->Name(), f->Type(), isTextType(f->Type()) ? f->DefinedSize() : 0};
    };
    if (m_transformations->Count() > 0) {
        for (int i = 0; i < m_transformations->Count(); ++i) {
            const Transformation& t = *m_transformations->at<Transformation>(i);
            const int index = fields->indexOf(t.m_source);
            if (index < 0)
                kv::raise(kv::componentError(DTSErr_NoDestination), kPumpSource,
                          QStringLiteral("The source has no column \"%1\".").arg(t.m_source));
            sourceIndex << index;
            const int target = targetFields->indexOf(t.m_destination);
            targets << (target >= 0 ? targetOf(target) : Target{t.m_destination, fields->at(index)->Type(), 0});
        }
    } else {
        for (int i = 0; i < fields->Count(); ++i) {
            const int t = targetFields->indexOf(fields->at(i)->Name());
            if (t < 0) continue;
            sourceIndex << i;
            targets << targetOf(t);
        }
    }
    shape->Close();
    QStringList targetColumns;
    for (const Target& t : targets) targetColumns << t.name;
    if (targetColumns.isEmpty())
        kv::raise(kv::componentError(DTSErr_NoDestination), kPumpSource,
                  QStringLiteral("The source and the table \"%1\" have no column in common.").arg(table));

    QStringList quoted, marks;
    for (const QString& c : targetColumns) {
        quoted << bracketed(c);
        marks << QStringLiteral("?");
    }
    auto insert = std::make_shared<ADODB::Command>();
    insert->setActiveConnection(destination);
    insert->setCommandText(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(bracketed(table), quoted.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
    insert->setPrepared(true);
    auto params = insert->Parameters();
    QVector<std::shared_ptr<ADODB::Parameter>> inputs;
    QVector<int> sourceTypes;
    for (int k = 0; k < sourceIndex.size(); ++k) {
        auto f = fields->at(sourceIndex[k]);
        sourceTypes << f->Type();
        // of the destination's type: the value arrives converted
        auto p = insert->createParameter(QString(), targets[k].type, ADODB::adParamInput,
                                         targets[k].size > 0 ? targets[k].size : f->DefinedSize());
        params->Append(p);
        inputs << p;
    }

    ExceptionLog exceptions(m_exceptionFile, m_name);
    const int commitSize = std::max(0, m_commitSize);
    const int progressEvery = m_progressRows > 0 ? m_progressRows : 1000;
    int row = 0, failed = 0, sinceCommit = 0;
    QVector<kv::Variant> values(sourceIndex.size());
    bool open = false;
    auto begin = [&] {
        if (!open) destination->BeginTrans();
        open = true;
    };
    auto rollBack = [&] {
        if (open) destination->RollbackTrans();
        open = false;
    };
    auto cancelled = [&] {
        rollBack();
        kv::raise(kv::componentError(DTSErr_Canceled), kPumpSource, QStringLiteral("Execution was canceled by user."));
    };
    try {
        for (; !rows->isEOF(); rows->MoveNext()) {
            ++row;
            begin();
            for (int k = 0; k < sourceIndex.size(); ++k) values[k] = fields->at(sourceIndex[k])->Value();
            int affected = 0;
            try {
                for (int k = 0; k < sourceIndex.size(); ++k) {
                    try {
                        inputs[k]->setValue(convertForColumn(values[k], sourceTypes[k], targets[k]));
                    } catch (const kv::ComError& e) {
                        kv::raise(e.number(), kPumpSource,
                                  QStringLiteral("The value of the source column \"%1\" cannot be converted for the "
                                                 "column \"%2\": %3")
                                      .arg(fields->at(sourceIndex[k])->Name(), targets[k].name, e.description()));
                    }
                }
                insert->Execute(affected, kv::Variant::missing(), ADODB::adExecuteNoRecords);
            } catch (const kv::ComError& e) {
                exceptions.add(row, e.description(), values);
                if (++failed > m_maxErrors)
                    kv::raise(kv::componentError(DTSErr_TooManyErrors), kPumpSource,
                              QStringLiteral("%1 rows could not be inserted into \"%2\"; the last error: %3")
                                  .arg(failed)
                                  .arg(table, e.description()));
            }
            if (commitSize > 0 && ++sinceCommit >= commitSize) {
                destination->CommitTrans();
                open = false;
                sinceCommit = 0;
                if (context.queryCancel()) cancelled();
            }
            if (row % progressEvery == 0) {
                context.progress(QStringLiteral("%1 rows").arg(row), row);
                if (context.queryCancel()) cancelled();
            }
        }
        if (open) destination->CommitTrans();
        open = false;
    } catch (...) {
        rollBack();
        rows->Close();
        throw;
    }
    rows->Close();
    context.progress(QStringLiteral("%1 rows").arg(row), row);
    // Every other row arrived; the step still fails, so that a rejected row
    // is never reported as success.
    if (exceptions.unrecorded() > 0)
        kv::raise(kv::componentError(DTSErr_ExceptionFileNotWritten), kPumpSource,
                  QStringLiteral("%1 of %2 rows could not be inserted into \"%3\"; the exception file \"%4\" could "
                                 "not be written (%5), %6 of these rows are not listed there.")
                      .arg(failed)
                      .arg(row)
                      .arg(table, exceptions.fileName(), exceptions.failure())
                      .arg(exceptions.unrecorded()));
    if (failed > 0)
        kv::raise(
            kv::componentError(DTSErr_RowsRejected), kPumpSource,
            QStringLiteral("%1 of %2 rows could not be inserted into \"%3\"; they are listed in the exception file.")
                .arg(failed)
                .arg(row)
                .arg(table));
}

void ExecuteSQLTask::execute(TaskContext& context) {
    auto conn = adoConnection(context, m_connectionId);
    const int before = conn->CommandTimeout();
    if (m_timeout > 0) conn->setCommandTimeout(m_timeout);
    // the task's text ends the transactions it begins: one left open would
    // be rolled back silently later, while the step reported success
    const uint64_t firstLevel = conn->database().nextLevelId();
    try {
        int affected = 0;
        if (!conn->isServer() || m_sql.trimmed().isEmpty()) {
            conn->Execute(m_sql, affected, ADODB::adExecuteNoRecords);
        } else {
            // On a server the statement runs batch by batch (batches end at a
            // line "GO"; one of comments alone is none), and the host may
            // cancel between them.
            ADODB::ScriptSplitter splitter(sql::Dialect::TSql, QStringLiteral("\n"));
            bool first = true;
            const ADODB::ScriptPieceRunner run = [&](const QString& batch) {
                if (!first && context.queryCancel())
                    kv::raise(kv::componentError(DTSErr_Canceled), kSqlSource,
                              QStringLiteral("Execution was canceled by user."));
                first = false;
                conn->Execute(batch, affected, ADODB::adExecuteNoRecords);
            };
            for (const QString& line : m_sql.split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))))
                splitter.addLine(line, run);
            splitter.finish(run);
        }
        conn->database().requireEndedTransactions(firstLevel, QStringLiteral("The task's SQL statement"));
    } catch (...) {
        conn->setCommandTimeout(before);
        try {
            conn->database().rollbackSince(firstLevel);
        } catch (const kv::ComError&) {}
        throw;
    }
    conn->setCommandTimeout(before);
}

}  // namespace DTS
