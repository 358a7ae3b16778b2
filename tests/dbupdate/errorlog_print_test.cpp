// The error window's printout ("Drucken") as the window shows it: under the
// window's title, each column in the window's width, every error's text
// wrapped within its column to its end (the row grows).
#include "dbupdate/DBUpdate.h"
#include "dbupdate/Pages.h"
#include "platform/ado/Recordset.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/grids/BoundGrid.h"
#include "tests/support/PrintoutImages.h"

#include <gtest/gtest.h>
#include <QPushButton>
#include <QTest>

using namespace KVSQLConv3;

namespace {

// The driver's prefixes take the first line of the error's column.
QString serverError(const QString& end) {
    return QStringLiteral(
               "[Microsoft][ODBC SQL Server Driver][SQL Server]Ungültiger Objektname 'dbo.Kunden'. "
               "Die Anweisung wurde beendet. Tabelle ") +
           end;
}

}  // namespace

TEST(ErrorLogPrintout, ColumnsAndTextsPrintAsTheWindowShowsThem) {
    InitErrorLog();
    AddErrorLogEntry(1, QStringLiteral("7205.aql"), serverError(QStringLiteral("Kunden")));
    AddErrorLogEntry(1, QStringLiteral("SaveDBVersion"), QStringLiteral("Keine Verbindung zur Datenbank."));
    auto* log = new frmErrorLog;
    log->Show(VB::vbModeless);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(log));

    kvtest::PrintRecording printout;
    TrueDBGrid::TDBGrid::setPrintTargetForTests(&printout);
    QTest::mouseClick(log->cmdPrint->button(), Qt::LeftButton);
    TrueDBGrid::TDBGrid::setPrintTargetForTests(nullptr);
    EXPECT_EQ(printout.title, QStringLiteral("KORVANT Datenbank Update"));
    struct ColumnCase {
        const char* caption;
        float width;
    } columns[] = {{"Status", 700}, {"Script", 1700}, {"Fehler", 5205}};
    ASSERT_EQ(printout.columns.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(columns[i].caption);
        EXPECT_EQ(printout.columns[i].caption, QString::fromUtf8(columns[i].caption));
        EXPECT_EQ(printout.columns[i].width, columns[i].width);
        EXPECT_EQ(printout.columns[i].alignment, Qt::AlignLeft);
    }
    ASSERT_EQ(printout.rows.size(), 2);
    EXPECT_EQ(printout.rows[0], (QStringList{"1", "7205.aql", serverError(QStringLiteral("Kunden"))}));

    // on paper the error reaches its end, in the error's column, below its
    // first line
    const auto pagesWith = [&](const QString& text) {
        auto rs = errorLogRecordset();
        rs->MoveFirst();
        rs->setValue(QStringLiteral("ErrorDescription"), text);
        rs->Update();
        return kvtest::printoutPages(*log->GridError, kv::Variant(log->Caption()));
    };
    const QList<QImage> kunden = pagesWith(serverError(QStringLiteral("Kunden")));
    kvtest::savePrintout(kunden, QStringLiteral("errorlog"));
    const kvtest::PrintDifference end =
        kvtest::printDifference(kunden, pagesWith(serverError(QStringLiteral("Preise"))));
    const kvtest::PrintDifference start =
        kvtest::printDifference(kunden, pagesWith(QStringLiteral("#") + serverError(QStringLiteral("Kunden")).mid(1)));
    ASSERT_EQ(end.page, 0);
    ASSERT_EQ(start.page, 0);
    EXPECT_GE(end.box.left(), kvtest::printPixels(2400) - 1);
    EXPECT_LE(end.box.right(), kvtest::printPixels(7605) + 1);
    EXPECT_GT(end.box.top(), start.box.bottom());
    VB::Unload(*log);
}
