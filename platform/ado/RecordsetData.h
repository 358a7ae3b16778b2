#pragma once
// The state of a Recordset, shared with its Field objects (layer-private).

#include "platform/object/Export.h"

#include "platform/ado/AdoEnums.h"
#include "platform/object/Variant.h"
#include "platform/sql/Database.h"
#include "platform/sql/RowBuffer.h"
#include "platform/sql/Values.h"

#include <QHash>
#include <QString>

#include <memory>
#include <unordered_map>
#include <vector>

namespace ADODB KV_PUBLIC {

// A late-bound number argument, or `left` where the caller left it out.
inline int numberOr(const kv::Variant& value, int left) { return value.isMissing() ? left : int(value.toLong()); }

class Connection;
class Command;
class Field;
class Recordset;

struct RecordsetData : sql::LiveReader, std::enable_shared_from_this<RecordsetData> {
    Recordset* owner = nullptr;
    std::shared_ptr<Connection> conn;
    std::shared_ptr<sql::Database> db;
    QString source;
    int cursorType = adOpenForwardOnly;
    int lockType = adLockReadOnly;
    int location = adUseServer;
    int options = adCmdUnspecified;
    int state = adStateClosed;
    int maxRecords = 0;
    bool fabricated = false;
    std::shared_ptr<Command> command;
    std::vector<sql::ParamValue> params;  // of the last open, for Requery

    std::vector<sql::ColumnInfo> cols;
    std::vector<sql::ReadKind> readers;  // how each column is read (from its ADO type)
    // The Field objects the host holds. A Field keeps the state it reads
    // alive; the state only remembers the Field, so that one field stays one
    // object while it is held and nothing here keeps a dropped recordset,
    // its connection or its statement alive.
    std::vector<std::weak_ptr<Field>> fields;
    // Which open of the recordset object its columns are: a new one when the
    // columns go (Close, a deleted field, a fabricated recordset opened on a
    // source). A Field answers only for the open it came from; Requery and
    // Resync stay in theirs.
    unsigned opening = 0;
    // Field objects of the columns now cease: they read and write nothing.
    void endFields() {
        fields.clear();
        ++opening;
    }
    // Column names to positions, built on the first lookup by name in a
    // wide result; narrow ones are searched directly.
    mutable QHash<QString, int> exactNames;
    mutable QHash<QString, int> foldedNames;
    mutable bool namesBuilt = false;
    // The position of a column by name (the exact spelling first when
    // `exactFirst`, then without regard to case), -1 when there is none.
    int columnByName(const QString& name, bool exactFirst = true) const;

    // reading from the engine
    bool streaming = false;
    sql::StmtRef live;
    bool liveRow = false;
    // The first rows read ahead (readAhead): while `held`, the current row is
    // heldRow's row `heldAt` and `live`, when it still runs, is on the row
    // after heldRow's last (`liveAhead`); a failure reading that one waits
    // for MoveNext.
    bool held = false;
    bool liveAhead = false;
    std::shared_ptr<sql::RowBuffer> heldRow;
    int heldAt = 0;
    int aheadError = 0;
    QString aheadMessage;
    void readAhead();
    int streamPos = 0;  // 0-based number of the current row
    std::vector<QString> buffers;
    int moveListeners = 0;  // connections to MoveComplete

    // the further result sets of a batch, for NextRecordset
    std::vector<sql::ResultSet> pending;

    // rows in memory
    std::shared_ptr<sql::RowBuffer> rows;
    std::vector<int> order;  // visible rows (filter, sort)
    int pos = -1;            // index into order; -1 BOF, order.size() EOF
    // RecordStatusEnum bits per row of `rows`; kRowGone marks a row that is
    // no longer one of the recordset's (deleted and sent, or added and
    // dropped again before it was sent): never shown, never sent.
    static constexpr uint32_t kRowGone = 0x40000000u;
    // What happened to the rows since they were read, shared by a recordset
    // and its clones (one set of rows: a change through one is pending in
    // all of them, one UpdateBatch sends it).
    struct Changes {
        std::vector<uint32_t> status;
        // Per changed row: the values as read (OriginalValue), and the same
        // as they are stored in the file, which the written row's WHERE
        // clause compares (a Single or Currency read rounds what the file
        // holds).
        std::unordered_map<int, std::vector<kv::Variant>> originals;
        std::unordered_map<int, std::vector<kv::Variant>> storedOriginals;
        // Per row Resync read again without taking its values
        // (adResyncUnderlyingValues): the values the database holds now.
        std::unordered_map<int, std::vector<kv::Variant>> underlying;
        // The file's row id of rows this recordset inserted: they are found
        // again by it (with their values), also in a table without a key.
        std::unordered_map<int, int64_t> rowIds;
        bool written = false;  // some row was written since the rows were read
    };
    std::shared_ptr<Changes> changes = std::make_shared<Changes>();
    // The rows the last Delete, Resync, UpdateBatch or CancelBatch dealt with
    // (adFilterAffectedRecords).
    std::vector<int> affected;
    // The dynamic property "Update Criteria" (ADCPROP_UPDATECRITERIA_ENUM).
    int updateCriteria = adCriteriaUpdCols;
    // Why the last writeRow failed to find its row: adRecConcurrencyViolation
    // (no row matched) or adRecMultipleChanges (more than one did); 0 else.
    uint32_t writeConflict = 0;
    bool currentDeleted = false;
    // Filter: a criterion (`filter`), a FilterGroupEnum value, or the rows of
    // an array of bookmarks (`filterValue` keeps the array).
    QString filter;
    int filterGroup = adFilterNone;
    std::vector<int> filterRows;
    kv::Variant filterValue;
    QString sort;
    // Some visible row is a deleted one (a filter that shows pending or
    // conflicting rows): its values are read through OriginalValue only.
    bool showsDeleted = false;

    // A GetChunk or AppendChunk going on: the field, its row (rowKey), how
    // far GetChunk has read. Reading or setting another field, another row
    // or the end of the edit ends it; the next call starts over.
    struct Chunk {
        int field = -1;
        int row = -1;
        qsizetype at = 0;
        bool appending = false;
    };
    mutable Chunk chunk;
    int rowKey() const { return streaming ? streamPos : currentRow(); }
    void endChunkUnless(int field) const {
        if (chunk.field >= 0 && chunk.field != field) chunk.field = -1;
    }

    // editing
    int editMode = adEditNone;
    int editRow = -1;
    std::vector<kv::Variant> edit;
    std::vector<char> dirty;

    // --- operations ---
    void reset();
    // Close: the rows, the statement and the file let go; the fields of a
    // recordset read from a source go with them.
    void close();
    // Its connection closes: pending changes are lost, the recordset closes.
    void closeWithConnection();
    // The connection, source, cursor, lock and options of another recordset.
    void takeSettings(const RecordsetData& from);
    void setColumns(std::vector<sql::ColumnInfo> columns);
    void resolveReaders();
    void openResult(sql::ExecResult&& r, bool materialise);
    void materialiseLive();
    // A write of the connection waits for another one: the rows still to be
    // read come into memory (the recordset reads on from there).
    bool readRest() override;
    bool isEOF() const;
    bool isBOF() const;
    int currentRow() const;  // row index in `rows`, -1 when none
    void requireOpen(const char* what) const;
    void requireCurrent() const;
    int fieldIndex(const kv::Variant& index) const;  // raises 3265
    kv::Variant value(int field) const;
    // The value of a field of the current row while reading from the engine.
    kv::Variant liveValue(int field) const {
        if (held)
            return heldRow->read(heldAt, field, cols[size_t(field)].dataType, readers[size_t(field)],
                                 const_cast<QString*>(&buffers[size_t(field)]));
        return sql::readColumn(live.get(), field, cols[size_t(field)].dataType, readers[size_t(field)],
                               const_cast<QString*>(&buffers[size_t(field)]));
    }
    bool onLiveRow() const { return streaming && liveRow && editMode == adEditNone; }
    // A current row in memory, not being edited: its values are the stored ones.
    bool onStoredRow() const {
        return !streaming && editMode == adEditNone && state == adStateOpen && !currentDeleted && !showsDeleted &&
               rows && pos >= 0 && pos < int(order.size());
    }
    kv::Variant storedValue(int field) const {
        return rows->read(order[size_t(pos)], field, cols[size_t(field)].dataType, readers[size_t(field)],
                          const_cast<QString*>(&buffers[size_t(field)]));
    }
    kv::Variant originalValue(int field) const;
    kv::Variant underlyingValue(int field) const;
    // Raises 0x80040E23 when `row` is a deleted one (pending, or gone from
    // the database): its values are read through OriginalValue only.
    void requireNotDeleted(int row) const;
    void setValue(int field, const kv::Variant& v);
    bool updatable() const;
    // An open recordset takes a connection again: client-side, read from a
    // source (not fabricated), its rows in memory.
    bool mayReconnect() const { return location == adUseClient && !fabricated && !streaming; }
    QString baseTable() const;
    QString baseTableName() const;  // the base table quoted for a statement, with the linked file it is in
    // The values of `row` as read from the file (before any change of it).
    std::vector<kv::Variant> storedValues(int row) const;
    // Keeps the values of `row` as read, before its first change.
    void keepOriginals(int row);
    // Writes one row to the database: 1 insert, 2 update, 4 delete. An
    // update or delete changes exactly the one row read, found by its key
    // (or, without one, by all its values and the row id where known) and by
    // what `updateCriteria` compares; else it raises 0x80040E38 (no row) or
    // 0x80004005 (more than one) and changes nothing.
    void writeRow(int row, int mode);
    // Whether the recordset's key columns are the whole primary key of
    // `table` (they find one row at most), under the schema version it was
    // last checked with.
    bool keyIsWhole(sql::Database& d, const QString& table);
    int keySchema = -1;
    bool keyWhole = false;
    // Reads `rows` again from the database (Resync): by the key or row id
    // of each, else by the position in the query run again. Each row found
    // gets the values the database holds (`takeValues`: into the row, its
    // pending change cancelled; else only as its underlying values); a row
    // no longer there is marked adRecDBDeleted and leaves the view. Raises
    // once the rest are read.
    void resyncRows(const std::vector<int>& rows, bool takeValues);
    // A keyset (or dynamic) cursor of the server's side shows the values its
    // rows have now: the row moved to is read again by its key when the
    // database changed since that row was read (a commit of another
    // connection, a change of this one), unless it holds a change of its
    // own. A row gone meanwhile leaves the view (adRecDBDeleted).
    void refreshKeysetRow();
    std::pair<qint64, qint64> keysetVersion{-1, -1};  // data_version, total changes at the last look
    int keysetByKey = -1;                             // 1: its rows have a key to be read by
    uint32_t keysetGeneration = 0;                    // counts the changes seen
    std::vector<uint32_t> keysetReadAt;               // per row: the generation its values are of
    void applyFilterSort();
    void emitMove(int reason);
    void emitRecord(int reason, int count);
};

}  // namespace ADODB
