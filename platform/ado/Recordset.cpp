#include "platform/ado/Recordset.h"

#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Failure.h"
#include "platform/ado/RecordsetData.h"
#include "platform/adox/Catalog.h"
#include "platform/object/Object.h"
#include "platform/sql/Authorizer.h"
#include "platform/sql/Collation.h"
#include "platform/sql/ColumnWrites.h"
#include "platform/sql/Rows.h"
#include "platform/sql/StoredSchema.h"
#include "platform/sql/Tokenizer.h"
#include "platform/sql/Translator.h"
#include "platform/sql/Values.h"

#include <QMetaMethod>

#include <algorithm>
#include <cstring>
#include <optional>

namespace ADODB {

KV_REGISTER_CLASS(Recordset, "ADODB.Recordset", "{00000535-0000-0010-8000-00AA006D2EA4}");

namespace {

const QString kSource = QStringLiteral("ADODB.Recordset");

[[noreturn]] void adoError(int32_t number, const QString& text) { kv::raise(number, kSource, text); }
[[noreturn]] void closedError() { raiseAdo(err::ObjectClosed, kSource); }
[[noreturn]] void noCurrent() { raiseAdo(err::NoCurrentRecord, kSource); }
[[noreturn]] void notUpdatable() {
    adoError(err::FeatureNotAvailable,
             QStringLiteral("Current Recordset does not support updating. This may be a limitation of the provider, or of the selected locktype."));
}

}  // namespace

// ====================================================================== RecordsetData

void RecordsetData::reset() {
    live.release();
    held = false;
    liveAhead = false;
    heldRow.reset();
    heldAt = 0;
    aheadError = 0;
    keysetVersion = {-1, -1};
    keysetByKey = -1;
    keysetGeneration = 0;
    keysetReadAt.clear();
    pending.clear();
    db.reset();
    streaming = false;
    liveRow = false;
    streamPos = 0;
    rows.reset();
    order.clear();
    changes = std::make_shared<Changes>();  // a clone keeps the ones it shares
    affected.clear();
    keySchema = -1;
    chunk = Chunk{};
    showsDeleted = false;
    pos = -1;
    currentDeleted = false;
    editMode = adEditNone;
    editRow = -1;
    edit.clear();
    dirty.clear();
    state = adStateClosed;
}

void RecordsetData::close() {
    const bool wasFabricated = fabricated;
    reset();
    if (!wasFabricated) {
        cols.clear();
        endFields();
        setColumns({});
    }
}

void RecordsetData::closeWithConnection() {
    if (owner) emit owner->RecordsetChangeComplete(adRsnClose);
    close();
}

void RecordsetData::takeSettings(const RecordsetData& from) {
    conn = from.conn;
    db = from.db;
    source = from.source;
    cursorType = from.cursorType;
    lockType = from.lockType;
    location = from.location;
    options = from.options;
}

void RecordsetData::setColumns(std::vector<sql::ColumnInfo> columns) {
    cols = std::move(columns);
    exactNames.clear();
    foldedNames.clear();
    namesBuilt = false;
    // keep Field objects that already exist (a requery keeps the fields)
    fields.resize(cols.size());
    buffers.assign(cols.size(), QString());
    edit.assign(cols.size(), kv::Variant());
    dirty.assign(cols.size(), 0);
    resolveReaders();
}

int RecordsetData::columnByName(const QString& name, bool exactFirst) const {
    // Most results have a handful of columns: comparing is cheaper than
    // hashing every name of every result that is opened.
    constexpr size_t kDirectSearch = 16;
    const int n = int(cols.size());
    if (cols.size() <= kDirectSearch) {
        if (exactFirst) {
            // read by name in every row: compared in place, most names fail on their length
            const qsizetype size = name.size();
            const QChar* chars = name.constData();
            for (int i = 0; i < n; ++i) {
                const QString& c = cols[size_t(i)].name;
                if (c.size() == size && std::memcmp(c.constData(), chars, size_t(size) * sizeof(QChar)) == 0) return i;
            }
        }
        for (int i = 0; i < n; ++i)
            // case folding keeps the length of a name
            if (cols[size_t(i)].name.size() == name.size() &&
                cols[size_t(i)].name.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
    if (!namesBuilt) {
        for (int i = n - 1; i >= 0; --i) {
            exactNames.insert(cols[size_t(i)].name, i);
            foldedNames.insert(cols[size_t(i)].name.toCaseFolded(), i);
        }
        namesBuilt = true;
    }
    if (exactFirst) {
        auto it = exactNames.constFind(name);
        if (it != exactNames.constEnd()) return *it;
    }
    auto f = foldedNames.constFind(name.toCaseFolded());
    return f == foldedNames.constEnd() ? -1 : *f;
}

void RecordsetData::resolveReaders() {
    readers.resize(cols.size());
    for (size_t i = 0; i < cols.size(); ++i) readers[i] = sql::readKindFor(cols[i].dataType);
}

void RecordsetData::openResult(sql::ExecResult&& r, bool materialise) {
    if (conn) conn->track(shared_from_this());
    pending = std::move(r.moreResults);
    if (r.live) {
        setColumns(std::move(r.columns));
        sqlite3_stmt* st = r.live.get();
        if (r.liveHasRow)
            for (size_t c = 0; c < cols.size(); ++c)
                if (cols[c].typeFromValue) {
                    const sql::ColumnType ct = sql::valueColumnType(st, int(c), db ? db->dialect() : sql::Dialect::Jet);
                    cols[c].dataType = ct.dataType;
                    cols[c].definedSize = ct.definedSize;
                }
        resolveReaders();
        live = std::move(r.live);
        liveRow = r.liveHasRow;
        if (db) db->addReader(weak_from_this());
        streamPos = 0;
        streaming = true;
        state = adStateOpen;
        const int limit = std::max(maxRecords, db ? db->rowLimit() : 0);
        if (materialise || limit > 0) {
            materialiseLive();
        } else if (!liveRow) {
            live.release();
        } else {
            readAhead();
        }
        return;
    }
    if (r.hasColumns) {
        setColumns(std::move(r.columns));
        rows = r.rows ? r.rows : std::make_shared<sql::RowBuffer>();
        rows->columns = int(cols.size());
        streaming = false;
        order.resize(size_t(rows->rows()));
        for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
        changes->status.assign(order.size(), 0);
        pos = order.empty() ? 0 : 0;
        state = adStateOpen;
        if (maxRecords > 0 && int(order.size()) > maxRecords) order.resize(size_t(maxRecords));
        applyFilterSort();
        return;
    }
    state = adStateClosed;  // no rows: a closed recordset
}

// The first rows are kept and the statement read on, up to a bound (rows
// and bytes): a result within it ends here, and the connection's read of the
// file with it. A recordset left open before its last row holds no snapshot
// of the file then, which kept the file's log (WAL) from starting again
// while other connections wrote; each row is still read as committed when
// the statement ran, as read committed allows. A larger result reads on from
// the statement after the rows kept.
void RecordsetData::readAhead() {
    constexpr int kAheadRows = 4096;
    constexpr size_t kAheadBytes = size_t(1) << 20;
    heldRow = std::make_shared<sql::RowBuffer>();
    heldRow->columns = int(cols.size());
    heldAt = 0;
    held = true;
    sql::StepFailure failure;
    const int limit = maxRecords > 0 ? maxRecords : 0;
    do {
        heldRow->appendRow(live.get());
        if (limit > 0 && heldRow->rows() >= limit) {
            liveAhead = false;  // MoveNext ends there
            live.release();
            return;
        }
        liveAhead = sql::stepKeepingFailure(*db, live.get(), failure);
    } while (liveAhead && heldRow->rows() < kAheadRows && heldRow->bytesReserved() < kAheadBytes);
    if (liveAhead) return;
    aheadError = failure.code;
    aheadMessage = failure.message;
    live.release();
}

void RecordsetData::materialiseLive() {
    rows = std::make_shared<sql::RowBuffer>();
    rows->columns = int(cols.size());
    const int limit = maxRecords > 0 ? maxRecords : (db ? db->rowLimit() : 0);
    bool more = liveRow;
    int count = 0;
    int first = 0;
    if (held && liveRow) {
        // the rows read ahead from the current one, then the rest from the statement
        rows = std::move(heldRow);
        first = std::exchange(heldAt, 0);
        held = false;
        count = rows->rows();
        more = liveAhead;
        if (!more && aheadError != 0) {
            live.release();
            db->raiseSqliteMessage(std::exchange(aheadError, 0), aheadMessage);
        }
    }
    if (more && !(limit > 0 && count >= limit)) {
        try {
            sql::readRows(*db, *rows, live.get(), limit > 0 ? limit - count : 0);
        } catch (...) {
            live.release();
            throw;
        }
    }
    live.release();
    streaming = false;
    liveRow = false;
    const int n = rows->rows();
    order.resize(size_t(n - first));
    for (int i = first; i < n; ++i) order[size_t(i - first)] = i;
    changes->status.assign(size_t(n), 0);
    pos = 0;
    applyFilterSort();
}

bool RecordsetData::readRest() {
    if (!streaming || !live) return false;
    materialiseLive();
    return true;
}

bool RecordsetData::isEOF() const {
    if (streaming) return !liveRow;
    return pos >= int(order.size());
}
bool RecordsetData::isBOF() const {
    if (streaming) return !liveRow && streamPos == 0;
    return pos < 0 || order.empty();
}

int RecordsetData::currentRow() const {
    if (editMode == adEditAdd) return editRow;
    if (streaming || pos < 0 || pos >= int(order.size())) return -1;
    return order[size_t(pos)];
}

void RecordsetData::requireOpen(const char*) const {
    if (state != adStateOpen) closedError();
}

void RecordsetData::requireCurrent() const {
    requireOpen("");
    if (editMode == adEditAdd) return;
    if (currentDeleted || isEOF() || (!streaming && pos < 0)) noCurrent();
}

int RecordsetData::fieldIndex(const kv::Variant& index) const {
    if (index.varType() == kv::vbString) {
        const int i = columnByName(index.rawString());
        if (i >= 0) return i;
    } else if (index.isNumeric()) {
        const int i = index.toLong();
        if (i >= 0 && i < int(cols.size())) return i;
    }
    raiseAdo(err::ItemNotFound, kSource);
}

kv::Variant RecordsetData::value(int field) const {
    endChunkUnless(field);
    // the common cases first, as a Field reads them
    if (onLiveRow()) return liveValue(field);
    if (onStoredRow()) return storedValue(field);
    if (editMode != adEditNone && dirty[size_t(field)]) return edit[size_t(field)];
    requireCurrent();
    const int type = cols[size_t(field)].dataType;
    if (streaming) return liveValue(field);
    const int row = currentRow();
    if (row < 0) return kv::Variant::null();
    if (editMode == adEditNone) requireNotDeleted(row);
    return rows->value(row, field, type, const_cast<QString*>(&buffers[size_t(field)]));
}

void RecordsetData::requireNotDeleted(int row) const {
    if (size_t(row) < changes->status.size() && (changes->status[size_t(row)] & (adRecDeleted | adRecDBDeleted)))
        kv::raise(err::RowDeleted, kSource, QStringLiteral("A given HROW referred to a hard- or soft-deleted row."));
}

kv::Variant RecordsetData::originalValue(int field) const {
    requireCurrent();
    const int type = cols[size_t(field)].dataType;
    if (streaming) return held ? heldRow->value(heldAt, field, type) : sql::columnValue(live.get(), field, type);
    const int row = currentRow();
    if (row < 0) return kv::Variant::null();
    auto it = changes->originals.find(row);
    if (it != changes->originals.end()) return it->second[size_t(field)];
    if (editMode == adEditAdd) return kv::Variant::null();
    return rows->value(row, field, type);
}

kv::Variant RecordsetData::underlyingValue(int field) const {
    requireCurrent();
    const int row = currentRow();
    if (!streaming && row >= 0) {
        auto it = changes->underlying.find(row);
        if (it != changes->underlying.end()) return it->second[size_t(field)];
    }
    return originalValue(field);
}

bool RecordsetData::updatable() const {
    if (fabricated || !conn) return lockType != adLockReadOnly || fabricated;
    return lockType != adLockReadOnly && !baseTable().isEmpty();
}

QString RecordsetData::baseTable() const {
    QString table;
    const sql::ColumnInfo* first = nullptr;
    for (const auto& c : cols) {
        if (c.table.isEmpty()) continue;
        if (!first) first = &c;
        else if (first->table.compare(c.table, Qt::CaseInsensitive) != 0 || first->schema != c.schema) return QString();
    }
    return first ? first->table : QString();
}

QString RecordsetData::baseTableName() const {
    const QString table = baseTable();
    if (table.isEmpty()) return table;
    for (const auto& c : cols)
        if (!c.table.isEmpty() && !c.schema.isEmpty()) return sql::quoteName(c.schema) + u'.' + sql::quoteName(table);
    return sql::quoteName(table);
}

void RecordsetData::setValue(int field, const kv::Variant& v) {
    requireOpen("");
    endChunkUnless(field);
    if (!fabricated && lockType == adLockReadOnly) notUpdatable();
    if (editMode == adEditNone) {
        requireCurrent();
        if (streaming) notUpdatable();
        requireNotDeleted(currentRow());
        editMode = adEditInProgress;
        editRow = currentRow();
        std::fill(dirty.begin(), dirty.end(), 0);
    }
    const sql::ColumnInfo& c = cols[size_t(field)];
    if (!fabricated && conn && c.table.isEmpty())
        adoError(err::FeatureNotAvailable, QStringLiteral("Field '%1' cannot be updated.").arg(c.name));
    kv::Variant value = v;
    if (!(v.isNull() || v.isEmpty())) {
        try {
            value = sql::coerce(v, c.dataType == adVariant ? adEmpty : c.dataType);
        } catch (const kv::ComError&) {
            raiseAdo(err::DataConversion, kSource);
        }
        if (sql::isTextDataType(c.dataType) && c.dataType != adGUID && !c.isLong && c.definedSize > 0 &&
            value.varType() == kv::vbString && value.rawString().size() > c.definedSize && fabricated)
            adoError(err::InvalidArgument,
                     QStringLiteral("The value for field '%1' is longer than its defined size %2.").arg(c.name).arg(c.definedSize));
    } else if (v.isEmpty()) {
        value = kv::Variant::null();
    }
    if (owner) emit owner->WillChangeField(1);
    edit[size_t(field)] = value;
    dirty[size_t(field)] = 1;
    if (owner) emit owner->FieldChangeComplete(1);
}

std::vector<kv::Variant> RecordsetData::storedValues(int row) const {
    auto it = changes->storedOriginals.find(row);
    if (it != changes->storedOriginals.end()) return it->second;
    std::vector<kv::Variant> values;
    values.reserve(cols.size());
    // as the file holds them: whole numbers, doubles, text and bytes unconverted
    for (size_t c = 0; c < cols.size(); ++c) values.push_back(rows->value(row, int(c), adVariant));
    return values;
}

void RecordsetData::keepOriginals(int row) {
    if (changes->originals.count(row)) return;
    std::vector<kv::Variant> read;
    read.reserve(cols.size());
    for (size_t c = 0; c < cols.size(); ++c) read.push_back(rows->value(row, int(c), cols[c].dataType));
    changes->storedOriginals.emplace(row, storedValues(row));
    changes->originals.emplace(row, std::move(read));
}

namespace {

// A column SQL Server changes with every write of its row.
bool isTimestampColumn(const sql::ColumnInfo& c) {
    return c.declaredType.compare(QLatin1String("timestamp"), Qt::CaseInsensitive) == 0 ||
           c.declaredType.compare(QLatin1String("rowversion"), Qt::CaseInsensitive) == 0;
}

const QString kTooManyRows =
    QStringLiteral("Key column information is insufficient or incorrect. Too many rows were affected by update.");
const QString kRowNotFound =
    QStringLiteral("Row cannot be located for updating. Some values may have been changed since it was last read.");

}  // namespace

void RecordsetData::writeRow(int row, int mode) {
    writeConflict = 0;
    if (!conn || fabricated) return;
    const QString table = baseTable();
    if (table.isEmpty()) notUpdatable();
    const QString named = baseTableName();  // in the file the table is in
    sql::Database& d = conn->database();
    // a value written into a column: as the column's declared type keeps it
    const auto valueFor = [&](const sql::ColumnInfo& ci, const kv::Variant& value) {
        sql::WriteRule rule = sql::writeRuleFor(ci.declaredType, d.dialect());
        // a server's datetime takes a date of its range only
        if (rule.kind == sql::WriteKind::None && d.dialect() == sql::Dialect::TSql && sql::isDateDataType(ci.dataType))
            return QStringLiteral("kv_todate(?)");
        if (rule.kind == sql::WriteKind::None) return QStringLiteral("?");
        // a float column has a rule for texts only
        if (rule.kind == sql::WriteKind::Float && !value.isString()) return QStringLiteral("?");
        if (rule.kind <= sql::WriteKind::BigInt) rule.scale = sql::kWholeValue;  // a value, not an expression
        return QStringLiteral("kv_put(?") + sql::writeRuleClose(rule);
    };
    std::vector<sql::ParamValue> params;
    std::vector<std::pair<int, QString>> respelled;  // GUIDs changed, as the column keeps them
    auto current = [&](int c) { return rows->value(row, c, cols[size_t(c)].dataType); };
    QString text;
    QString matching;  // the rows an update or delete finds
    std::vector<sql::ParamValue> matchParams;
    if (mode == 1) {
        QStringList names, marks;
        for (size_t c = 0; c < cols.size(); ++c) {
            const auto& ci = cols[c];
            if (ci.table.isEmpty() || rows->isNull(row, int(c))) continue;
            names << sql::quoteName(ci.origin);
            const kv::Variant value = current(int(c));
            marks << valueFor(ci, value);
            params.push_back(sql::ParamValue{QString(), value, 1, 0});
        }
        text = names.isEmpty()
                   ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(named)
                   : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(named, names.join(u','), marks.join(u','));
    } else {
        const auto read = changes->originals.find(row);
        auto original = [&](int c) { return read != changes->originals.end() ? read->second[size_t(c)] : current(c); };
        // What identifies the row: its key columns; a row this recordset
        // inserted, by its row id; else all of its columns (long ones too).
        const auto id = changes->rowIds.find(row);
        bool haveKey = id != changes->rowIds.end();
        for (const auto& c : cols)
            if (c.primaryKey && !c.table.isEmpty()) haveKey = true;
        std::vector<char> compare(cols.size(), 0);
        for (size_t c = 0; c < cols.size(); ++c)
            if (!cols[c].table.isEmpty() && (haveKey ? cols[c].primaryKey : true)) compare[c] = 1;
        QStringList sets;
        std::vector<char> changed(cols.size(), 0);
        if (mode == 2) {
            for (size_t c = 0; c < cols.size(); ++c) {
                const auto& ci = cols[c];
                if (ci.table.isEmpty()) continue;
                const kv::Variant o = original(int(c)), n = current(int(c));
                if (o.isNull() && n.isNull()) continue;
                if (!o.isNull() && !n.isNull() && o == n) continue;
                sets << sql::quoteName(ci.origin) + QStringLiteral(" = ") + valueFor(ci, n);
                params.push_back(sql::ParamValue{QString(), n, 1, 0});
                changed[c] = 1;
                // a GUID is kept in one spelling: the row holds it so, as a read would
                if (n.isString() && sql::writeRuleFor(ci.declaredType, d.dialect()).kind == sql::WriteKind::Guid)
                    if (const QString kept = sql::guidOfText(n.rawString(), d.dialect()); !kept.isNull())
                        respelled.emplace_back(int(c), kept);
            }
            if (sets.isEmpty()) return;
        }
        // What else the WHERE clause compares, so that a row another user
        // changed since it was read is not overwritten.
        int criteria = updateCriteria;
        if (criteria == adCriteriaTimeStamp) {
            criteria = adCriteriaAllCols;  // without a timestamp column: every column
            for (size_t c = 0; c < cols.size(); ++c)
                if (!cols[c].table.isEmpty() && isTimestampColumn(cols[c])) {
                    compare[c] = 1;
                    criteria = adCriteriaKey;
                }
        }
        for (size_t c = 0; c < cols.size(); ++c)
            if (!cols[c].table.isEmpty() &&
                (criteria == adCriteriaAllCols || (criteria == adCriteriaUpdCols && changed[c])))
                compare[c] = 1;
        const std::vector<kv::Variant> stored = storedValues(row);
        QString where;
        std::vector<sql::ParamValue> whereParams;
        if (id != changes->rowIds.end()) {
            where = QStringLiteral("rowid = ?");
            whereParams.push_back(sql::ParamValue{QString(), kv::Variant(double(id->second)), 1, 0});
        }
        for (size_t c = 0; c < cols.size(); ++c) {
            if (!compare[c]) continue;
            if (!where.isEmpty()) where += QStringLiteral(" AND ");
            const kv::Variant& o = stored[c];
            if (o.isNull()) {
                where += sql::quoteName(cols[c].origin) + QStringLiteral(" IS NULL");
            } else {
                // text exactly as read, not as the column's collation compares it
                where += sql::quoteName(cols[c].origin) +
                         (o.isString() ? QStringLiteral(" = ? COLLATE BINARY") : QStringLiteral(" = ?"));
                whereParams.push_back(sql::ParamValue{QString(), o, 1, 0});
            }
        }
        // Exactly one row or none: the statement changes the rows it finds
        // only where it finds one (counted, once, in the same statement) -
        // unless the row id or the table's whole primary key finds one at
        // most.
        matching = QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 WHERE %2 LIMIT 2)").arg(named, where);
        const bool unique =
            id != changes->rowIds.end() || (haveKey && engineCall(conn.get(), [&] { return keyIsWhole(d, table); }));
        const QString once = unique ? QString() : QStringLiteral(" AND (%1) = 1").arg(matching);
        text = mode == 2 ? QStringLiteral("UPDATE %1 SET %2 WHERE %3%4").arg(named, sets.join(u','), where, once)
                         : QStringLiteral("DELETE FROM %1 WHERE %2%3").arg(named, where, once);
        params.insert(params.end(), whereParams.begin(), whereParams.end());
        if (!unique) params.insert(params.end(), whereParams.begin(), whereParams.end());
        matchParams = std::move(whereParams);
    }
    engineCall(conn.get(), [&] {
        if (mode != 1) {
            sql::StmtRef s = d.prepare(text, false, true);
            d.bind(*s.stmt(), params);
            if (d.stepToEnd(s.get()) == 1) return 0;
            // nothing changed: no row found, or more than one
            sql::StmtRef count = d.prepare(matching, false, false);
            d.bind(*count.stmt(), matchParams);
            if (sql::nextRow(d, count.get()) && sql::columnValue(count.get(), 0, adInteger).toLong() > 1) {
                writeConflict = adRecMultipleChanges;
                d.raise(err::E_FAIL, kTooManyRows, 0, QStringLiteral("HY000"));
            }
            writeConflict = adRecConcurrencyViolation;
            d.raise(err::RowChanged, kRowNotFound, 0, QStringLiteral("HY000"));
        }
        sql::StmtRef s = d.prepare(text, false, true);
        d.bind(*s.stmt(), params);
        d.stepToEnd(s.get());
        // read the stored row back: defaults and counters
        const int64_t id = sql::lastInsertRowId(d);
        QStringList names;
        for (const auto& c : cols) names << (c.table.isEmpty() ? QStringLiteral("NULL") : sql::quoteName(c.origin));
        sql::StmtRef back =
            d.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(names.join(u','), named), false, true);
        d.bind(*back.stmt(), {sql::ParamValue{QString(), kv::Variant(double(id)), 1, 0}});
        // a failed step raises: the engine may have ended the transaction with it
        if (sql::nextRow(d, back.get())) {
            for (size_t c = 0; c < cols.size(); ++c)
                if (!cols[c].table.isEmpty())
                    rows->set(row, int(c), sql::columnValue(back.get(), int(c), cols[c].dataType));
            changes->rowIds[row] = id;
        }
        return 0;
    });
    for (const auto& [c, kept] : respelled) rows->set(row, c, kv::Variant(kept));
    changes->written = true;
}

bool RecordsetData::keyIsWhole(sql::Database& d, const QString& table) {
    const int version = d.schemaVersion();
    if (version == keySchema) return keyWhole;
    keySchema = version;
    keyWhole = false;
    const sql::InternalWork internal;  // the layer's own look at the table
    QString schema;                    // a linked table's file; none: the search of SQLite (temporary tables first)
    for (const auto& c : cols)
        if (!c.table.isEmpty() && !c.schema.isEmpty()) schema = c.schema;
    bool whole = true, any = false;
    for (const sql::StoredColumn& stored : sql::storedColumns(d, schema, table)) {
        if (stored.keyPosition == 0) continue;
        any = true;
        whole = whole && std::any_of(cols.begin(), cols.end(), [&](const sql::ColumnInfo& c) {
                    return c.primaryKey && c.table.compare(table, Qt::CaseInsensitive) == 0 &&
                           c.origin.compare(stored.name, Qt::CaseInsensitive) == 0;
                });
    }
    keyWhole = any && whole;
    return keyWhole;
}

void RecordsetData::refreshKeysetRow() {
    if (streaming || fabricated || !conn || !db || location == adUseClient ||
        (cursorType != adOpenKeyset && cursorType != adOpenDynamic) || editMode != adEditNone || currentDeleted ||
        pos < 0 || pos >= int(order.size()))
        return;
    if (keysetByKey < 0) {
        // by the key only: a table of the query's with its key among the columns
        bool key = false;
        for (const auto& c : cols) key = key || (c.primaryKey && !c.table.isEmpty());
        keysetByKey = (key && !baseTable().isEmpty()) ? 1 : 0;
    }
    if (keysetByKey == 0) return;
    const int row = order[size_t(pos)];
    const uint32_t status = size_t(row) < changes->status.size() ? changes->status[size_t(row)] : 0;
    if (status != 0) return;  // a change of its own, added or deleted here
    // what changed since the last look: commits of other connections, changes of this one
    const std::pair<qint64, qint64> now = sql::changesSeen(*db);
    if (keysetVersion.first < 0) {
        keysetVersion = now;  // the rows were read as of now
        return;
    }
    if (now != keysetVersion) {
        keysetVersion = now;
        ++keysetGeneration;
    }
    if (keysetReadAt.size() < size_t(rows->rows())) keysetReadAt.resize(size_t(rows->rows()), 0);
    if (keysetReadAt[size_t(row)] == keysetGeneration) return;
    keysetReadAt[size_t(row)] = keysetGeneration;
    const std::vector<int> kept = affected;  // a look of the cursor's own, no Resync
    kv::resumeNext([&] { resyncRows({row}, true); }, kv::OnError::LeaveErr);
    affected = kept;
    if (conn) conn->clearErrors();
}

void RecordsetData::emitMove(int reason) {
    refreshKeysetRow();
    chunk.field = -1;  // another record: a chunk operation starts over
    if (owner && moveListeners > 0) emit owner->MoveComplete(reason);
}
void RecordsetData::emitRecord(int reason, int count) {
    if (owner) emit owner->RecordChangeComplete(reason, count);
}

// ---------------------------------------------------------------- criteria (Find, Filter)

namespace {

struct Criterion {
    int field = -1;
    QString op;
    kv::Variant value;
};

Criterion parseCriterion(const RecordsetData& d, QString text) {
    text = text.trimmed();
    while (text.startsWith(u'(') && text.endsWith(u')')) text = text.mid(1, text.size() - 2).trimmed();
    Criterion c;
    int i = 0;
    QString name;
    if (text.startsWith(u'[')) {
        int close = int(text.indexOf(u']'));
        name = text.mid(1, close - 1);
        i = close + 1;
    } else {
        while (i < text.size() && !text[i].isSpace() && !QStringLiteral("=<>!").contains(text[i])) ++i;
        name = text.left(i);
    }
    c.field = d.fieldIndex(kv::Variant(name));
    QString rest = text.mid(i).trimmed();
    static const char* const ops[] = {"<=", ">=", "<>", "=", "<", ">"};
    for (const char* op : ops) {
        if (rest.startsWith(QLatin1String(op))) {
            c.op = QString::fromLatin1(op);
            rest = rest.mid(int(strlen(op))).trimmed();
            break;
        }
    }
    if (c.op.isEmpty()) {
        if (rest.startsWith(QLatin1String("LIKE"), Qt::CaseInsensitive)) {
            c.op = QStringLiteral("LIKE");
            rest = rest.mid(4).trimmed();
        } else {
            raiseAdo(err::InvalidArgument, kSource);
        }
    }
    if (rest.startsWith(u'\'') && rest.endsWith(u'\'') && rest.size() >= 2) {
        c.value = kv::Variant(rest.mid(1, rest.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'")));
    } else if (rest.startsWith(u'#') && rest.endsWith(u'#') && rest.size() >= 2) {
        c.value = kv::Variant::date(sql::parseJetDate(QStringView(rest).mid(1, rest.size() - 2)));
    } else if (rest.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0) {
        c.value = kv::Variant::null();
    } else {
        bool ok = false;
        double v = rest.toDouble(&ok);
        if (!ok) raiseAdo(err::InvalidArgument, kSource);
        c.value = v == double(int32_t(v)) ? kv::Variant(int32_t(v)) : kv::Variant(v);
    }
    return c;
}

bool matches(const RecordsetData& d, int row, const Criterion& c) {
    const kv::Variant v = d.rows->value(row, c.field, d.cols[size_t(c.field)].dataType);
    if (c.value.isNull()) return c.op == QLatin1String("=") ? v.isNull() : (c.op == QLatin1String("<>") && !v.isNull());
    if (v.isNull()) return false;
    if (c.op == QLatin1String("LIKE")) {
        QString p = c.value.toString();
        p.replace(u'*', u'%');
        return sql::likeMatch(p, v.toString());
    }
    int cmp;
    if (v.isString() || c.value.isString()) {
        cmp = sql::compareText(v.toString(), c.value.toString());
    } else {
        // a number compared with a single-precision field is that field's single
        const bool single = d.cols[size_t(c.field)].dataType == adSingle;
        const double a = v.toDouble(), b = single ? double(float(c.value.toDouble())) : c.value.toDouble();
        cmp = a < b ? -1 : (a > b ? 1 : 0);
    }
    if (c.op == QLatin1String("=")) return cmp == 0;
    if (c.op == QLatin1String("<>")) return cmp != 0;
    if (c.op == QLatin1String("<")) return cmp < 0;
    if (c.op == QLatin1String(">")) return cmp > 0;
    if (c.op == QLatin1String("<=")) return cmp <= 0;
    return cmp >= 0;
}

// The parts of a criterion joined by `word` (AND, OR) outside parentheses,
// quoted text, dates and bracketed field names.
QStringList splitTopLevel(const QString& text, const QString& word) {
    QStringList out;
    int depth = 0, start = 0;
    bool quote = false, date = false, bracket = false;
    const QString pat = u' ' + word + u' ';
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\'' && !date && !bracket) quote = !quote;
        else if (c == u'#' && !quote && !bracket) date = !date;
        else if (c == u'[' && !quote && !date) bracket = true;
        else if (c == u']' && bracket) bracket = false;
        else if (quote || date || bracket) continue;
        else if (c == u'(') ++depth;
        else if (c == u')') --depth;
        else if (depth == 0 && text.mid(i, pat.size()).compare(pat, Qt::CaseInsensitive) == 0) {
            out << text.mid(start, i - start);
            start = i + pat.size();
            i = start - 1;
        }
    }
    out << text.mid(start);
    return out;
}

}  // namespace

void RecordsetData::applyFilterSort() {
    if (!rows) return;
    const int n = rows->rows();
    order.clear();
    std::vector<std::vector<Criterion>> groups;
    if (!filter.trimmed().isEmpty()) {
        for (const QString& orPart : splitTopLevel(filter, QStringLiteral("OR"))) {
            std::vector<Criterion> g;
            for (const QString& andPart : splitTopLevel(orPart, QStringLiteral("AND"))) g.push_back(parseCriterion(*this, andPart));
            groups.push_back(std::move(g));
        }
    }
    // the rows of a bookmark array, the rows the last Delete, Resync,
    // UpdateBatch or CancelBatch dealt with
    std::vector<char> listed;
    if (!filterRows.empty() || filterGroup == adFilterAffectedRecords) {
        listed.assign(size_t(n), 0);
        for (const int r : filterGroup == adFilterAffectedRecords ? affected : filterRows)
            if (r >= 0 && r < n) listed[size_t(r)] = 1;
    }
    constexpr uint32_t pendingBits = adRecNew | adRecModified | adRecDeleted;
    constexpr uint32_t conflictBits = adRecConcurrencyViolation | adRecMultipleChanges | adRecDBDeleted;
    showsDeleted = false;
    for (int r = 0; r < n; ++r) {
        const uint32_t s = size_t(r) < changes->status.size() ? changes->status[size_t(r)] : 0;
        if (s & kRowGone) continue;
        if (!listed.empty() && !listed[size_t(r)]) continue;
        // a deleted row is shown by the filters of rows pending, affected or in conflict only
        const bool deleted = (s & (adRecDeleted | adRecDBDeleted)) != 0;
        bool shown = !deleted;
        if (filterGroup == adFilterPendingRecords) shown = (s & pendingBits) != 0;
        else if (filterGroup == adFilterConflictingRecords) shown = (s & conflictBits) != 0;
        else if (filterGroup == adFilterAffectedRecords) shown = true;  // listed above
        if (!shown) continue;
        bool ok = groups.empty();
        for (const auto& g : groups) {
            bool all = true;
            for (const Criterion& c : g)
                if (!matches(*this, r, c)) {
                    all = false;
                    break;
                }
            if (all) {
                ok = true;
                break;
            }
        }
        if (!ok) continue;
        order.push_back(r);
        if (deleted) showsDeleted = true;
    }
    if (!sort.trimmed().isEmpty()) {
        std::vector<std::pair<int, bool>> keys;
        for (QString part : sort.split(u',')) {
            part = part.trimmed();
            bool desc = false;
            if (part.endsWith(QLatin1String(" DESC"), Qt::CaseInsensitive)) {
                desc = true;
                part.chop(5);
            } else if (part.endsWith(QLatin1String(" ASC"), Qt::CaseInsensitive)) {
                part.chop(4);
            }
            part = part.trimmed();
            if (part.startsWith(u'[') && part.endsWith(u']')) part = part.mid(1, part.size() - 2);
            keys.emplace_back(fieldIndex(kv::Variant(part)), desc);
        }
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            for (auto [f, desc] : keys) {
                const kv::Variant va = rows->value(a, f, cols[size_t(f)].dataType);
                const kv::Variant vb = rows->value(b, f, cols[size_t(f)].dataType);
                int cmp;
                if (va.isNull() || vb.isNull()) cmp = va.isNull() == vb.isNull() ? 0 : (va.isNull() ? -1 : 1);
                else if (va.isString() || vb.isString()) cmp = sql::compareText(va.toString(), vb.toString());
                else cmp = va.toDouble() < vb.toDouble() ? -1 : (va.toDouble() > vb.toDouble() ? 1 : 0);
                if (cmp != 0) return desc ? cmp > 0 : cmp < 0;
            }
            return false;
        });
    }
    pos = 0;
    currentDeleted = false;
}

// ====================================================================== Field

Field::Field(std::shared_ptr<RecordsetData> data, int index)
    : m_data(std::move(data)), m_index(index), m_opening(m_data->opening) {}

const sql::ColumnInfo& Field::column() const {
    if (m_opening != m_data->opening || size_t(m_index) >= m_data->cols.size()) raiseAdo(err::ItemNotFound, kSource);
    return m_data->cols[size_t(m_index)];
}

QString Field::Name() const { return column().name; }
int Field::Type() const { return column().dataType; }
int Field::DefinedSize() const { return column().definedSize; }
int Field::ActualSize() const {
    const kv::Variant v = Value();
    if (v.isNull()) return -1;
    if (v.isString()) return int(v.rawString().size());
    return DefinedSize();
}
int Field::Attributes() const {
    const auto& c = column();
    int a = 0;
    if (c.fixed) a |= adFldFixed;
    if (!c.notNull && !c.primaryKey) a |= adFldIsNullable | adFldMayBeNull;
    if (c.isLong) a |= adFldLong;
    if (c.primaryKey) a |= adFldKeyColumn;
    if (m_data->fabricated || (!c.table.isEmpty() && m_data->lockType != adLockReadOnly)) a |= adFldUpdatable;
    else a |= adFldUnknownUpdatable;
    if (c.autoIncrement) a &= ~adFldUpdatable;
    return a;
}
int Field::Precision() const { return column().precision; }
int Field::NumericScale() const { return column().scale; }
kv::Variant Field::Value() const {
    const RecordsetData& d = *m_data;
    (void)column();
    d.endChunkUnless(m_index);
    if (d.onLiveRow()) return d.liveValue(m_index);  // reading forward: straight from the engine
    if (d.onStoredRow()) return d.storedValue(m_index);
    return d.value(m_index);
}
void Field::setValue(const kv::Variant& value) {
    (void)column();
    m_data->setValue(m_index, value);
}
kv::Variant Field::OriginalValue() const {
    (void)column();
    return m_data->originalValue(m_index);
}
kv::Variant Field::UnderlyingValue() const {
    (void)column();
    return m_data->underlyingValue(m_index);
}

namespace {

// The bytes of binary data: a Byte array as it is, a text as VB copies a
// String into a Byte array (two bytes a character, low byte first).
QByteArray bytesOf(const kv::Variant& v) {
    QByteArray bytes;
    if (v.isNull() || v.isEmpty()) return bytes;
    if (v.isArray()) {
        const auto a = v.arrayData();
        bytes.reserve(a->items.size());
        for (const kv::Variant& b : a->items) bytes.append(char(b.toLong()));
        return bytes;
    }
    const QString text = v.toString();
    bytes.reserve(text.size() * 2);
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

kv::Variant byteArray(QByteArrayView bytes) {
    QVector<kv::Variant> items;
    items.reserve(bytes.size());
    for (const char b : bytes) items.append(kv::Variant(uint8_t(b)));
    return kv::Variant::array(items, 0, kv::vbByte);
}

bool isBinaryType(int dataType) {
    return dataType == adBinary || dataType == adVarBinary || dataType == adLongVarBinary;
}

}  // namespace

void Field::AppendChunk(const kv::Variant& data) {
    const sql::ColumnInfo& c = column();
    RecordsetData& d = *m_data;
    d.requireCurrent();
    RecordsetData::Chunk& chunk = d.chunk;
    const bool goingOn = chunk.field == m_index && chunk.appending && chunk.row == d.rowKey();
    kv::Variant value = data;
    if (goingOn && !data.isNull()) {
        const kv::Variant before = d.value(m_index);
        if (isBinaryType(c.dataType) || before.isArray() || data.isArray())
            value = byteArray(bytesOf(before) + bytesOf(data));
        else if (!before.isNull()) value = kv::Variant(before.toString() + data.toString());
    } else if (goingOn) {
        return;  // Null appends nothing
    }
    d.setValue(m_index, value);
    chunk = RecordsetData::Chunk{m_index, d.rowKey(), 0, true};
}

kv::Variant Field::GetChunk(int length) {
    (void)column();
    RecordsetData& d = *m_data;
    if (length < 0) raiseAdo(err::InvalidArgument, kSource);
    d.requireCurrent();
    const kv::Variant v = d.value(m_index);
    RecordsetData::Chunk& chunk = d.chunk;
    if (chunk.field != m_index || chunk.appending || chunk.row != d.rowKey())
        chunk = RecordsetData::Chunk{m_index, d.rowKey(), 0, false};
    if (v.isNull() || v.isEmpty()) return kv::Variant::null();
    if (v.isArray()) {
        const QByteArray bytes = bytesOf(v);
        if (chunk.at >= bytes.size()) return kv::Variant::null();
        const QByteArray piece = bytes.mid(chunk.at, length);
        chunk.at += piece.size();
        return byteArray(piece);
    }
    const QString text = v.toString();
    if (chunk.at >= text.size()) return kv::Variant::null();
    const QString piece = text.mid(chunk.at, length);
    chunk.at += piece.size();
    return kv::Variant(piece);
}

// ====================================================================== Fields

Fields::Fields(std::shared_ptr<RecordsetData> data) : m_data(std::move(data)) {}

int Fields::Count() const { return int(m_data->cols.size()); }

std::shared_ptr<Field> Fields::at(int index) const {
    auto& slot = m_data->fields.at(size_t(index));
    std::shared_ptr<Field> f = slot.lock();
    if (!f) {
        f = std::make_shared<Field>(m_data, index);
        slot = f;
    }
    return f;
}

std::shared_ptr<Field> Fields::field(const kv::Variant& index) const { return at(m_data->fieldIndex(index)); }

kv::Variant Fields::Item(const kv::Variant& index) const { return kv::Variant(kv::ObjectRef(field(index))); }

int Fields::indexOf(const QString& name) const {
    return m_data->columnByName(name, false);
}

void Fields::Append(const QString& Name, const kv::Variant& Type, const kv::Variant& DefinedSize,
                    const kv::Variant& Attrib, const kv::Variant& FieldValue) {
    Append(Name, int(Type.toLong()), numberOr(DefinedSize, 0), numberOr(Attrib, adFldUnspecified), FieldValue);
}

void Fields::Append(const QString& Name, int Type, int DefinedSize, int Attrib, const kv::Variant& FieldValue) {
    if (m_data->state == adStateOpen && !m_data->fabricated) raiseAdo(err::IllegalOperation, kSource);
    if (m_data->state == adStateOpen) raiseAdo(err::ObjectOpen, kSource);
    if (indexOf(Name) >= 0) raiseAdo(err::ObjectInCollection, kSource);
    sql::ColumnInfo c;
    c.name = Name;
    c.dataType = Type;
    const sql::ColumnType ct = sql::mapDeclaredType(sql::declaredTypeFor(Type, DefinedSize, sql::Dialect::TSql),
                                                    sql::Dialect::TSql);
    c.definedSize = DefinedSize > 0 ? DefinedSize : ct.definedSize;
    c.precision = ct.precision;
    c.scale = ct.scale;
    c.isLong = (Attrib != adFldUnspecified && (Attrib & adFldLong)) || ct.isLong;
    c.fixed = (Attrib != adFldUnspecified && (Attrib & adFldFixed)) || ct.fixed;
    c.notNull = Attrib != adFldUnspecified && !(Attrib & (adFldIsNullable | adFldMayBeNull));
    if (Attrib == adFldUnspecified) c.notNull = false;
    auto cols = m_data->cols;
    cols.push_back(c);
    m_data->setColumns(cols);
    m_data->fabricated = true;
    Q_UNUSED(FieldValue);
}

void Fields::Delete(const kv::Variant& index) {
    if (m_data->state == adStateOpen) raiseAdo(err::ObjectOpen, kSource);
    const int i = m_data->fieldIndex(index);
    auto cols = m_data->cols;
    cols.erase(cols.begin() + i);
    m_data->endFields();
    m_data->setColumns(cols);
}

kv::Variant Fields::NewEnum() const {
    QVector<kv::Variant> items;
    for (int i = 0; i < Count(); ++i) items.append(kv::Variant(kv::ObjectRef(at(i))));
    return kv::Variant::array(items);
}

// ====================================================================== Recordset

Recordset::Recordset(QObject* parent) : QObject(parent), m_data(std::make_shared<RecordsetData>()) {
    m_data->owner = this;
    m_fields = std::make_shared<ADODB::Fields>(m_data);
}

Recordset::~Recordset() {
    // A Field or Fields the host still holds keeps the state, and with it a
    // statement still reading from the engine: "cn.Execute(sql)(0)" reads the
    // row of a recordset nobody else holds. The statement ends with the last
    // of them (the state's own end), so no lock outlives its holders.
    m_data->owner = nullptr;
}

// Moving forward through the engine's rows asks for MoveComplete's
// receivers once per row: keep their number at hand. (A receiver that ends
// may leave the number high; that costs an emit, never a lost signal.)
void Recordset::connectNotify(const QMetaMethod& signal) {
    if (signal == QMetaMethod::fromSignal(&Recordset::MoveComplete))
        m_data->moveListeners = receivers(SIGNAL(MoveComplete(int)));
}

// Qt calls this with its connection lock held, where asking for receivers()
// can deadlock: the count stays as it was (high costs an emit, never a
// lost signal) until the next connect.
void Recordset::disconnectNotify(const QMetaMethod&) {}

void Recordset::setActiveConnection(const kv::Variant& connection) {
    if (connection.isNothing() || connection.isEmpty() || connection.isNull() || connection.isMissing()) {
        setActiveConnection(std::shared_ptr<Connection>());
        return;
    }
    if (connection.isObject()) {
        auto c = std::dynamic_pointer_cast<Connection>(connection.toObject());
        if (!c) adoError(err::InvalidArgument, QStringLiteral("The connection is not an ADODB.Connection."));
        setActiveConnection(c);
        return;
    }
    if (m_data->state == adStateOpen && !m_data->mayReconnect()) raiseAdo(err::ObjectOpen, kSource);
    auto c = std::make_shared<Connection>();
    c->Open(connection.toString());
    setActiveConnection(c);
}

void Recordset::setActiveConnection(std::shared_ptr<Connection> connection) {
    RecordsetData& d = *m_data;
    if (d.state == adStateOpen) {
        if (connection) {
            // a client-side recordset, its rows in memory, is connected
            // again: UpdateBatch sends its pending changes through it
            if (!d.mayReconnect()) raiseAdo(err::ObjectOpen, kSource);
            auto db = connection->databasePtr();
            if (!db) raiseAdo(err::InvalidConnection, kSource);
            d.db = std::move(db);
            d.conn = std::move(connection);
            d.keySchema = -1;  // another file, perhaps
            d.conn->track(m_data);
            return;
        }
        // disconnect: only a recordset that holds its rows can go on alone
        if (d.streaming) d.materialiseLive();
        d.db.reset();
    }
    d.conn = std::move(connection);
}

std::shared_ptr<Connection> Recordset::ActiveConnection() const { return m_data->conn; }
kv::Variant Recordset::activeConnectionVariant() const {
    return m_data->conn ? kv::Variant(kv::ObjectRef(m_data->conn)) : kv::Variant(kv::ObjectRef());
}
QString Recordset::Source() const { return m_data->source; }
void Recordset::setSource(const QString& source) {
    if (m_data->state == adStateOpen) raiseAdo(err::ObjectOpen, kSource);
    m_data->source = source;
}
int Recordset::CursorType() const { return m_data->cursorType; }
void Recordset::setCursorType(int type) {
    if (m_data->state == adStateOpen) raiseAdo(err::ObjectOpen, kSource);
    m_data->cursorType = type;
}
int Recordset::LockType() const { return m_data->lockType; }
void Recordset::setLockType(int type) {
    if (m_data->state == adStateOpen) raiseAdo(err::ObjectOpen, kSource);
    m_data->lockType = type;
}
int Recordset::CursorLocation() const { return m_data->location; }
void Recordset::setCursorLocation(int location) {
    if (m_data->state == adStateOpen) raiseAdo(err::ObjectOpen, kSource);
    m_data->location = location;
}
int Recordset::State() const { return m_data->state; }
bool Recordset::isEOF() const {
    if (m_data->state != adStateOpen) closedError();
    return m_data->isEOF();
}
bool Recordset::isBOF() const {
    if (m_data->state != adStateOpen) closedError();
    return m_data->isBOF();
}
int Recordset::RecordCount() const {
    if (m_data->state != adStateOpen) closedError();
    if (m_data->streaming) return -1;
    return int(m_data->order.size());
}
int Recordset::AbsolutePosition() const {
    if (m_data->state != adStateOpen) closedError();
    if (m_data->streaming) return m_data->liveRow ? m_data->streamPos + 1 : adPosEOF;
    if (m_data->order.empty()) return adPosUnknown;
    if (m_data->pos < 0) return adPosBOF;
    if (m_data->pos >= int(m_data->order.size())) return adPosEOF;
    return m_data->pos + 1;
}
void Recordset::setAbsolutePosition(int position) {
    m_data->requireOpen("");
    if (m_data->streaming || position < 1 || position > int(m_data->order.size()))
        raiseAdo(err::InvalidArgument, kSource);
    if (m_data->editMode != adEditNone) Update();
    emit WillMove(adRsnMove);
    m_data->pos = position - 1;
    m_data->currentDeleted = false;
    m_data->emitMove(adRsnMove);
}
kv::Variant Recordset::Bookmark() const {
    m_data->requireCurrent();
    if (m_data->streaming) adoError(err::FeatureNotAvailable, QStringLiteral("The recordset does not support bookmarks."));
    return kv::Variant(double(m_data->currentRow() + 1));
}
void Recordset::setBookmark(const kv::Variant& bookmark) {
    m_data->requireOpen("");
    if (m_data->streaming) adoError(err::FeatureNotAvailable, QStringLiteral("The recordset does not support bookmarks."));
    const int row = int(bookmark.toDouble()) - 1;
    auto it = std::find(m_data->order.begin(), m_data->order.end(), row);
    if (it == m_data->order.end()) raiseAdo(err::InvalidArgument, kSource);
    if (m_data->editMode != adEditNone) Update();
    emit WillMove(adRsnMove);
    m_data->pos = int(it - m_data->order.begin());
    m_data->currentDeleted = false;
    m_data->emitMove(adRsnMove);
}
int Recordset::EditMode() const { return m_data->editMode; }
int Recordset::MaxRecords() const { return m_data->maxRecords; }
void Recordset::setMaxRecords(int n) { m_data->maxRecords = n; }
int Recordset::Status() const {
    const int row = m_data->currentRow();
    if (row < 0 || size_t(row) >= m_data->changes->status.size()) return adRecOK;
    const uint32_t s = m_data->changes->status[size_t(row)];
    if (s & RecordsetData::kRowGone) return adRecDeleted;
    return s == 0 ? adRecUnmodified : int(s);
}
kv::Variant Recordset::Filter() const {
    const RecordsetData& d = *m_data;
    if (!d.filterRows.empty()) return d.filterValue;
    if (!d.filter.isEmpty()) return kv::Variant(d.filter);
    return kv::Variant(int32_t(d.filterGroup));
}
void Recordset::setFilter(const kv::Variant& filter) {
    RecordsetData& d = *m_data;
    d.requireOpen("");
    if (d.streaming) d.materialiseLive();
    QString criteria;
    int group = adFilterNone;
    std::vector<int> listed;
    if (filter.isArray()) {
        // bookmarks of this recordset's rows
        for (const kv::Variant& b : filter.arrayData()->items) {
            const double mark = b.isNumeric() ? b.toDouble() : 0;
            const int row = int(mark) - 1;
            if (mark != std::floor(mark) || row < 0 || row >= d.rows->rows()) raiseAdo(err::InvalidArgument, kSource);
            listed.push_back(row);
        }
        if (listed.empty()) raiseAdo(err::InvalidArgument, kSource);
    } else if (filter.isString()) {
        criteria = filter.rawString().trimmed().isEmpty() ? QString() : filter.rawString();
    } else if (!filter.isNull() && !filter.isEmpty()) {
        group = filter.toLong();
        if (group != adFilterNone && group != adFilterPendingRecords && group != adFilterAffectedRecords &&
            group != adFilterFetchedRecords && group != adFilterConflictingRecords)
            raiseAdo(err::InvalidArgument, kSource);
    }
    // a criterion that does not parse leaves the filter as it was
    const QString oldCriteria = std::exchange(d.filter, criteria);
    const int oldGroup = std::exchange(d.filterGroup, group);
    std::vector<int> oldRows = std::exchange(d.filterRows, std::move(listed));
    const kv::Variant oldValue = std::exchange(d.filterValue, d.filterRows.empty() ? kv::Variant() : filter);
    try {
        d.applyFilterSort();
    } catch (...) {
        d.filter = oldCriteria;
        d.filterGroup = oldGroup;
        d.filterRows = std::move(oldRows);
        d.filterValue = oldValue;
        kv::resumeNext([&] { d.applyFilterSort(); }, kv::OnError::LeaveErr);
        throw;
    }
    emit RecordsetChangeComplete(adRsnRequery);
    d.emitMove(adRsnMove);
}
QString Recordset::Sort() const { return m_data->sort; }
void Recordset::setSort(const QString& sort) {
    m_data->requireOpen("");
    if (m_data->streaming) m_data->materialiseLive();
    m_data->sort = sort;
    m_data->applyFilterSort();
    emit RecordsetChangeComplete(adRsnRequery);
    m_data->emitMove(adRsnMove);
}
std::shared_ptr<ADODB::Fields> Recordset::Fields() const { return m_fields; }
kv::Variant Recordset::fieldsVariant() const { return kv::Variant(kv::ObjectRef(m_fields)); }

std::shared_ptr<ADOX::Properties> Recordset::Properties() const {
    if (!m_properties) {
        m_properties = std::make_shared<ADOX::Properties>();
        std::weak_ptr<RecordsetData> data = m_data;
        m_properties->add(std::make_shared<ADOX::Property>(
            QStringLiteral("Update Criteria"), kv::Variant(int32_t(m_data->updateCriteria)),
            [data](const kv::Variant& value) {
                const int criteria = value.isNumeric() ? int(value.toLong()) : -1;
                if (criteria < adCriteriaKey || criteria > adCriteriaTimeStamp) raiseAdo(err::InvalidArgument, kSource);
                if (auto d = data.lock()) d->updateCriteria = criteria;
            }));
    }
    return m_properties;
}
kv::Variant Recordset::propertiesVariant() const { return kv::Variant(kv::ObjectRef(Properties())); }

void Recordset::Open(const kv::Variant& Source, const kv::Variant& ActiveConnection, const kv::Variant& cursorType,
                     const kv::Variant& lockType, const kv::Variant& options) {
    const int CursorType = numberOr(cursorType, adOpenUnspecified), LockType = numberOr(lockType, adLockUnspecified);
    int Options = numberOr(options, adCmdUnspecified);
    RecordsetData& d = *m_data;
    if (d.state == adStateOpen) raiseAdo(err::ObjectOpen, kSource);
    if (CursorType != adOpenUnspecified) d.cursorType = CursorType;
    if (LockType != adLockUnspecified) d.lockType = LockType;
    if (!ActiveConnection.isMissing()) setActiveConnection(ActiveConnection);
    // a Command as the source
    if (Source.isObject()) {
        auto cmd = std::dynamic_pointer_cast<Command>(Source.toObject());
        if (!cmd) adoError(err::InvalidArgument, QStringLiteral("The source is not a Command object."));
        d.command = cmd;
        d.conn = cmd->ActiveConnection();
        d.source = cmd->CommandText();
        if (Options == adCmdUnspecified) Options = cmd->CommandType();
    } else if (!Source.isMissing() && !Source.isEmpty() && !Source.isNull()) {
        d.source = Source.toString();
        d.command.reset();
    }
    d.options = Options;
    if ((Source.isMissing() || Source.isEmpty()) && d.source.isEmpty()) {
        // a fabricated recordset
        if (d.cols.empty()) raiseAdo(err::IllegalOperation, kSource);
        d.fabricated = true;
        d.rows = std::make_shared<sql::RowBuffer>();
        d.rows->columns = int(d.cols.size());
        d.order.clear();
        d.changes = std::make_shared<RecordsetData::Changes>();
        d.pos = 0;
        d.streaming = false;
        d.state = adStateOpen;
        d.location = adUseClient;
        if (d.lockType == adLockReadOnly) d.lockType = adLockBatchOptimistic;
        emit RecordsetChangeComplete(adRsnRequery);
        return;
    }
    if (!d.conn) raiseAdo(err::InvalidConnection, kSource);
    d.conn->clearErrors();
    if (d.fabricated) d.endFields();  // the appended columns give way to the source's
    d.fabricated = false;
    d.params.clear();
    if (d.command) {
        for (const auto& p : d.command->Parameters()->items())
            d.params.push_back(sql::ParamValue{p->Name(), p->Value(), p->Direction(), p->Type()});
    }
    const bool materialise = !(d.cursorType == adOpenForwardOnly && d.lockType == adLockReadOnly &&
                               d.location != adUseClient && d.conn->CursorLocation() != adUseClient);
    if (d.location == adUseClient || d.conn->CursorLocation() == adUseClient) {
        d.location = adUseClient;
        if (d.cursorType != adOpenStatic) d.cursorType = adOpenStatic;
    }
    engineCall(d.conn.get(), [&] {
        d.db = d.conn->databasePtr();
        if (!d.db) raiseAdo(err::InvalidConnection, kSource);
        int type = Options == adCmdUnspecified ? adCmdUnknown : (Options & 0x30f);
        if (type == 0) type = adCmdUnknown;
        sql::ExecResult r = d.db->execute(d.source, type, d.params, true);
        if (d.command) {
            // output parameters
            auto& items = d.command->Parameters()->items();
            for (size_t i = 0; i < items.size() && i < d.params.size(); ++i)
                if (items[i]->Direction() != adParamInput) items[i]->setValue(d.params[i].value);
        }
        if (!r.live && !r.hasColumns) {
            d.state = adStateClosed;
            return 0;
        }
        d.openResult(std::move(r), materialise);
        return 0;
    });
    emit RecordsetChangeComplete(adRsnRequery);
    d.emitMove(adRsnMoveFirst);
}

void Recordset::Open(const QString& source, std::shared_ptr<Connection> connection, int cursorType, int lockType,
                     int options) {
    if (connection) setActiveConnection(connection);
    Open(kv::Variant(source), kv::Variant::missing(), cursorType, lockType, options);
}

void Recordset::Close() {
    if (m_data->state != adStateOpen) closedError();
    if (m_data->editMode != adEditNone) CancelUpdate();
    emit RecordsetChangeComplete(adRsnClose);
    m_data->close();
}

void Recordset::MoveFirst() {
    RecordsetData& d = *m_data;
    d.requireOpen("");
    if (d.editMode != adEditNone) Update();
    emit WillMove(adRsnMoveFirst);
    if (d.streaming) {
        if (d.streamPos > 0 || (!d.live && !d.held)) Requery();
        return;
    }
    d.pos = 0;
    d.currentDeleted = false;
    d.emitMove(adRsnMoveFirst);
}

void Recordset::MoveNext() {
    RecordsetData& d = *m_data;
    d.requireOpen("");
    if (d.editMode != adEditNone) Update();
    if (d.streaming) {
        if (!d.liveRow) noCurrent();
        const int limit = d.maxRecords;
        bool row;
        int failed = 0;
        if (d.held && d.heldAt + 1 < d.heldRow->rows()) {
            ++d.heldAt;  // the next row read ahead
            row = true;
        } else if (d.held) {
            // past the rows read ahead: on to the statement's row, if there was one
            d.held = false;
            d.heldRow.reset();
            d.heldAt = 0;
            row = d.liveAhead;
            if (!row) failed = std::exchange(d.aheadError, 0);
        } else {
            sql::StepFailure failure;
            row = sql::stepKeepingFailure(*d.db, d.live.get(), failure);
            failed = failure.code;
            if (failed) d.aheadMessage = failure.message;
        }
        ++d.streamPos;
        if (row && !(limit > 0 && d.streamPos >= limit)) {
            d.liveRow = true;
        } else {
            d.liveRow = false;
            d.live.release();
            if (failed)
                engineCall(d.conn.get(),
                           [&]() -> int { d.db->raiseSqliteMessage(failed, std::exchange(d.aheadMessage, {})); });
            emit EndOfRecordset();
        }
        d.emitMove(adRsnMoveNext);
        return;
    }
    if (d.currentDeleted) {
        d.currentDeleted = false;  // the row after the deleted one is current already
    } else {
        if (d.pos >= int(d.order.size())) noCurrent();
        ++d.pos;
    }
    if (d.pos >= int(d.order.size())) emit EndOfRecordset();
    d.emitMove(adRsnMoveNext);
}

void Recordset::MovePrevious() {
    RecordsetData& d = *m_data;
    d.requireOpen("");
    if (d.streaming)
        adoError(err::FeatureNotAvailable, QStringLiteral("Rowset does not support fetching backward."));
    if (d.editMode != adEditNone) Update();
    if (d.pos < 0) noCurrent();
    d.currentDeleted = false;
    --d.pos;
    if (d.pos >= int(d.order.size())) d.pos = int(d.order.size()) - 1;
    d.emitMove(adRsnMovePrevious);
}

void Recordset::MoveLast() {
    RecordsetData& d = *m_data;
    d.requireOpen("");
    if (d.streaming)
        adoError(err::FeatureNotAvailable, QStringLiteral("Rowset does not support fetching backward."));
    if (d.editMode != adEditNone) Update();
    d.pos = int(d.order.size()) - 1;
    if (d.order.empty()) d.pos = 0;
    d.currentDeleted = false;
    d.emitMove(adRsnMoveLast);
}

void Recordset::Move(int NumRecords, const kv::Variant& Start) {
    RecordsetData& d = *m_data;
    d.requireOpen("");
    if (d.streaming) {
        if (NumRecords < 0) adoError(err::FeatureNotAvailable, QStringLiteral("Rowset does not support fetching backward."));
        for (int i = 0; i < NumRecords && d.liveRow; ++i) MoveNext();
        return;
    }
    if (d.editMode != adEditNone) Update();
    int base = d.pos;
    if (!Start.isMissing()) {
        const int s = Start.toLong();
        if (s == adBookmarkFirst) base = 0;
        else if (s == adBookmarkLast) base = int(d.order.size()) - 1;
    }
    int target = base + NumRecords;
    if (target < 0) target = -1;
    if (target > int(d.order.size())) target = int(d.order.size());
    d.pos = target;
    d.currentDeleted = false;
    d.emitMove(adRsnMove);
}

void Recordset::Find(const QString& Criteria, const kv::Variant& SkipRecords, const kv::Variant& SearchDirection,
                     const kv::Variant& Start) {
    Find(Criteria, numberOr(SkipRecords, 0), numberOr(SearchDirection, adSearchForward), Start);
}

void Recordset::Find(const QString& Criteria, int SkipRecords, int SearchDirection, const kv::Variant& Start) {
    RecordsetData& d = *m_data;
    d.requireOpen("");
    if (d.streaming) d.materialiseLive();
    if (d.editMode != adEditNone) Update();
    if (splitTopLevel(Criteria, QStringLiteral("AND")).size() > 1 ||
        splitTopLevel(Criteria, QStringLiteral("OR")).size() > 1)
        adoError(err::InvalidArgument, QStringLiteral("Find takes one criterion (Field operator value)."));
    const Criterion c = parseCriterion(d, Criteria);
    int i = d.pos;
    if (!Start.isMissing() && !Start.isEmpty()) {
        const double s = Start.toDouble();
        if (s == double(adBookmarkFirst) && Start.varType() != kv::vbDouble) i = 0;
        else if (s == double(adBookmarkLast) && Start.varType() != kv::vbDouble) i = int(d.order.size()) - 1;
        else {
            auto it = std::find(d.order.begin(), d.order.end(), int(s) - 1);
            i = it == d.order.end() ? 0 : int(it - d.order.begin());
        }
    }
    const int step = SearchDirection == adSearchBackward ? -1 : 1;
    i += SkipRecords * step;
    if (i < 0 && step > 0) i = 0;
    for (; i >= 0 && i < int(d.order.size()); i += step) {
        if (matches(d, d.order[size_t(i)], c)) {
            d.pos = i;
            d.currentDeleted = false;
            d.emitMove(adRsnMove);
            return;
        }
    }
    d.pos = step > 0 ? int(d.order.size()) : -1;
    d.currentDeleted = false;
    d.emitMove(adRsnMove);
}

void Recordset::AddNew(const kv::Variant& FieldList, const kv::Variant& Values) {
    RecordsetData& d = *m_data;
    d.requireOpen("");
    if (!d.updatable()) notUpdatable();
    if (d.streaming) d.materialiseLive();
    if (d.editMode != adEditNone) Update();
    emit WillChangeRecord(adRsnAddNew, 1);
    d.editRow = d.rows->appendEmptyRow();
    d.changes->status.push_back(adRecNew);
    d.editMode = adEditAdd;
    std::fill(d.dirty.begin(), d.dirty.end(), 0);
    d.order.push_back(d.editRow);
    d.pos = int(d.order.size()) - 1;
    d.currentDeleted = false;
    if (!FieldList.isMissing()) {
        if (FieldList.isArray()) {
            auto names = FieldList.arrayData();
            auto vals = Values.arrayData();
            if (!vals || vals->items.size() != names->items.size()) raiseAdo(err::InvalidArgument, kSource);
            for (int k = 0; k < names->items.size(); ++k)
                d.setValue(d.fieldIndex(names->items[k]), vals->items[k]);
        } else {
            d.setValue(d.fieldIndex(FieldList), Values);
        }
        Update();
    }
}

void Recordset::Update(const kv::Variant& FieldsArg, const kv::Variant& Values) {
    RecordsetData& d = *m_data;
    d.requireOpen("");
    if (!FieldsArg.isMissing()) {
        if (d.editMode == adEditNone) {
            d.requireCurrent();
            if (!d.updatable()) notUpdatable();
        }
        if (FieldsArg.isArray()) {
            auto names = FieldsArg.arrayData();
            auto vals = Values.arrayData();
            for (int k = 0; k < names->items.size(); ++k) d.setValue(d.fieldIndex(names->items[k]), vals->items.value(k));
        } else {
            d.setValue(d.fieldIndex(FieldsArg), Values);
        }
    }
    if (d.editMode == adEditNone) return;
    const int row = d.editRow;
    const bool adding = d.editMode == adEditAdd;
    const bool batch = d.lockType == adLockBatchOptimistic || !d.conn || d.fabricated;
    if (!adding) emit WillChangeRecord(adRsnUpdate, 1);
    // keep the values read, then write the edit into the row
    if (!adding) d.keepOriginals(row);
    for (size_t c = 0; c < d.cols.size(); ++c)
        if (d.dirty[c]) d.rows->set(row, int(c), d.edit[c]);
    if (!batch) {
        try {
            d.writeRow(row, adding ? 1 : 2);
        } catch (...) {
            // undo the row; the edit stays pending (the values as stored in
            // the file stay kept for the next attempt)
            if (!adding) {
                const std::vector<kv::Variant>& before = d.changes->originals[row];
                for (size_t c = 0; c < d.cols.size(); ++c) d.rows->set(row, int(c), before[c]);
            }
            d.changes->originals.erase(row);
            throw;
        }
        d.changes->originals.erase(row);
        d.changes->storedOriginals.erase(row);
        d.changes->underlying.erase(row);
        d.changes->status[size_t(row)] = 0;
    } else {
        if (!adding && d.changes->status[size_t(row)] == 0) d.changes->status[size_t(row)] = adRecModified;
    }
    d.editMode = adEditNone;
    d.editRow = -1;
    d.chunk.field = -1;
    std::fill(d.dirty.begin(), d.dirty.end(), 0);
    d.emitRecord(adding ? adRsnAddNew : adRsnUpdate, 1);
}

void Recordset::UpdateBatch(int AffectRecords) {
    RecordsetData& d = *m_data;
    d.requireOpen("");
    if (d.editMode != adEditNone) Update();
    if (!d.conn || d.fabricated) return;  // nothing to send to
    // the rows to send, in the order they were read or added
    std::vector<int> sending;
    const int currentRow = d.currentDeleted ? -1 : d.currentRow();
    constexpr uint32_t pendingBits = adRecNew | adRecModified | adRecDeleted;
    for (size_t r = 0; r < d.changes->status.size(); ++r) {
        const uint32_t s = d.changes->status[r];
        if (!(s & pendingBits) || (s & RecordsetData::kRowGone)) continue;
        if (AffectRecords == adAffectCurrent && int(r) != currentRow) continue;
        if (AffectRecords == adAffectGroup && !(s & adRecDeleted) &&
            std::find(d.order.begin(), d.order.end(), int(r)) == d.order.end())
            continue;
        sending.push_back(int(r));
    }
    d.affected = sending;
    if (sending.empty()) return;
    // A row that cannot be located (or that matches more than one) keeps its
    // change pending, is marked in its Status and the batch goes on; the
    // error is raised once the other rows are written. A failure of the
    // engine sends nothing of the batch.
    std::vector<int> written, inserted;
    std::optional<kv::ComError> conflict;
    d.conn->BeginTrans();
    try {
        for (const int r : sending) {
            uint32_t& s = d.changes->status[size_t(r)];
            s &= ~uint32_t(adRecConcurrencyViolation | adRecMultipleChanges);
            const int mode = (s & adRecDeleted) ? 4 : (s & adRecNew) ? 1 : 2;
            try {
                d.writeRow(r, mode);
            } catch (const kv::ComError& e) {
                if (!d.writeConflict) throw;
                s |= d.writeConflict;
                if (!conflict) conflict = e;
                continue;
            }
            written.push_back(r);
            if (mode == 1) inserted.push_back(r);
        }
        d.conn->CommitTrans();
    } catch (...) {
        kv::resumeNext([&] { d.conn->RollbackTrans(); }, kv::OnError::LeaveErr);
        for (const int r : inserted) d.changes->rowIds.erase(r);  // the inserts are undone
        throw;
    }
    for (const int r : written) {
        uint32_t& s = d.changes->status[size_t(r)];
        s = (s & adRecDeleted) ? RecordsetData::kRowGone : 0;
        d.changes->originals.erase(r);
        d.changes->storedOriginals.erase(r);
        d.changes->underlying.erase(r);
    }
    if (conflict) throw *conflict;
}

void Recordset::CancelUpdate() {
    RecordsetData& d = *m_data;
    d.requireOpen("");
    if (d.editMode == adEditAdd) {
        // the new row was never one of the recordset's
        d.order.erase(std::remove(d.order.begin(), d.order.end(), d.editRow), d.order.end());
        d.changes->status[size_t(d.editRow)] = RecordsetData::kRowGone;
        d.pos = int(d.order.size()) - 1;
        d.editMode = adEditNone;
        d.emitRecord(adRsnUndoAddNew, 1);
    } else if (d.editMode == adEditInProgress) {
        d.editMode = adEditNone;
        d.emitRecord(adRsnUndoUpdate, 1);
    }
    d.editRow = -1;
    d.chunk.field = -1;
    std::fill(d.dirty.begin(), d.dirty.end(), 0);
}

void Recordset::CancelBatch(int) {
    RecordsetData& d = *m_data;
    d.requireOpen("");
    CancelUpdate();
    for (auto& [row, vals] : d.changes->originals)
        for (size_t c = 0; c < vals.size(); ++c) d.rows->set(row, int(c), vals[c]);
    d.changes->originals.clear();
    d.changes->storedOriginals.clear();
    d.changes->underlying.clear();
    d.affected.clear();
    for (size_t r = 0; r < d.changes->status.size(); ++r) {
        uint32_t& s = d.changes->status[r];
        if (s & (adRecNew | adRecModified | adRecDeleted)) d.affected.push_back(int(r));
        if (s & (adRecNew | RecordsetData::kRowGone)) s = RecordsetData::kRowGone;
        else s = 0;
    }
    d.applyFilterSort();
    emit RecordsetChangeComplete(adRsnUndoUpdate);
}

void Recordset::Delete(int AffectRecords) {
    RecordsetData& d = *m_data;
    d.requireOpen("");
    if (AffectRecords != adAffectCurrent)
        adoError(err::FeatureNotAvailable, QStringLiteral("Only the current record can be deleted."));
    if (!d.updatable()) notUpdatable();
    if (d.editMode == adEditAdd) {
        CancelUpdate();
        return;
    }
    if (d.editMode == adEditInProgress) CancelUpdate();
    d.requireCurrent();
    if (d.streaming) notUpdatable();
    const int row = d.currentRow();
    d.requireNotDeleted(row);
    emit WillChangeRecord(adRsnDelete, 1);
    const bool batch = d.lockType == adLockBatchOptimistic || !d.conn || d.fabricated;
    uint32_t& s = d.changes->status[size_t(row)];
    if (!batch) {
        d.writeRow(row, 4);
        s = RecordsetData::kRowGone;
    } else if (s & adRecNew) {
        // added and deleted inside the batch: nothing to send
        s = RecordsetData::kRowGone;
    } else {
        s |= adRecDeleted;
    }
    if (s == RecordsetData::kRowGone) {
        d.changes->originals.erase(row);
        d.changes->storedOriginals.erase(row);
        d.changes->underlying.erase(row);
    }
    d.affected.assign(1, row);
    d.order.erase(d.order.begin() + d.pos);
    d.currentDeleted = true;
    d.emitRecord(adRsnDelete, 1);
}

void Recordset::Requery(int) {
    RecordsetData& d = *m_data;
    d.requireOpen("");
    if (d.fabricated || !d.conn) raiseAdo(err::IllegalOperation, kSource);
    const int cursorType = d.cursorType, lockType = d.lockType, options = d.options;
    auto conn = d.conn;
    auto cmd = d.command;
    const QString source = d.source;
    const QString filter = d.filter, sort = d.sort;
    const int filterGroup = d.filterGroup;
    d.reset();
    d.filter = filter;
    d.filterGroup = filterGroup;
    d.filterRows.clear();  // bookmarks do not outlive the rows they marked
    d.filterValue = kv::Variant();
    d.sort = sort;
    if (cmd) Open(kv::Variant(kv::ObjectRef(cmd)), kv::Variant::missing(), cursorType, lockType, options);
    else Open(kv::Variant(source), kv::Variant(kv::ObjectRef(conn)), cursorType, lockType, options);
    emit RecordsetChangeComplete(adRsnRequery);
}

void Recordset::Resync(const kv::Variant& AffectRecords, const kv::Variant& ResyncValues) {
    RecordsetData& d = *m_data;
    d.requireOpen("");
    const int affect = numberOr(AffectRecords, adAffectAll);
    const int values = numberOr(ResyncValues, adResyncAllValues);
    if (affect < adAffectCurrent || affect > adAffectAllChapters ||
        (values != adResyncAllValues && values != adResyncUnderlyingValues))
        raiseAdo(err::InvalidArgument, kSource);
    if (d.fabricated || !d.conn) raiseAdo(err::IllegalOperation, kSource);
    // read forward only, or client-side and read-only: nothing to read again by
    if (d.streaming || (d.location == adUseClient && d.lockType == adLockReadOnly))
        adoError(err::FeatureNotAvailable,
                 QStringLiteral("Current Recordset does not support refreshing. This may be "
                                "a limitation of the provider, or of the selected locktype."));
    const bool takeValues = values == adResyncAllValues;
    if (takeValues && d.editMode != adEditNone) CancelUpdate();  // all values: pending changes are cancelled
    std::vector<int> rows;
    if (affect == adAffectCurrent) {
        d.requireCurrent();
        if (d.editMode != adEditAdd) rows.push_back(d.currentRow());
    } else if (affect == adAffectGroup) {
        rows = d.order;  // the rows the filter shows
    } else {
        for (int r = 0; r < d.rows->rows(); ++r) rows.push_back(r);  // also those a filter hides
    }
    // rows not in the database: added and not yet sent, or no longer the recordset's
    std::erase_if(rows, [&](int r) {
        const uint32_t s = size_t(r) < d.changes->status.size() ? d.changes->status[size_t(r)] : 0;
        return (s & (adRecNew | RecordsetData::kRowGone)) || r == (d.editMode == adEditAdd ? d.editRow : -1);
    });
    try {
        d.resyncRows(rows, takeValues);
    } catch (...) {
        emit RecordsetChangeComplete(adRsnResynch);
        throw;
    }
    emit RecordsetChangeComplete(adRsnResynch);
}

namespace {

const QString kRowDeletedMeanwhile =
    QStringLiteral("Key value for this row was changed or deleted at the data store. The local row is now deleted.");
const QString kNoKeyToRefresh = QStringLiteral("Insufficient key column information for updating or refreshing.");

}  // namespace

void RecordsetData::resyncRows(const std::vector<int>& list, bool takeValues) {
    affected = list;
    if (list.empty()) return;
    sql::Database& d = conn->database();
    const QString table = baseTable();
    bool haveKey = false;
    for (const auto& c : cols)
        if (c.primaryKey && !c.table.isEmpty()) haveKey = true;
    // Found per row: 0 no row, 1 one, 2 more than one; its values as the
    // database holds them (`stored`) and as the field reads them (`typed`).
    std::vector<int> found(list.size(), 0);
    std::vector<std::vector<kv::Variant>> stored(list.size()), typed(list.size());
    const bool byIdentity = !table.isEmpty() && std::all_of(list.begin(), list.end(),
                                                            [&](int r) { return haveKey || changes->rowIds.count(r); });
    engineCall(conn.get(), [&] {
        if (byIdentity) {
            // each row by its key (as stored) or by the row id this recordset inserted it with
            QStringList names;
            for (const auto& c : cols) names << (c.table.isEmpty() ? QStringLiteral("NULL") : sql::quoteName(c.origin));
            const QString select = QStringLiteral("SELECT %1 FROM %2 WHERE ").arg(names.join(u','), baseTableName());
            for (size_t i = 0; i < list.size(); ++i) {
                const int row = list[i];
                QString where;
                std::vector<sql::ParamValue> params;
                const auto id = changes->rowIds.find(row);
                if (id != changes->rowIds.end()) {
                    where = QStringLiteral("rowid = ?");
                    params.push_back(sql::ParamValue{QString(), kv::Variant(double(id->second)), 1, 0});
                } else {
                    const std::vector<kv::Variant> key = storedValues(row);
                    for (size_t c = 0; c < cols.size(); ++c) {
                        if (!cols[c].primaryKey || cols[c].table.isEmpty()) continue;
                        if (!where.isEmpty()) where += QStringLiteral(" AND ");
                        if (key[c].isNull()) {
                            where += sql::quoteName(cols[c].origin) + QStringLiteral(" IS NULL");
                            continue;
                        }
                        where += sql::quoteName(cols[c].origin) +
                                 (key[c].isString() ? QStringLiteral(" = ? COLLATE BINARY") : QStringLiteral(" = ?"));
                        params.push_back(sql::ParamValue{QString(), key[c], 1, 0});
                    }
                }
                sql::StmtRef st = d.prepare(select + where + QStringLiteral(" LIMIT 2"), false, true);
                d.bind(*st.stmt(), params);
                while (sql::nextRow(d, st.get())) {
                    if (++found[i] > 1) break;
                    for (size_t c = 0; c < cols.size(); ++c) {
                        stored[i].push_back(sql::columnValue(st.get(), int(c), adVariant));
                        typed[i].push_back(sql::columnValue(st.get(), int(c), cols[c].dataType));
                    }
                }
            }
            return 0;
        }
        // Without a key: the query run again, its rows taken by their
        // position, where the recordset still holds exactly the rows it read
        // and nothing of them changed.
        const bool asRead =
            !changes->written && changes->rowIds.empty() &&
            std::all_of(changes->status.begin(), changes->status.end(), [](uint32_t s) { return s == 0; });
        std::vector<sql::ParamValue> again = params;
        int type = options == adCmdUnspecified ? adCmdUnknown : (options & 0x30f);
        if (type == 0) type = adCmdUnknown;
        sql::ExecResult r;
        if (asRead) r = d.execute(source, type, again, true);
        std::shared_ptr<sql::RowBuffer> now = r.rows;
        if (r.live) {
            now = std::make_shared<sql::RowBuffer>();
            now->columns = int(r.columns.size());
            if (r.liveHasRow) sql::readRows(d, *now, r.live.get());
            r.live.release();
        }
        if (!asRead || !now || now->columns != int(cols.size()) || now->rows() != rows->rows())
            d.raise(err::E_FAIL, kNoKeyToRefresh, 0, QStringLiteral("HY000"));
        for (size_t i = 0; i < list.size(); ++i) {
            found[i] = 1;
            for (size_t c = 0; c < cols.size(); ++c) {
                stored[i].push_back(now->value(list[i], int(c), adVariant));
                typed[i].push_back(now->value(list[i], int(c), cols[c].dataType));
            }
        }
        return 0;
    });
    constexpr uint32_t conflictBits = adRecConcurrencyViolation | adRecMultipleChanges | adRecDBDeleted;
    bool deletedMeanwhile = false, ambiguous = false;
    std::vector<char> gone(size_t(rows->rows()), 0);
    for (size_t i = 0; i < list.size(); ++i) {
        const int row = list[i];
        uint32_t& s = changes->status[size_t(row)];
        if (found[i] == 0) {
            // the local row is deleted: it leaves the view, its pending change with it where values are taken
            deletedMeanwhile = true;
            if (takeValues) {
                s = 0;
                changes->originals.erase(row);
                changes->storedOriginals.erase(row);
                changes->underlying.erase(row);
            }
            s |= adRecDBDeleted;
            gone[size_t(row)] = 1;
            continue;
        }
        if (found[i] > 1) {
            ambiguous = true;
            s |= adRecMultipleChanges;
            continue;
        }
        s &= ~conflictBits;
        if (takeValues && !(s & adRecDeleted)) {
            // the values the database holds, the row's pending change cancelled
            for (size_t c = 0; c < cols.size(); ++c)
                if (!cols[c].table.isEmpty()) rows->set(row, int(c), typed[i][c]);
            s &= ~uint32_t(adRecModified);
            changes->originals.erase(row);
            changes->underlying.erase(row);
            changes->storedOriginals[row] = std::move(stored[i]);
        } else {
            // only the underlying values: the next write compares with them
            changes->underlying[row] = std::move(typed[i]);
            changes->storedOriginals[row] = std::move(stored[i]);
        }
    }
    // Rows deleted meanwhile leave the view (unless it shows such rows); the
    // current record stays where it was.
    const bool showsConflicts = filterGroup == adFilterPendingRecords || filterGroup == adFilterAffectedRecords ||
                                filterGroup == adFilterConflictingRecords;
    if (deletedMeanwhile && !showsConflicts) {
        const bool onRow = pos >= 0 && pos < int(order.size()) && !currentDeleted;
        const int current = onRow ? order[size_t(pos)] : -1;
        int kept = 0, newPos = -1;
        for (size_t k = 0; k < order.size(); ++k) {
            if (int(k) == pos && onRow) newPos = kept;
            if (!gone[size_t(order[k])]) order[size_t(kept++)] = order[k];
        }
        order.resize(size_t(kept));
        if (onRow) {
            pos = newPos;
            currentDeleted = gone[size_t(current)] != 0;
        } else if (pos > kept) {
            pos = kept;
        }
    } else if (deletedMeanwhile) {
        showsDeleted = true;
    }
    if (deletedMeanwhile || ambiguous)
        engineCall(conn.get(), [&]() -> int {
            if (deletedMeanwhile) d.raise(err::RowChanged, kRowDeletedMeanwhile, 0, QStringLiteral("HY000"));
            d.raise(err::E_FAIL, kNoKeyToRefresh, 0, QStringLiteral("HY000"));
        });
}

bool Recordset::Supports(int CursorOptions) const {
    enum : int { adHoldRecords = 0x100, adMovePrevious = 0x200, adAddNew = 0x1000400, adDelete = 0x1000800,
                 adUpdate = 0x1008000, adBookmark = 0x2000, adApproxPosition = 0x4000, adUpdateBatch = 0x10000,
                 adResync = 0x20000, adNotify = 0x40000, adFind = 0x80000 };
    int supported = adNotify | adFind | adHoldRecords;
    if (!m_data->streaming) supported |= adMovePrevious | adBookmark | adApproxPosition | adUpdateBatch | adResync;
    if (m_data->updatable()) supported |= adAddNew | adDelete | adUpdate;
    return (CursorOptions & ~supported) == 0;
}

kv::Variant Recordset::GetRows(int Rows) {
    RecordsetData& d = *m_data;
    d.requireOpen("");
    std::vector<std::vector<kv::Variant>> taken;
    const int nf = int(d.cols.size());
    while (!d.isEOF() && (Rows < 0 || int(taken.size()) < Rows)) {
        std::vector<kv::Variant> row;
        for (int f = 0; f < nf; ++f) row.push_back(d.value(f));
        taken.push_back(std::move(row));
        MoveNext();
    }
    auto a = std::make_shared<kv::ArrayData>();
    a->elementType = kv::vbVariant;
    a->lower = {0, 0};
    a->count = {nf, int(taken.size())};
    for (const auto& row : taken)
        for (const auto& v : row) a->items.append(v);
    return kv::Variant::array(a);
}

kv::Variant Recordset::Clone(const kv::Variant& LockType) const {
    return kv::Variant(kv::ObjectRef(clone(numberOr(LockType, adLockUnspecified))));
}

std::shared_ptr<Recordset> Recordset::clone(int lockType) const {
    RecordsetData& d = *m_data;
    d.requireOpen("");
    if (lockType != adLockUnspecified && lockType != adLockReadOnly) raiseAdo(err::InvalidArgument, kSource);
    if (d.streaming) adoError(err::FeatureNotAvailable, QStringLiteral("A forward-only recordset cannot be cloned."));
    auto rs = std::make_shared<Recordset>();
    RecordsetData& c = *rs->m_data;
    c.takeSettings(d);
    if (lockType == adLockReadOnly) c.lockType = adLockReadOnly;
    c.state = d.state;
    c.fabricated = d.fabricated;
    c.setColumns(d.cols);
    c.rows = d.rows;
    c.order = d.order;
    c.changes = d.changes;
    c.showsDeleted = d.showsDeleted;
    c.updateCriteria = d.updateCriteria;
    c.pos = 0;
    if (c.conn) c.conn->track(rs->m_data);
    return rs;
}

std::shared_ptr<Recordset> Recordset::nextRecordset(int* recordsAffected) {
    RecordsetData& d = *m_data;
    if (!d.conn || d.fabricated) raiseAdo(err::IllegalOperation, kSource);
    if (d.editMode != adEditNone)
        adoError(err::IllegalOperation, QStringLiteral("Operation is not allowed in this context: an edit is in "
                                                       "progress (call Update or CancelUpdate first)."));
    if (recordsAffected) *recordsAffected = -1;
    std::vector<sql::ResultSet> rest = std::move(d.pending);
    if (d.state == adStateOpen) Close();
    if (rest.empty()) return nullptr;
    auto next = std::make_shared<Recordset>();
    RecordsetData& n = *next->m_data;
    n.takeSettings(d);
    sql::ExecResult r;
    r.hasColumns = true;
    r.columns = std::move(rest.front().columns);
    r.rows = std::move(rest.front().rows);
    r.moreResults.assign(std::make_move_iterator(rest.begin() + 1), std::make_move_iterator(rest.end()));
    n.openResult(std::move(r), false);
    return next;
}

kv::Variant Recordset::NextRecordset() {
    auto next = nextRecordset();
    return next ? kv::Variant(kv::ObjectRef(next)) : kv::Variant(kv::ObjectRef());
}

kv::Variant Recordset::NextRecordset(kv::Variant& RecordsAffected) {
    int affected = -1;
    auto next = nextRecordset(&affected);
    RecordsAffected = kv::Variant(int32_t(affected));
    return next ? kv::Variant(kv::ObjectRef(next)) : kv::Variant(kv::ObjectRef());
}

kv::Variant Recordset::value(const kv::Variant& f) const { return m_data->value(m_data->fieldIndex(f)); }
void Recordset::setValue(const kv::Variant& f, const kv::Variant& v) { m_data->setValue(m_data->fieldIndex(f), v); }
std::shared_ptr<Field> Recordset::field(const kv::Variant& index) const { return m_fields->field(index); }
int Recordset::fieldCount() const { return int(m_data->cols.size()); }

}  // namespace ADODB
