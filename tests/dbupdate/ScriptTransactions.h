#pragma once
// A script that frames its changes in transactions of its own, and what the
// update makes of it, on a Jet file and on a server alike: the rows that
// stay, and the one error row of a script that fails.

#include "dbupdate/DBUpdate.h"
#include "platform/ado/Recordset.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace kvtest {

struct ScriptTransactionCase {
    const char* what;
    const char* script;  // the text of 7204.AQL
    bool ok;
    QStringList kept;    // the names in Werte afterwards
    const char* listed;  // part of the error row
    // Run alone on a plain connection: whether the script raises (where it
    // does not, it keeps `kept` alone too; a script that leaves a
    // transaction open raises alone too where its runner ends the text, as
    // ExecuteSQLScript does).
    bool raisesAlone = false;
    bool leftOpen = false;
};

// The error log's rows as "ScriptName|ErrorDescription".
inline QStringList errorLogRows() {
    QStringList rows;
    auto rs = KVSQLConv3::errorLogRecordset();
    if (rs->RecordCount() > 0)
        for (rs->MoveFirst(); !rs->isEOF(); rs->MoveNext())
            rows << rs->value(QStringLiteral("ScriptName")).toString() + u'|' +
                        rs->value(QStringLiteral("ErrorDescription")).toString();
    return rows;
}

// No error row after a script that went through; one for 7204.AQL naming
// what went wrong after one that failed.
inline void expectErrorRows(const QStringList& rows, const ScriptTransactionCase& c) {
    if (c.ok) {
        EXPECT_TRUE(rows.isEmpty()) << rows.join(u',').toStdString();
        return;
    }
    EXPECT_EQ(rows.size(), 1);
    const QString row = rows.value(0);
    EXPECT_TRUE(row.startsWith(QStringLiteral("7204.AQL|"))) << row.toStdString();
    EXPECT_TRUE(row.contains(QString::fromLatin1(c.listed))) << row.toStdString();
}

}  // namespace kvtest
