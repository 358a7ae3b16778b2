#pragma once
// What running a command gives: a query still being stepped or rows read
// already, further result sets of a batch, records affected, a return value
// and printed messages.

#include "platform/object/Export.h"

#include "platform/object/Variant.h"
#include "platform/sql/RowBuffer.h"
#include "platform/sql/Statement.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace sql KV_PUBLIC {

// Rows already read of one result set.
struct ResultSet {
    std::vector<ColumnInfo> columns;
    std::shared_ptr<RowBuffer> rows;
};

struct ExecResult {
    StmtRef live;                     // a query whose rows are read by stepping
    bool liveHasRow = false;          // the first step gave a row
    std::shared_ptr<RowBuffer> rows;  // or rows already read (procedures, batches)
    std::vector<ColumnInfo> columns;
    bool hasColumns = false;
    int recordsAffected = -1;
    kv::Variant returnValue;
    bool hasReturnValue = false;
    QStringList messages;  // PRINT output
    // A batch's further result sets, in order (the first is the one above).
    std::vector<ResultSet> moreResults;
    // Takes a result set: the first one, or one after it.
    void addResultSet(std::vector<ColumnInfo> cols, std::shared_ptr<RowBuffer> rowBuffer);
    // Takes the result sets of a statement run inside this one (EXEC).
    void addResultSets(ExecResult&& inner);
};

}  // namespace sql
