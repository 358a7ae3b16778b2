// How a Recordset writes its changes, as ADO documents it: an update or
// delete changes exactly the row the recordset read, found by its key and by
// what the dynamic property "Update Criteria" compares (adCriteriaUpdCols
// unless set), else error 0x80040E38 and nothing changes; a row without a key
// is found by all of its values (long ones too), and where those match more
// than one row the write is refused with nothing changed; in batch mode a
// row that cannot be located keeps its change and is marked in Status, a row
// added and deleted again inside the batch sends nothing. Then the rest of
// ADO's documented Recordset behaviour, as tables: GetChunk/AppendChunk,
// Resync, connecting a disconnected recordset again, Filter with
// FilterGroupEnum values and bookmarks, Find, Clone, EditMode and Status.
// Both providers, server- and client-side cursors, two connections.
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/adox/Catalog.h"
#include "platform/object/ComError.h"
#include "support/DbFixture.h"
#include "support/TestSupport.h"

#include "platform/object/Object.h"

#include <QMetaEnum>

#include <functional>
#include <map>

using namespace ADODB;

namespace {

// Cast from the unsigned HRESULT so it compares equal to ComError::number(), which the tests read
// as int32_t; errorCode prints it as the hex text "80040E38" that the behaviour tables expect.
constexpr int32_t kRowNotFound = int32_t(0x80040E38u);
// Raised when the WHERE clause built for a keyless or partly keyed row would match more than one
// row; RowsWithoutAKeyChangeExactlyTheRowRead also checks its text.
constexpr int32_t kTooManyRows = int32_t(0x80004005u);
// Lies in the 0x800A0000 range, so errorCode prints its low 16 bits, 0x0BB9 = 3001: the same
// "3001" the tables show for arguments outside an enumeration.
constexpr int32_t kInvalidArgument = int32_t(0x800A0BB9u);

// The test parameter. name also becomes the suffix of each instantiated test through the name
// generator passed to INSTANTIATE_TEST_SUITE_P.
struct Setting {
    const char* name;
    bool server;   // "SQLOLEDB.1" on the local server, else a Jet file
    // The location also picks the cursor type in open(): static for the client side, keyset for
    // the server side.
    int location;  // adUseServer (keyset cursor) or adUseClient (static cursor)
};

// The error a step raises: its number and text, 0 when it raises none.
struct Raised {
    int32_t number = 0;
    QString text;
};
// Only kv::ComError is caught, so any other exception still fails the test. Callers also use it
// just to drop a table that may not exist yet and ignore the result.
Raised raisedBy(const std::function<void()>& step) {
    try {
        step();
    } catch (const kv::ComError& e) {
        return {e.number(), e.description()};
    }
    return {};
}

// Each test gets a database of its own, either a server database "Daten" or a Jet file in a
// temporary directory. It also gets two open connections to it: a writes the fixtures and holds
// the recordsets under test, while b plays the other user who changes rows underneath them.
class Updates : public ::testing::TestWithParam<Setting> {
public:
    void SetUp() override {
        // The server fixture is kept as a member because connect() and the connect-string test ask
        // it for further connections later.
        if (GetParam().server) {
            server = std::make_unique<kvtest::ServerFixture>();
            server->createDatabase("Daten");
        } else {
            // The file lies inside dir, which is declared before file, so the directory exists
            // before the path is taken from it.
            file = dir.file("daten.mdb");
            kvtest::createJetDatabase(file);
        }
        a = connect();
        b = connect();
    }
    // Every call opens a fresh connection. rows() reads through one, so its checks see what the
    // database holds and not anything cached by a's recordsets.
    std::shared_ptr<Connection> connect() {
        if (server) return server->connect("Daten");
        auto c = std::make_shared<Connection>();
        c->Open(kvtest::jetConnectString(file));
        return c;
    }
    bool jet() const { return !GetParam().server; }
    // Statements separated by ";", the DDL in the provider's dialect.
    void run(const QString& script) {
        // Splits on every ';', so no script here holds a ';' inside a quoted literal. Pieces that
        // are empty after trimming, such as the space after a final ';', are skipped rather than
        // sent as empty statements.
        for (const QString& statement : script.split(u';', Qt::SkipEmptyParts))
            if (!statement.trimmed().isEmpty()) a->Execute(statement.trimmed());
    }
    // A keyed table with the two rows 1/Meier/100 and 2/Huber/200. Most tests start from it, and
    // their expected texts use these values.
    void konto() {
        run(jet() ? "CREATE TABLE Konto (Nr LONG CONSTRAINT pk PRIMARY KEY, Name TEXT(20), Saldo LONG)"
                  : "CREATE TABLE Konto (Nr INT PRIMARY KEY, Name VARCHAR(20), Saldo INT)");
        run("INSERT INTO Konto (Nr, Name, Saldo) VALUES (1, 'Meier', 100);"
            "INSERT INTO Konto (Nr, Name, Saldo) VALUES (2, 'Huber', 200)");
    }
    // No key, and the three rows differ only in the long text column. A write can therefore tell
    // them apart only if it compares that column too.
    void notiz() {
        run(jet() ? "CREATE TABLE Notiz (Kunde TEXT(20), Text MEMO)"
                  : "CREATE TABLE Notiz (Kunde VARCHAR(20), Text TEXT)");
        run("INSERT INTO Notiz VALUES ('Meier', 'erste');"
            "INSERT INTO Notiz VALUES ('Meier', 'zweite');"
            "INSERT INTO Notiz VALUES ('Meier', 'dritte')");
    }
    // No key, with the rows A/1 and B/2. FilterGroupsAndBookmarks adds C/3.
    void posten() {
        run(jet() ? "CREATE TABLE Posten (Name TEXT(20), Menge LONG)"
                  : "CREATE TABLE Posten (Name VARCHAR(20), Menge INT)");
        run("INSERT INTO Posten VALUES ('A', 1);"
            "INSERT INTO Posten VALUES ('B', 2)");
    }
    // A recordset of the setting's cursor location (keyset or static cursor).
    std::shared_ptr<Recordset> open(const std::shared_ptr<Connection>& c, const QString& sql,
                                    int lock = adLockOptimistic) {
        // The lock defaults to optimistic, which sends each Update at once. The batch tests pass
        // adLockBatchOptimistic so that changes stay pending until UpdateBatch.
        auto rs = std::make_shared<Recordset>();
        rs->setCursorLocation(GetParam().location);
        rs->Open(sql, c, GetParam().location == adUseClient ? adOpenStatic : adOpenKeyset, lock);
        return rs;
    }
    // The rows of a query as "v1/v2" texts, in order.
    QStringList rows(const QString& sql) {
        // Each row becomes its field values joined with '/', for example "1/Meier/100". Callers
        // add ORDER BY wherever more than one row is compared, so the list order is fixed.
        QStringList out;
        auto rs = connect()->Execute(sql);
        while (!rs->isEOF()) {
            QStringList values;
            for (int f = 0; f < rs->fieldCount(); ++f) values << rs->value(f).toString();
            out << values.join(u'/');
            rs->MoveNext();
        }
        return out;
    }
    // Looks the dynamic property up by name. UpdateCriteriaTakesItsFourValuesOnly shows that the
    // lookup ignores case.
    static void criteria(const std::shared_ptr<Recordset>& rs, int value) {
        rs->Properties()->property(kv::Variant("Update Criteria"))->setValue(kv::Variant(int32_t(value)));
    }
    kvtest::TempDir dir;
    QString file;
    std::unique_ptr<kvtest::ServerFixture> server;
    std::shared_ptr<Connection> a, b;
};

// --- Update Criteria: what the WHERE clause compares besides the key ------

struct CriteriaRow {
    const char* behaviour;
    // -1 makes the loop skip criteria(), so B's recordset keeps the default value.
    int criteria;        // -1: not set (adCriteriaUpdCols)
    const char* bField;  // what B changes after A added 50 to Saldo
    kv::Variant bValue;
    int32_t error;       // B's Update
    const char* stored;  // row 1 afterwards
};

// A and B each read row 1. A adds 50 to Saldo and updates at once (100 to 150). Then B changes
// bField and updates with the values it read, so whether B's WHERE clause compares Saldo decides
// whether B's write finds the row.
TEST_P(Updates, UpdateCriteriaDecideWhatAnotherUsersChangeConflictsWith) {
    const CriteriaRow table[] = {
        {"default (UpdCols): B's change of the column A changed is refused", -1, "Saldo", kv::Variant(int32_t(70)),
         kRowNotFound, "1/Meier/150"},
        {"UpdCols: B's change of another column goes through", adCriteriaUpdCols, "Name", kv::Variant("Maier"), 0,
         "1/Maier/150"},
        {"AllCols: any column changed since B read the row is a conflict", adCriteriaAllCols, "Name",
         kv::Variant("Maier"), kRowNotFound, "1/Meier/150"},
        {"Key: only the key is compared, the last writer wins", adCriteriaKey, "Saldo", kv::Variant(int32_t(70)), 0,
         "1/Meier/70"},
        {"TimeStamp without a timestamp column: every column is compared", adCriteriaTimeStamp, "Name",
         kv::Variant("Maier"), kRowNotFound, "1/Meier/150"},
    };
    for (const CriteriaRow& row : table) {
        SCOPED_TRACE(row.behaviour);
        // Each row of the table starts from a fresh Konto. The drop fails harmlessly on the first
        // pass, when no table exists yet.
        raisedBy([&] { run("DROP TABLE Konto"); });
        std::shared_ptr<Recordset> ra, rb;
        konto();
        ra = open(a, "SELECT Nr, Name, Saldo FROM Konto WHERE Nr = 1");
        rb = open(b, "SELECT Nr, Name, Saldo FROM Konto WHERE Nr = 1");
        if (row.criteria >= 0) criteria(rb, row.criteria);
        // Uses A's own read value: 100 + 50 = 150, which is the Saldo every refused case expects
        // to find stored.
        ra->setValue("Saldo", kv::Variant(ra->value("Saldo").toLong() + 50));
        ra->Update();
        rb->setValue(row.bField, row.bValue);
        const Raised r = raisedBy([&] { rb->Update(); });
        EXPECT_EQ(r.number, row.error) << r.text.toStdString();
        if (row.error == kRowNotFound) {
            EXPECT_EQ(r.text,
                      "Row cannot be located for updating. Some values may have been changed since it was last read.");
        }
        EXPECT_EQ(rows("SELECT Nr, Name, Saldo FROM Konto WHERE Nr = 1"), QStringList{row.stored});
        // Row 2 stays 2/Huber/200 in every case, because a write only ever targets the row its
        // recordset read.
        EXPECT_EQ(rows("SELECT Nr, Name, Saldo FROM Konto WHERE Nr = 2"), QStringList{"2/Huber/200"});
        // After a refused Update, B's edit is still pending. CancelUpdate brings back 100, the
        // value B read, not A's 150, because B's recordset never read the row again.
        if (row.error) {
            // the edit stays pending; CancelUpdate shows the values read
            EXPECT_EQ(rb->EditMode(), adEditInProgress);
            rb->CancelUpdate();
            EXPECT_EQ(rb->value("Saldo").toLong(), 100);
        }
    }
}

// ADO numbers the criteria Key 0, AllCols 1, UpdCols 2 and TimeStamp 3. The loop sets each one and
// reads it back through the lower-case name.
TEST_P(Updates, UpdateCriteriaTakesItsFourValuesOnly) {
    konto();
    auto rs = open(a, "SELECT Nr, Saldo FROM Konto");
    auto property = rs->Properties()->property(kv::Variant("Update Criteria"));
    EXPECT_EQ(property->Value().toLong(), adCriteriaUpdCols);
    for (int v : {adCriteriaKey, adCriteriaAllCols, adCriteriaUpdCols, adCriteriaTimeStamp}) {
        property->setValue(kv::Variant(int32_t(v)));
        EXPECT_EQ(rs->Properties()->property(kv::Variant("update criteria"))->Value().toLong(), v);
    }
    // 4 and -1 lie just outside that range. A refused set leaves the last accepted value,
    // TimeStamp, which the loop set last.
    EXPECT_EQ(raisedBy([&] { property->setValue(kv::Variant(int32_t(4))); }).number, kInvalidArgument);
    EXPECT_EQ(raisedBy([&] { property->setValue(kv::Variant(int32_t(-1))); }).number, kInvalidArgument);
    EXPECT_EQ(property->Value().toLong(), adCriteriaTimeStamp);
}

// A row another connection deleted or changed under a delete.
TEST_P(Updates, DeleteOfARowAnotherConnectionDeletedIsRefused) {
    // rb reads row 1 before a deletes it. Both a Delete and a later Update then find no row to
    // match.
    konto();
    auto rb = open(b, "SELECT Nr, Saldo FROM Konto WHERE Nr = 1");
    a->Execute("DELETE FROM Konto WHERE Nr = 1");
    EXPECT_EQ(raisedBy([&] { rb->Delete(); }).number, kRowNotFound);
    // After the refused Delete the recordset still takes an edit, so the Update path is checked on
    // the same vanished row.
    rb->setValue("Saldo", kv::Variant(int32_t(1)));
    EXPECT_EQ(raisedBy([&] { rb->Update(); }).number, kRowNotFound);
    EXPECT_EQ(rows("SELECT Nr FROM Konto"), QStringList{"2"});
}

// Batch mode: the conflicting row keeps its change and is marked; the other
// rows of the batch are written; the error is raised at the end.
TEST_P(Updates, UpdateBatchMarksAConflictAndWritesTheOtherRows) {
    // With a batch lock, rb's two Updates only cache their changes. a changes row 1 to 150 after
    // rb read it, so UpdateBatch writes row 2 (210), refuses row 1, and raises only after the
    // whole batch has been tried.
    konto();
    auto rb = open(b, "SELECT Nr, Saldo FROM Konto ORDER BY Nr", adLockBatchOptimistic);
    a->Execute("UPDATE Konto SET Saldo = 150 WHERE Nr = 1");
    rb->setValue("Saldo", kv::Variant(int32_t(70)));
    rb->Update();
    rb->MoveNext();
    rb->setValue("Saldo", kv::Variant(int32_t(210)));
    rb->Update();
    const Raised r = raisedBy([&] { rb->UpdateBatch(); });
    EXPECT_EQ(r.number, kRowNotFound) << r.text.toStdString();
    EXPECT_EQ(rows("SELECT Nr, Saldo FROM Konto ORDER BY Nr"), (QStringList{"1/150", "2/210"}));
    // Row 1 keeps its local 70 with both status flags set. Row 2, which was sent, is back to
    // unmodified.
    rb->MoveFirst();
    EXPECT_EQ(rb->Status(), adRecModified | adRecConcurrencyViolation);
    EXPECT_EQ(rb->value("Saldo").toLong(), 70);
    rb->MoveNext();
    EXPECT_EQ(rb->Status(), adRecUnmodified);
    // the same conflict again; CancelBatch then leaves nothing pending
    EXPECT_EQ(raisedBy([&] { rb->UpdateBatch(); }).number, kRowNotFound);
    // CancelBatch drops row 1's pending 70. The next UpdateBatch has nothing to send, raises
    // nothing, and the table stays 150/210.
    rb->CancelBatch();
    EXPECT_EQ(raisedBy([&] { rb->UpdateBatch(); }).number, 0);
    EXPECT_EQ(rows("SELECT Nr, Saldo FROM Konto ORDER BY Nr"), (QStringList{"1/150", "2/210"}));
}

// --- rows without a key ----------------------------------------------------

struct KeylessRow {
    const char* behaviour;
    const char* select;
    std::function<void(Recordset&)> change;
    int32_t error;
    QStringList stored;  // Kunde/Text by Text
};

// Notiz has no key. When the recordset reads Text as well, the row is located by all its values,
// the long text included, and exactly one row changes. When it reads only Kunde, all three rows
// match and the write is refused with the table left as it was.
TEST_P(Updates, RowsWithoutAKeyChangeExactlyTheRowRead) {
    const KeylessRow table[] = {
        {"delete of the first of three rows equal but for a long text column",
         "SELECT Kunde, Text FROM Notiz",
         [](Recordset& rs) { rs.Delete(); },
         0,
         {"Meier/dritte", "Meier/zweite"}},
        {"update of the second of them",
         "SELECT Kunde, Text FROM Notiz",
         [](Recordset& rs) {
             // The expectation takes the second row read to be "zweite", the order in which
             // notiz() inserted the rows.
             rs.MoveNext();
             rs.setValue("Kunde", kv::Variant("Müller"));
             rs.Update();
         },
         0,
         {"Meier/dritte", "Meier/erste", "Müller/zweite"}},
        {"update of the long text itself",
         "SELECT Kunde, Text FROM Notiz",
         [](Recordset& rs) {
             // The last row read is "dritte", so the stored rows afterwards are erste, vierte and
             // zweite when sorted by Text.
             rs.MoveLast();
             rs.setValue("Text", kv::Variant("vierte"));
             rs.Update();
         },
         0,
         {"Meier/erste", "Meier/vierte", "Meier/zweite"}},
        {"delete where the columns read match three rows: refused",
         "SELECT Kunde FROM Notiz",
         [](Recordset& rs) { rs.Delete(); },
         kTooManyRows,
         {"Meier/dritte", "Meier/erste", "Meier/zweite"}},
        {"update where the columns read match three rows: refused",
         "SELECT Kunde FROM Notiz",
         [](Recordset& rs) {
             rs.setValue("Kunde", kv::Variant("Müller"));
             rs.Update();
         },
         kTooManyRows,
         {"Meier/dritte", "Meier/erste", "Meier/zweite"}},
    };
    for (const KeylessRow& row : table) {
        SCOPED_TRACE(row.behaviour);
        // Each row of the table starts from the three equal rows again, so one row's changes
        // cannot affect the next.
        raisedBy([&] { run("DROP TABLE Notiz"); });
        notiz();
        auto rs = open(a, row.select);
        // A refused write is recorded as its number and text rather than ending the loop.
        const Raised r = raisedBy([&] { row.change(*rs); });
        EXPECT_EQ(r.number, row.error) << r.text.toStdString();
        if (row.error == kTooManyRows) {
            EXPECT_EQ(r.text,
                      "Key column information is insufficient or incorrect. Too many rows were affected by update.");
        }
        EXPECT_EQ(rows("SELECT Kunde, Text FROM Notiz ORDER BY Text"), row.stored);
    }
}

// Another connection makes the table again without its key under an open
// recordset: the key it read no longer tells the rows apart.
TEST_P(Updates, AKeyThatNoLongerTellsRowsApartChangesNothing) {
    // rs reads row 1 while Konto still has its key. b then drops the table and makes it again
    // without a key, with two rows of Nr 1 and Saldo 100. Comparing the Nr and Saldo that rs read
    // matches both rows, so both the Update and the Delete are refused.
    konto();
    auto rs = open(a, "SELECT Nr, Saldo FROM Konto WHERE Nr = 1");
    b->Execute("DROP TABLE Konto");
    b->Execute(jet() ? "CREATE TABLE Konto (Nr LONG, Name TEXT(20), Saldo LONG)"
                     : "CREATE TABLE Konto (Nr INT, Name VARCHAR(20), Saldo INT)");
    b->Execute("INSERT INTO Konto VALUES (1, 'x', 100)");
    b->Execute("INSERT INTO Konto VALUES (1, 'y', 100)");
    rs->setValue("Saldo", kv::Variant(int32_t(5)));
    EXPECT_EQ(raisedBy([&] { rs->Update(); }).number, kTooManyRows);
    // Ends the pending edit so that the Delete is tried by itself rather than with an edit still
    // in progress.
    rs->CancelUpdate();
    EXPECT_EQ(raisedBy([&] { rs->Delete(); }).number, kTooManyRows);
    EXPECT_EQ(rows("SELECT Nr, Name, Saldo FROM Konto ORDER BY Name"), (QStringList{"1/x/100", "1/y/100"}));
}

// A recordset that read part of a composite key only: the part it read
// matches several rows, so a write is refused as for a table without a key;
// the whole key finds the one row.
TEST_P(Updates, PartOfACompositeKeyDoesNotTellRowsApart) {
    // The key is the pair (Auftrag, Zeile). Both rows share Auftrag 1 and Menge 5 and differ only
    // in Zeile.
    run(jet() ? "CREATE TABLE Pos (Auftrag LONG, Zeile LONG, Menge LONG, CONSTRAINT pk PRIMARY KEY (Auftrag, Zeile))"
              : "CREATE TABLE Pos (Auftrag INT, Zeile INT, Menge INT, PRIMARY KEY (Auftrag, Zeile))");
    run("INSERT INTO Pos VALUES (1, 1, 5);"
        "INSERT INTO Pos VALUES (1, 2, 5)");
    // This recordset reads neither Zeile nor the whole key, so the values it can compare, Auftrag
    // 1 and Menge 5, match both rows.
    auto part = open(a, "SELECT Auftrag, Menge FROM Pos");
    part->setValue("Menge", kv::Variant(int32_t(7)));
    EXPECT_EQ(raisedBy([&] { part->Update(); }).number, kTooManyRows);
    part->CancelUpdate();
    EXPECT_EQ(raisedBy([&] { part->Delete(); }).number, kTooManyRows);
    EXPECT_EQ(rows("SELECT Zeile, Menge FROM Pos ORDER BY Zeile"), (QStringList{"1/5", "2/5"}));
    // With Zeile read, the whole key is known. MoveLast goes to Zeile 2 through ORDER BY, and only
    // that row changes to 7.
    auto whole = open(a, "SELECT Auftrag, Zeile, Menge FROM Pos ORDER BY Zeile");
    whole->MoveLast();
    whole->setValue("Menge", kv::Variant(int32_t(7)));
    EXPECT_EQ(raisedBy([&] { whole->Update(); }).number, 0);
    EXPECT_EQ(rows("SELECT Zeile, Menge FROM Pos ORDER BY Zeile"), (QStringList{"1/5", "2/7"}));
}

// Values as the file holds them: a Single and a Currency written by SQL
// (more decimals than the type shows) match as stored; a row the recordset
// inserted itself is found again by its row id.
TEST_P(Updates, RowsAreFoundAgainAsStored) {
    // 0.1 has no exact binary form, so a Single holds an approximation of it. The UPDATE makes the
    // price 1.785 × 1.19 = 2.12415, a fifth decimal. Finding the row again must compare the values
    // as stored, not as the SQL wrote them.
    run(jet() ? "CREATE TABLE Artikel (Name TEXT(20), Gewicht SINGLE, Preis CURRENCY)"
              : "CREATE TABLE Artikel (Name VARCHAR(20), Gewicht REAL, Preis MONEY)");
    run("INSERT INTO Artikel VALUES ('Zange', 0.1, 1.785);"
        "UPDATE Artikel SET Preis = Preis * 1.19");
    auto rs = open(a, "SELECT Name, Gewicht, Preis FROM Artikel");
    rs->setValue("Name", kv::Variant("Hammer"));
    EXPECT_EQ(raisedBy([&] { rs->Update(); }).number, 0);
    // The second Update compares against the price the first Update read back. Afterwards the
    // recordset shows exactly 2.5.
    rs->setValue("Preis", kv::Variant(kv::Currency::fromDouble(2.5)));
    EXPECT_EQ(raisedBy([&] { rs->Update(); }).number, 0);
    EXPECT_EQ(rs->value("Preis").toDouble(), 2.5);
    // The recordset inserts Säge itself. a then inserts a second Säge with the same values,
    // Gewicht and Preis being Null. A search by values would now match two rows, yet renaming and
    // deleting the recordset's own row each change only that row.
    rs->AddNew();
    rs->setValue("Name", kv::Variant("Säge"));
    rs->Update();
    a->Execute("INSERT INTO Artikel (Name) VALUES ('Säge')");  // a second row of the same values
    rs->setValue("Name", kv::Variant("Feile"));
    EXPECT_EQ(raisedBy([&] { rs->Update(); }).number, 0);
    // Only the recordset's own row became Feile. The Säge from a and the renamed Hammer remain.
    EXPECT_EQ(rows("SELECT Name FROM Artikel ORDER BY Name"), (QStringList{"Feile", "Hammer", "Säge"}));
    EXPECT_EQ(raisedBy([&] { rs->Delete(); }).number, 0);
    EXPECT_EQ(rows("SELECT Name FROM Artikel ORDER BY Name"), (QStringList{"Hammer", "Säge"}));
}

// --- batch mode ------------------------------------------------------------

TEST_P(Updates, RowsAddedAndDroppedInsideABatchSendNothing) {
    struct Row {
        const char* behaviour;
        std::function<void(Recordset&)> change;
        QStringList stored;
    };
    const Row table[] = {
        {"AddNew, Update, Delete: the existing equal row stays",
         [](Recordset& rs) {
             // The added row equals the existing B/2. Deleting it inside the batch must drop it
             // from the batch, not delete by those values, or the stored B/2 would go too.
             rs.AddNew();
             rs.setValue("Name", kv::Variant("B"));
             rs.setValue("Menge", kv::Variant(int32_t(2)));
             rs.Update();
             rs.Delete();
         },
         {"A/1", "B/2"}},
        {"AddNew, CancelUpdate: nothing pending, a later change is sent",
         [](Recordset& rs) {
             rs.AddNew();
             rs.setValue("Name", kv::Variant("C"));
             // Cancelling the AddNew discards the new record. MoveFirst returns to A, whose change
             // is then the only thing pending.
             rs.CancelUpdate();
             rs.MoveFirst();
             rs.setValue("Menge", kv::Variant(int32_t(5)));
             rs.Update();
         },
         {"A/5", "B/2"}},
        {"AddNew, Update, CancelBatch: nothing pending",
         [](Recordset& rs) {
             // Going by the row's label, the two-argument AddNew counts as an AddNew with its
             // Update. CancelBatch then removes that pending new row.
             rs.AddNew(kv::Variant("Name"), kv::Variant("D"));
             rs.CancelBatch();
         },
         {"A/1", "B/2"}},
        {"Delete of an existing row is sent; the row leaves the recordset",
         [](Recordset& rs) {
             // Under ORDER BY Name the last row is B, and its delete is the one change the batch
             // sends.
             rs.MoveLast();
             rs.Delete();
         },
         {"A/1"}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.behaviour);
        raisedBy([&] { run("DROP TABLE Posten"); });
        posten();
        // A batch lock keeps every change of the row's steps pending until the UpdateBatch below.
        auto rs = open(a, "SELECT Name, Menge FROM Posten ORDER BY Name", adLockBatchOptimistic);
        row.change(*rs);
        EXPECT_EQ(raisedBy([&] { rs->UpdateBatch(); }).number, 0);
        EXPECT_EQ(rows("SELECT Name, Menge FROM Posten ORDER BY Name"), row.stored);
        // what the recordset shows is what is stored, also sorted again
        rs->setSort("Name DESC");
        QStringList shown;
        for (rs->MoveFirst(); !rs->isEOF(); rs->MoveNext())
            shown.prepend(rs->value(0).toString() + u'/' + rs->value(1).toString());
        EXPECT_EQ(shown, row.stored);
        // A second UpdateBatch must find nothing left, so the first one cleared every pending row.
        EXPECT_EQ(raisedBy([&] { rs->UpdateBatch(); }).number, 0);  // nothing pending
    }
}

// An optimistic (not batch) recordset sends each change at once: a later
// UpdateBatch finds nothing pending.
TEST_P(Updates, UpdateBatchWithNothingPendingDoesNothing) {
    // Posten holds A/1 and B/2. The optimistic lock sends the Delete of A and the change of B at
    // once.
    posten();
    auto rs = open(a, "SELECT Name, Menge FROM Posten ORDER BY Name");
    rs->Delete();
    EXPECT_EQ(raisedBy([&] { rs->UpdateBatch(); }).number, 0);
    // After the delete, MoveFirst lands on B, the only row left.
    rs->MoveFirst();
    rs->setValue("Menge", kv::Variant(int32_t(7)));
    rs->Update();
    EXPECT_EQ(raisedBy([&] { rs->UpdateBatch(); }).number, 0);
    EXPECT_EQ(rows("SELECT Name, Menge FROM Posten"), QStringList{"B/7"});
    // An empty criterion shows every row, and the deleted A is no longer counted among them.
    rs->setFilter(kv::Variant(""));
    EXPECT_EQ(rs->RecordCount(), 1);
}

// --- the rest of ADO's documented Recordset behaviour ----------------------
//
// Each row: what ADO's documentation says, the steps, and what they show as
// one text: values joined by "|", Null as "Null", Byte arrays as hex bytes,
// an error as its number (the runtime's and ADO's own as the decimal code,
// "13", "3021"; the provider's in hex, "80040E38").

QString textOf(const kv::Variant& v) {
    // Null and Empty get different texts, so a table row can tell a Null chunk from a missing
    // value.
    if (v.isNull()) return QStringLiteral("Null");
    if (v.isEmpty()) return QStringLiteral("Empty");
    // Each byte becomes two lower-case hex digits, because QString::arg with base 16 writes lower
    // case: bytes 0 to 9 give "00 01 … 09", and 10 would give "0a".
    if (v.isArray()) {
        QStringList bytes;
        for (const kv::Variant& b : v.arrayData()->items)
            bytes << QStringLiteral("%1").arg(b.toLong(), 2, 16, QChar(u'0'));
        return bytes.join(u' ');
    }
    // QString::number always writes '.' and picks the shortest form: 12.5 gives "12.5" and 3 gives
    // "3". A string holding digits is not numeric by this test and stays as its own text.
    if (v.isNumeric() && !v.isString()) return QString::number(v.toDouble(), 'g', 15);  // whatever the region
    return v.toString();
}
// Three ranges. 13 gives "13". 0x800A0BB9 keeps its low word 0x0BB9 and gives "3001". 0x80040E38
// gives "80040E38" in upper case. 0 gives "0", which
// ResyncOfRowsWithoutAKeyAndOfReadOnlyRecordsets expects where nothing is raised.
QString errorCode(int32_t number) {
    if (number >= 0 && number < 0x10000) return QString::number(number);  // the runtime's (13)
    if ((uint32_t(number) & 0xFFFF0000u) == 0x800A0000u) return QString::number(number & 0xFFFF);
    return QString::number(uint32_t(number), 16).toUpper();
}
// Runs the steps; what they show, or the error that ended them appended.
std::string outcome(const std::function<void(QStringList&)>& steps) {
    // Values appended before an error stay, and the error's code comes last, as in "80040E38|150".
    // Only ComError is caught.
    QStringList out;
    try {
        steps(out);
    } catch (const kv::ComError& e) {
        out << errorCode(e.number());
    }
    return out.join(u'|').toStdString();
}
// A zero-based array of vbByte items. Each int is narrowed to uint8_t, so the arguments must lie
// in 0 to 255.
kv::Variant byteArray(std::initializer_list<int> values) {
    QVector<kv::Variant> items;
    for (int b : values) items.append(kv::Variant(uint8_t(b)));
    return kv::Variant::array(items, 0, kv::vbByte);
}

// steps gets the fixture, for rows(), connect() and b, along with the recordset under test and the
// list to append what it shows.
struct BehaviourRow {
    const char* documented;
    std::function<void(Updates&, Recordset&, QStringList&)> steps;
    const char* shows;
};

// GetChunk and AppendChunk, on a long text and a binary field.
TEST_P(Updates, ChunksGoOnWhereTheLastCallEnded) {
    // Each row starts from Blob holding row 1 (Notiz "abcdefghij", Bild bytes 0 to 9) and row 2,
    // which has only Nr.
    const BehaviourRow table[] = {
        {"GetChunk goes on where the last call ended and gives Null at the end (long text)",
         [](Updates&, Recordset& rs, QStringList& out) {
             // Ten characters in requests of 4 give 4, 4 and 2, and the fourth call, past the end,
             // gives Null.
             for (int i = 0; i < 4; ++i) out << textOf(rs.field("Notiz")->GetChunk(4));
         },
         "abcd|efgh|ij|Null"},
        {"the same for binary data, in Byte arrays",
         [](Updates&, Recordset& rs, QStringList& out) {
             for (int i = 0; i < 4; ++i) out << textOf(rs.field("Bild")->GetChunk(4));
         },
         "00 01 02 03|04 05 06 07|08 09|Null"},
        {"a size beyond the data gives the rest, unpadded",
         [](Updates&, Recordset& rs, QStringList& out) {
             // The first request takes 8 characters. A request of 100 then gets only the remaining
             // two, with no padding.
             out << textOf(rs.field("Notiz")->GetChunk(8)) << textOf(rs.field("Notiz")->GetChunk(100));
         },
         "abcdefgh|ij"},
        {"reading another field of the record starts GetChunk over",
         [](Updates&, Recordset& rs, QStringList& out) {
             out << textOf(rs.field("Notiz")->GetChunk(4));
             // Reading Nr in between resets Notiz's read position, so the next chunk begins at
             // "abcd" again.
             out << textOf(rs.field("Nr")->Value());
             out << textOf(rs.field("Notiz")->GetChunk(4));
         },
         "abcd|1|abcd"},
        {"so does another record",
         [](Updates&, Recordset& rs, QStringList& out) {
             out << textOf(rs.field("Bild")->GetChunk(2));
             // Leaving the record and coming back also resets the position. Both calls give the
             // first two bytes.
             rs.MoveNext();
             rs.MovePrevious();
             out << textOf(rs.field("Bild")->GetChunk(2));
         },
         "00 01|00 01"},
        {"an empty field gives Null",
         [](Updates&, Recordset& rs, QStringList& out) {
             // Row 2 was added with only Nr, so both long fields are Null.
             rs.MoveNext();
             out << textOf(rs.field("Notiz")->GetChunk(4)) << textOf(rs.field("Bild")->GetChunk(4));
         },
         "Null|Null"},
        {"GetChunk without a current record raises 3021",
         [](Updates&, Recordset& rs, QStringList& out) {
             // MoveNext past the last record leaves the recordset at EOF, so there is no field to
             // read.
             rs.MoveLast();
             rs.MoveNext();
             out << textOf(rs.field("Notiz")->GetChunk(4));
         },
         "3021"},
        {"AppendChunk: the first call replaces the value, the next ones append (long text)",
         [](Updates& t, Recordset& rs, QStringList& out) {
             // "xy" replaces the stored "abcdefghij", and "z" is appended to it.
             rs.field("Notiz")->AppendChunk(kv::Variant("xy"));
             rs.field("Notiz")->AppendChunk(kv::Variant("z"));
             rs.Update();
             out << t.rows("SELECT Notiz FROM Blob WHERE Nr = 1");
         },
         "xyz"},
        {"the same for binary data",
         [](Updates& t, Recordset& rs, QStringList& out) {
             // Three calls build the five bytes 01 to 05 in place of the stored 00 to 09.
             rs.field("Bild")->AppendChunk(byteArray({1, 2}));
             rs.field("Bild")->AppendChunk(byteArray({3}));
             rs.field("Bild")->AppendChunk(byteArray({4, 5}));
             rs.Update();
             out << textOf(t.connect()->Execute("SELECT Bild FROM Blob WHERE Nr = 1")->value(0));
         },
         "01 02 03 04 05"},
        {"setting another field of the record starts AppendChunk over",
         [](Updates& t, Recordset& rs, QStringList& out) {
             // Setting Bild in between ends Notiz's appending. "z" then replaces "xy" instead of
             // being appended to it.
             rs.field("Notiz")->AppendChunk(kv::Variant("xy"));
             rs.field("Bild")->setValue(byteArray({7}));
             rs.field("Notiz")->AppendChunk(kv::Variant("z"));
             rs.Update();
             out << t.rows("SELECT Notiz FROM Blob WHERE Nr = 1");
         },
         "z"},
        {"so does the next record's edit",
         [](Updates& t, Recordset& rs, QStringList& out) {
             // Row 2's first call starts fresh, so the rows read "xy" and "z", not "xyz" on row 2.
             rs.field("Notiz")->AppendChunk(kv::Variant("xy"));
             rs.Update();
             rs.MoveNext();
             rs.field("Notiz")->AppendChunk(kv::Variant("z"));
             rs.Update();
             out << t.rows("SELECT Notiz FROM Blob ORDER BY Nr");
         },
         "xy|z"},
        {"AppendChunk fills a record being added",
         [](Updates& t, Recordset& rs, QStringList& out) {
             rs.AddNew();
             rs.setValue("Nr", kv::Variant(int32_t(3)));
             rs.field("Notiz")->AppendChunk(kv::Variant("p"));
             rs.field("Notiz")->AppendChunk(kv::Variant("q"));
             rs.Update();
             out << t.rows("SELECT Notiz FROM Blob WHERE Nr = 3");
         },
         "pq"},
    };
    for (const BehaviourRow& row : table) {
        SCOPED_TRACE(row.documented);
        raisedBy([&] { run("DROP TABLE Blob"); });
        // A memo and a long binary column in Jet, text and image on the server, so both paths of
        // GetChunk and AppendChunk are exercised.
        run(jet() ? "CREATE TABLE Blob (Nr LONG CONSTRAINT pk PRIMARY KEY, Notiz MEMO, Bild LONGBINARY)"
                  : "CREATE TABLE Blob (Nr INT PRIMARY KEY, Notiz TEXT, Bild IMAGE)");
        {
            auto fill = open(a, "SELECT Nr, Notiz, Bild FROM Blob");
            fill->AddNew();
            fill->setValue("Nr", kv::Variant(int32_t(1)));
            fill->setValue("Notiz", kv::Variant("abcdefghij"));
            fill->setValue("Bild", byteArray({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
            fill->Update();
            // Adds row 2 with only Nr set, which leaves the Null long fields the "empty field" row
            // reads.
            fill->AddNew(kv::Variant("Nr"), kv::Variant(int32_t(2)));
        }
        // Opened after the fill, in Nr order, so each row's steps begin on row 1.
        auto rs = open(a, "SELECT Nr, Notiz, Bild FROM Blob ORDER BY Nr");
        EXPECT_EQ(outcome([&](QStringList& out) { row.steps(*this, *rs, out); }), row.shows);
    }
}

// keysetShows defaults to nullptr, so a row needs only one expectation unless the server's keyset
// cursor shows something else.
struct LockedRow {
    const char* documented;
    int lock;
    std::function<void(Updates&, Recordset&, QStringList&)> steps;
    const char* shows;
    // what a keyset cursor (the server's side) shows where it differs: it
    // reads a row changed meanwhile again when it moves to it
    const char* keysetShows = nullptr;
};

// Resync reads the rows it has again (it does not run the query again):
// the position and the rows stay, their values are the database's.
TEST_P(Updates, ResyncReadsTheRowsAgainWhereTheyAre) {
    auto price = [](Recordset& rs) { return textOf(rs.value("Preis")); };
    const LockedRow table[] = {
        {"the values of every row are read again, the current record stays", adLockOptimistic,
         [&](Updates& t, Recordset& rs, QStringList& out) {
             // The current record is Nr 3 at position 3. b changes rows 3 and 1, and Resync must
             // show 9 there and 8 on row 1 while keeping the position.
             rs.MoveLast();
             t.b->Execute("UPDATE Artikel SET Preis = 9 WHERE Nr = 3");
             t.b->Execute("UPDATE Artikel SET Preis = 8 WHERE Nr = 1");
             rs.Resync();
             out << QString::number(rs.AbsolutePosition()) << textOf(rs.value("Nr")) << price(rs);
             rs.MoveFirst();
             out << price(rs);
         },
         "3|3|9|8"},
        {"rows added to the table meanwhile are not seen", adLockOptimistic,
         [](Updates& t, Recordset& rs, QStringList& out) {
             // Resync reads only the three rows the recordset holds. The inserted Nr 4 is not
             // added, so RecordCount stays 3.
             t.b->Execute("INSERT INTO Artikel VALUES (4, 'Feile', 4.5)");
             rs.Resync();
             out << QString::number(rs.RecordCount());
         },
         "3"},
        {"adAffectCurrent reads the current record only", adLockOptimistic,
         [&](Updates& t, Recordset& rs, QStringList& out) {
             // Every price rises by 10, to 11.5, 12.5 and 13.5. Only row 2 is read again (12.5).
             // Row 1 still shows 1.5 in a static cursor, but 11.5 in a keyset cursor that reads it
             // again on the move.
             t.b->Execute("UPDATE Artikel SET Preis = Preis + 10");
             rs.MoveNext();
             rs.Resync(kv::Variant(int32_t(adAffectCurrent)));
             out << price(rs);
             rs.MoveFirst();
             out << price(rs);
         },
         "12.5|1.5", "12.5|11.5"},
        {"adAffectGroup reads the rows the filter shows", adLockOptimistic,
         [&](Updates& t, Recordset& rs, QStringList& out) {
             // The filter shows rows 2 and 3, which adAffectGroup reads again as 12.5 and 13.5.
             // After the filter is cleared, row 1 shows 1.5 in a static cursor and 11.5 in a
             // keyset cursor.
             rs.setFilter(kv::Variant("Nr >= 2"));
             t.b->Execute("UPDATE Artikel SET Preis = Preis + 10");
             rs.Resync(kv::Variant(int32_t(adAffectGroup)));
             rs.setFilter(kv::Variant(int32_t(adFilterNone)));
             for (; !rs.isEOF(); rs.MoveNext()) out << price(rs);
         },
         "1.5|12.5|13.5", "11.5|12.5|13.5"},
        {"adResyncAllValues (the default) cancels a pending change", adLockBatchOptimistic,
         [&](Updates& t, Recordset& rs, QStringList& out) {
             // The local 5 is pending when b writes 7. Reading all values replaces 5 with 7 and
             // makes the row unmodified (8), so UpdateBatch sends nothing and the table keeps 7.
             rs.setValue("Preis", kv::Variant(5.0));
             rs.Update();
             t.b->Execute("UPDATE Artikel SET Preis = 7 WHERE Nr = 1");
             rs.Resync(kv::Variant::missing(), kv::Variant(int32_t(adResyncAllValues)));
             out << price(rs) << QString::number(rs.Status());
             rs.UpdateBatch();
             out << t.rows("SELECT Preis FROM Artikel WHERE Nr = 1");
         },
         "7|8|7"},
        {"adResyncUnderlyingValues keeps the pending change, UnderlyingValue is the database's; UpdateBatch then "
         "writes the change",
         adLockBatchOptimistic,
         [&](Updates& t, Recordset& rs, QStringList& out) {
             // Value stays 5, UnderlyingValue becomes 7, and OriginalValue keeps the 1.5 read at
             // Open; Status is 2, modified. Since the underlying value now equals the stored 7,
             // UpdateBatch finds the row and writes 5.
             rs.setValue("Preis", kv::Variant(5.0));
             rs.Update();
             t.b->Execute("UPDATE Artikel SET Preis = 7 WHERE Nr = 1");
             rs.Resync(kv::Variant(int32_t(adAffectAll)), kv::Variant(int32_t(adResyncUnderlyingValues)));
             const auto f = rs.field("Preis");
             out << textOf(f->Value()) << textOf(f->UnderlyingValue()) << textOf(f->OriginalValue())
                 << QString::number(rs.Status());
             rs.UpdateBatch();
             out << t.rows("SELECT Preis FROM Artikel WHERE Nr = 1");
         },
         "5|7|1.5|2|5"},
        {"a conflict of UpdateBatch: the conflicting rows' underlying values read again, UpdateBatch succeeds",
         adLockBatchOptimistic,
         [&](Updates& t, Recordset& rs, QStringList& out) {
             // The first UpdateBatch conflicts on row 1. Reading only that row's underlying values
             // makes the second UpdateBatch match the stored 7, so it writes 5 and raises nothing.
             rs.setValue("Preis", kv::Variant(5.0));
             rs.Update();
             t.b->Execute("UPDATE Artikel SET Preis = 7 WHERE Nr = 1");
             out << errorCode(raisedBy([&] { rs.UpdateBatch(); }).number);
             rs.setFilter(kv::Variant(int32_t(adFilterConflictingRecords)));
             out << QString::number(rs.RecordCount());
             rs.Resync(kv::Variant(int32_t(adAffectGroup)), kv::Variant(int32_t(adResyncUnderlyingValues)));
             out << errorCode(raisedBy([&] { rs.UpdateBatch(); }).number);
             out << t.rows("SELECT Preis FROM Artikel WHERE Nr = 1");
         },
         "80040E38|1|0|5"},
        {"a row deleted meanwhile: the error once the others are read, the row leaves, the current record stays",
         adLockOptimistic,
         [&](Updates& t, Recordset& rs, QStringList& out) {
             // Row 2 is gone. The error comes only after rows 1 and 3 have been read again, so the
             // last row shows 9, and the current record stays at Nr 1, position 1.
             t.b->Execute("DELETE FROM Artikel WHERE Nr = 2");
             t.b->Execute("UPDATE Artikel SET Preis = 9 WHERE Nr = 3");
             out << errorCode(raisedBy([&] { rs.Resync(); }).number);
             out << QString::number(rs.RecordCount()) << QString::number(rs.AbsolutePosition())
                 << textOf(rs.value("Nr"));
             rs.MoveLast();
             out << price(rs);
         },
         "80040E38|2|1|1|9"},
        {"adFilterConflictingRecords finds it; its values only through OriginalValue", adLockOptimistic,
         [&](Updates& t, Recordset& rs, QStringList& out) {
             // The vanished row stays reachable through the conflict filter with the status the
             // row expects, 262144. Its Name is readable only through OriginalValue, while Value
             // raises.
             t.b->Execute("DELETE FROM Artikel WHERE Nr = 2");
             raisedBy([&] { rs.Resync(); });
             rs.setFilter(kv::Variant(int32_t(adFilterConflictingRecords)));
             out << QString::number(rs.RecordCount()) << QString::number(rs.Status())
                 << textOf(rs.field("Name")->OriginalValue());
             out << errorCode(raisedBy([&] { rs.value("Name"); }).number);
         },
         "1|262144|Hammer|80040E23"},
        {"the current record deleted meanwhile: no current record until the next move", adLockOptimistic,
         [&](Updates& t, Recordset& rs, QStringList& out) {
             // The current record is row 2 when it vanishes. Reading a value raises until MoveNext
             // reaches Nr 3.
             rs.MoveNext();
             t.b->Execute("DELETE FROM Artikel WHERE Nr = 2");
             raisedBy([&] { rs.Resync(); });
             out << errorCode(raisedBy([&] { rs.value("Nr"); }).number);
             rs.MoveNext();
             out << textOf(rs.value("Nr"));
         },
         "3021|3"},
        {"AffectRecords and ResyncValues outside their enumerations: 3001", adLockOptimistic,
         [&](Updates&, Recordset& rs, QStringList& out) {
             // 5 lies outside the AffectEnum and 3 outside ResyncEnum, so each call raises 3001.
             out << errorCode(raisedBy([&] { rs.Resync(kv::Variant(int32_t(5))); }).number);
             out << errorCode(raisedBy([&] { rs.Resync(kv::Variant::missing(), kv::Variant(int32_t(3))); }).number);
         },
         "3001|3001"},
    };
    for (const LockedRow& row : table) {
        SCOPED_TRACE(row.documented);
        // The Artikel rows start at 1.5, 2.5 and 3.5 for every row of the table, and the expected
        // prices above are built on these.
        raisedBy([&] { run("DROP TABLE Artikel"); });
        run(jet() ? "CREATE TABLE Artikel (Nr LONG CONSTRAINT pk PRIMARY KEY, Name TEXT(20), Preis DOUBLE)"
                  : "CREATE TABLE Artikel (Nr INT PRIMARY KEY, Name VARCHAR(20), Preis FLOAT)");
        run("INSERT INTO Artikel VALUES (1, 'Zange', 1.5);"
            "INSERT INTO Artikel VALUES (2, 'Hammer', 2.5);"
            "INSERT INTO Artikel VALUES (3, 'Säge', 3.5)");
        auto rs = open(a, "SELECT Nr, Name, Preis FROM Artikel ORDER BY Nr", row.lock);
        // The keyset expectation is used only on the server side, and only where the row gives
        // one.
        const bool keyset = GetParam().location == adUseServer && row.keysetShows;
        EXPECT_EQ(outcome([&](QStringList& out) { row.steps(*this, *rs, out); }),
                  keyset ? row.keysetShows : row.shows);
    }
}

// Resync of rows without a key: the query runs again and each row takes the
// values at its position, while the recordset holds the rows as it read
// them; once it wrote a row it cannot tell them apart and refuses. Read-only
// recordsets: the server-side ones are read again, a client-side one
// cannot be (3251), nor a forward-only one.
TEST_P(Updates, ResyncOfRowsWithoutAKeyAndOfReadOnlyRecordsets) {
    // Notiz has no key. Resync runs the query again, and row 2 takes the values found at position
    // 2, here "zwei", which assumes the query returns the rows in the same order.
    notiz();
    auto rs = open(a, "SELECT Kunde, Text FROM Notiz");
    b->Execute("UPDATE Notiz SET Text = 'zwei' WHERE Text = 'zweite'");
    rs->MoveNext();
    rs->Resync();
    EXPECT_EQ(textOf(rs->value("Text")), "zwei");
    EXPECT_EQ(rs->AbsolutePosition(), 2);
    // Once this recordset has written a row it can no longer match rows by position. Resync is
    // refused, and the local "Müller" stays.
    rs->setValue("Kunde", kv::Variant("Müller"));
    rs->Update();
    EXPECT_EQ(errorCode(raisedBy([&] { rs->Resync(); }).number), "80004005");
    EXPECT_EQ(textOf(rs->value("Kunde")), "Müller");

    // A read-only recordset can be read again on the server side only. On the client side it
    // raises 3251.
    auto readOnly = open(a, "SELECT Kunde, Text FROM Notiz", adLockReadOnly);
    EXPECT_EQ(errorCode(raisedBy([&] { readOnly->Resync(); }).number),
              GetParam().location == adUseClient ? "3251" : "0");
    // Execute gives a forward-only recordset, which Resync also refuses with 3251.
    auto forwardOnly = a->Execute("SELECT Kunde, Text FROM Notiz");
    EXPECT_EQ(errorCode(raisedBy([&] { forwardOnly->Resync(); }).number), "3251");
}

// An open client-side recordset is connected again by setting its
// ActiveConnection (then UpdateBatch sends what changed while it was
// disconnected); an open server-side one refuses (3705).
TEST_P(Updates, ADisconnectedRecordsetIsConnectedAgain) {
    // Built once for the "by a connect string" row, whose lambda takes it by reference.
    const QString connectString =
        jet() ? kvtest::jetConnectString(file) : server->connectString(QStringLiteral("Daten"));
    const BehaviourRow table[] = {
        {"changes made while disconnected are sent by UpdateBatch through the connection set",
         [](Updates& t, Recordset& rs, QStringList& out) {
             // An empty connection disconnects the recordset. Its batch Update then only caches
             // the change.
             rs.setActiveConnection(std::shared_ptr<Connection>());
             rs.setValue("Saldo", kv::Variant(int32_t(70)));
             rs.Update();
             // ActiveConnection returns the very pointer set, so the check prints "1". After
             // UpdateBatch the row is unmodified again, status 8.
             rs.setActiveConnection(t.b);
             out << QString::number(rs.ActiveConnection() == t.b);
             rs.UpdateBatch();
             out << t.rows("SELECT Nr, Saldo FROM Konto ORDER BY Nr") << QString::number(rs.Status());
         },
         "1|1/70|2/200|8"},
        {"rows added and deleted while disconnected too",
         [](Updates& t, Recordset& rs, QStringList& out) {
             // Nr 3 is added and the first row, Nr 1, is deleted while disconnected. UpdateBatch
             // then sends both through a, leaving 2/200 and 3/5.
             rs.setActiveConnection(std::shared_ptr<Connection>());
             rs.AddNew();
             rs.setValue("Nr", kv::Variant(int32_t(3)));
             rs.setValue("Saldo", kv::Variant(int32_t(5)));
             rs.Update();
             rs.MoveFirst();
             rs.Delete();
             rs.setActiveConnection(t.a);
             rs.UpdateBatch();
             out << t.rows("SELECT Nr, Saldo FROM Konto ORDER BY Nr");
         },
         "2/200|3/5"},
        {"a row another user changed meanwhile is a conflict as before",
         [](Updates& t, Recordset& rs, QStringList& out) {
             rs.setActiveConnection(std::shared_ptr<Connection>());
             rs.setValue("Saldo", kv::Variant(int32_t(70)));
             rs.Update();
             // b changes row 1 while rs holds its cached 70. After reconnecting, the batch finds a
             // conflict and the table keeps 150.
             t.b->Execute("UPDATE Konto SET Saldo = 150 WHERE Nr = 1");
             rs.setActiveConnection(t.a);
             out << errorCode(raisedBy([&] { rs.UpdateBatch(); }).number);
             out << t.rows("SELECT Saldo FROM Konto WHERE Nr = 1");
         },
         "80040E38|150"},
        {"by a connect string",
         [&](Updates& t, Recordset& rs, QStringList& out) {
             rs.setActiveConnection(std::shared_ptr<Connection>());
             rs.setValue("Saldo", kv::Variant(int32_t(70)));
             rs.Update();
             // Set late-bound by name with a string. The recordset then reaches the database
             // through a connection made from that string.
             kv::setProperty(&rs, "ActiveConnection", kv::Variant(connectString));
             rs.UpdateBatch();
             out << t.rows("SELECT Saldo FROM Konto WHERE Nr = 1");
         },
         "70"},
        {"a closed connection cannot be set (3709)",
         [](Updates& t, Recordset& rs, QStringList& out) {
             auto closed = t.connect();
             closed->Close();
             // Setting a closed connection raises 3709.
             out << errorCode(raisedBy([&] { rs.setActiveConnection(closed); }).number);
         },
         "3709"},
        {"closing the connection set closes the recordset",
         [](Updates& t, Recordset& rs, QStringList& out) {
             auto c = t.connect();
             rs.setActiveConnection(std::shared_ptr<Connection>());
             // Connecting to c after the disconnect makes the recordset depend on c. Closing c
             // then closes the recordset, whose State becomes 0.
             rs.setActiveConnection(c);
             c->Close();
             out << QString::number(rs.State());
         },
         "0"},
    };
    for (const BehaviourRow& row : table) {
        SCOPED_TRACE(row.documented);
        raisedBy([&] { run("DROP TABLE Konto"); });
        konto();
        auto rs = open(a, "SELECT Nr, Saldo FROM Konto ORDER BY Nr", adLockBatchOptimistic);
        // Server side: setting ActiveConnection on the open recordset raises 3705, and the row's
        // steps are skipped.
        if (GetParam().location == adUseServer) {
            EXPECT_EQ(errorCode(raisedBy([&] { rs->setActiveConnection(b); }).number), "3705");
            continue;
        }
        EXPECT_EQ(outcome([&](QStringList& out) { row.steps(*this, *rs, out); }), row.shows);
    }
}

// Filter with a FilterGroupEnum value or an array of bookmarks.
TEST_P(Updates, FilterGroupsAndBookmarks) {
    // Lists Status and the original Name of each visible row. OriginalValue is used because a
    // deleted row's Value raises.
    auto names = [](Recordset& rs, QStringList& out) {
        for (rs.MoveFirst(); !rs.isEOF(); rs.MoveNext())
            out << QString::number(rs.Status()) + u'/' + textOf(rs.field("Name")->OriginalValue());
    };
    // Always searches from the first record, so the previous position does not matter. The Update
    // is cached under a batch lock and sent at once under an optimistic one.
    auto set = [](Recordset& rs, const char* name, int menge) {
        rs.Find(QStringLiteral("Name = '%1'").arg(QLatin1String(name)), 0, adSearchForward,
                kv::Variant(int32_t(adBookmarkFirst)));
        rs.setValue("Menge", kv::Variant(int32_t(menge)));
        rs.Update();
    };
    const LockedRow table[] = {
        {"adFilterPendingRecords shows the rows changed and not yet sent; Filter reads the value set",
         adLockBatchOptimistic,
         [&](Updates&, Recordset& rs, QStringList& out) {
             set(rs, "B", 5);
             // Only B is pending. Filter() gives back the enum value as the number 1.
             rs.setFilter(kv::Variant(int32_t(adFilterPendingRecords)));
             out << QString::number(rs.RecordCount()) << textOf(rs.value("Name")) << textOf(rs.Filter());
         },
         "1|B|1"},
        {"rows added and deleted are pending too", adLockBatchOptimistic,
         [&](Updates&, Recordset& rs, QStringList& out) {
             // MoveLast is C, which is deleted. D is added and A is set to 9. The pending rows
             // show as A modified (2), C deleted (4) and D new (1).
             rs.MoveLast();
             rs.Delete();
             rs.AddNew(kv::Variant("Name"), kv::Variant("D"));
             set(rs, "A", 9);
             rs.setFilter(kv::Variant(int32_t(adFilterPendingRecords)));
             names(rs, out);
         },
         "2/A|4/C|1/D"},
        {"a deleted row's Value raises 80040E23, so do its edit and Delete", adLockBatchOptimistic,
         [&](Updates&, Recordset& rs, QStringList& out) {
             // The filter shows the deleted C. Reading it, editing it and deleting it again each
             // raise 80040E23.
             rs.MoveLast();
             rs.Delete();
             rs.setFilter(kv::Variant(int32_t(adFilterPendingRecords)));
             out << errorCode(raisedBy([&] { rs.value("Name"); }).number);
             out << errorCode(raisedBy([&] { rs.setValue("Menge", kv::Variant(int32_t(1))); }).number);
             out << errorCode(raisedBy([&] { rs.Delete(); }).number);
         },
         "80040E23|80040E23|80040E23"},
        {"an optimistic recordset sends each change at once: nothing is pending", adLockOptimistic,
         [&](Updates&, Recordset& rs, QStringList& out) {
             set(rs, "B", 5);
             rs.setFilter(kv::Variant(int32_t(adFilterPendingRecords)));
             out << QString::number(rs.RecordCount());
         },
         "0"},
        {"adFilterAffectedRecords: the rows the last UpdateBatch sent", adLockBatchOptimistic,
         [&](Updates&, Recordset& rs, QStringList& out) {
             set(rs, "B", 5);
             set(rs, "C", 6);
             // After UpdateBatch, the affected filter shows the two rows it sent, both unmodified
             // again (8).
             rs.UpdateBatch();
             rs.setFilter(kv::Variant(int32_t(adFilterAffectedRecords)));
             names(rs, out);
         },
         "8/B|8/C"},
        {"... the row of the last Delete", adLockBatchOptimistic,
         [&](Updates&, Recordset& rs, QStringList& out) {
             set(rs, "B", 5);
             // B's change stays pending, but the last Delete was of A, so the affected filter
             // shows only A, marked deleted (4).
             rs.MoveFirst();
             rs.Delete();
             rs.setFilter(kv::Variant(int32_t(adFilterAffectedRecords)));
             names(rs, out);
         },
         "4/A"},
        {"adFilterConflictingRecords: the rows the last UpdateBatch could not send", adLockBatchOptimistic,
         [&](Updates& t, Recordset& rs, QStringList& out) {
             set(rs, "B", 5);
             set(rs, "C", 6);
             // b changes B under the batch. B's status is 2 + 2048 = 2050, modified with the
             // concurrency violation flag, and C is written.
             t.b->Execute("UPDATE Posten SET Menge = 20 WHERE Name = 'B'");
             out << errorCode(raisedBy([&] { rs.UpdateBatch(); }).number);
             rs.setFilter(kv::Variant(int32_t(adFilterConflictingRecords)));
             names(rs, out);
         },
         "80040E38|2050/B"},
        {"adFilterFetchedRecords and adFilterNone show every row", adLockBatchOptimistic,
         [&](Updates&, Recordset& rs, QStringList& out) {
             // A criterion filter shows one row. Switching to fetched records shows all three
             // again, and adFilterNone shows three with Filter() read as 0.
             rs.setFilter(kv::Variant("Name = 'A'"));
             rs.setFilter(kv::Variant(int32_t(adFilterFetchedRecords)));
             out << QString::number(rs.RecordCount());
             rs.setFilter(kv::Variant(int32_t(adFilterNone)));
             out << QString::number(rs.RecordCount()) << textOf(rs.Filter());
         },
         "3|3|0"},
        {"an array of bookmarks shows those rows", adLockBatchOptimistic,
         [&](Updates&, Recordset& rs, QStringList& out) {
             // Bookmarks of the first and the last row show A and C. Filter() then holds the array
             // itself.
             const kv::Variant first = rs.Bookmark();
             rs.MoveLast();
             rs.setFilter(kv::Variant::array({first, rs.Bookmark()}));
             names(rs, out);
             out << QString::number(rs.Filter().isArray());
         },
         "8/A|8/C|1"},
        {"a value of no FilterGroupEnum: 3001, the filter stays", adLockBatchOptimistic,
         [&](Updates&, Recordset& rs, QStringList& out) {
             // 4 lies in the gap between adFilterFetchedRecords (3) and adFilterConflictingRecords
             // (5), so it raises 3001 and the criterion set before stays.
             rs.setFilter(kv::Variant("Name = 'A'"));
             out << errorCode(raisedBy([&] { rs.setFilter(kv::Variant(int32_t(4))); }).number);
             out << QString::number(rs.RecordCount()) << textOf(rs.Filter());
         },
         "3001|1|Name = 'A'"},
    };
    for (const LockedRow& row : table) {
        SCOPED_TRACE(row.documented);
        raisedBy([&] { run("DROP TABLE Posten"); });
        posten();
        // The filter cases need a third row, C/3.
        run("INSERT INTO Posten VALUES ('C', 3)");
        auto rs = open(a, "SELECT Name, Menge FROM Posten ORDER BY Name", row.lock);
        EXPECT_EQ(outcome([&](QStringList& out) { row.steps(*this, *rs, out); }), row.shows);
    }
}

// The constants of the filter groups and of Resync, by name, as a
// late-bound host reads them from the type library.
TEST(UpdatesConstants, FilterGroupsAndResyncValuesAreKnownByName) {
    // Collects every enumerator key of the ADODB namespace into one map. A name that occurs in two
    // enumerations would keep only the value read last.
    std::map<QString, int> known;
    for (int e = 0; e < ADODB::staticMetaObject.enumeratorCount(); ++e) {
        const QMetaEnum values = ADODB::staticMetaObject.enumerator(e);
        for (int k = 0; k < values.keyCount(); ++k) known[QString::fromLatin1(values.key(k))] = values.value(k);
    }
    const std::pair<const char*, int> expected[] = {
        {"adFilterNone", 0},
        {"adFilterPendingRecords", 1},
        {"adFilterAffectedRecords", 2},
        {"adFilterFetchedRecords", 3},
        {"adFilterConflictingRecords", 5},
        {"adResyncUnderlyingValues", 1},
        {"adResyncAllValues", 2},
        {"adAffectGroup", 2},
    };
    // ASSERT stops at the first missing name, so a lookup never inserts a default 0 that could
    // match adFilterNone.
    for (const auto& [name, value] : expected) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(known.count(QString::fromLatin1(name)));
        EXPECT_EQ(known[QString::fromLatin1(name)], value);
    }
}

// Find takes one criterion; "and" and "or" inside quoted text or a
// bracketed name are part of it. Filter joins criteria with AND and OR.
TEST_P(Updates, FindAndFilterReadQuotedTextWhole) {
    // Rows 3 and 4 have names that contain "and" and "or", so a Find that split its criterion on
    // those words would fail.
    konto();
    run("INSERT INTO Konto (Nr, Name, Saldo) VALUES (3, 'Müller and Sohn', 1);"
        "INSERT INTO Konto (Nr, Name, Saldo) VALUES (4, 'A or B', 2)");
    auto rs = open(a, "SELECT Nr, Name FROM Konto ORDER BY Nr");
    const struct {
        const char* documented;
        const char* criteria;
        const char* shows;
    } finds[] = {
        {"'and' inside a quoted value", "Name = 'Müller and Sohn'", "3"},
        {"'or' inside a quoted value", "Name = 'A or B'", "4"},
        {"a bracketed name", "[Name] = 'A or B'", "4"},
        {"two criteria: 3001", "Name = 'Meier' AND Nr = 1", "3001"},
        {"two criteria with OR: 3001", "Name = 'Meier' or Nr = 1", "3001"},
    };
    for (const auto& f : finds) {
        SCOPED_TRACE(f.documented);
        EXPECT_EQ(outcome([&](QStringList& out) {
                      // Every Find starts from the first record. When Find raises 3001, nothing is
                      // appended before the error code.
                      rs->Find(QString::fromUtf8(f.criteria), 0, adSearchForward,
                               kv::Variant(int32_t(adBookmarkFirst)));
                      out << textOf(rs->value("Nr"));
                  }),
                  f.shows);
    }
    // The OR matches Nr 3 by name and Nr 1 by number, giving 2. The AND matches only Nr 4.
    rs->setFilter(kv::Variant(QStringLiteral("Name = 'Müller and Sohn' OR Nr = 1")));
    EXPECT_EQ(rs->RecordCount(), 2);
    rs->setFilter(kv::Variant(QStringLiteral("Name = 'A or B' AND Nr = 4")));
    EXPECT_EQ(rs->RecordCount(), 1);
}

// A clone shares the rows and their pending changes; late-bound too.
TEST_P(Updates, ACloneSharesTheRowsAndTheirPendingChanges) {
    const BehaviourRow table[] = {
        {"Clone is callable late-bound; the clone starts at the first record",
         [](Updates&, Recordset& rs, QStringList& out) {
             rs.MoveLast();
             // The late-bound call returns a clone positioned on Nr 1 while rs stays on the last
             // record, Nr 2.
             const kv::Variant clone = kv::callMethod(&rs, QStringLiteral("Clone"));
             out << textOf(clone.as<Recordset>()->value("Nr")) << textOf(rs.value("Nr"));
         },
         "1|2"},
        {"an edit through the clone is pending in the recordset; its UpdateBatch sends it",
         [](Updates& t, Recordset& rs, QStringList& out) {
             // The clone's Update is pending in rs as well, with status 2 and the value 70. The
             // UpdateBatch of rs sends it, and the clone then shows status 8.
             const kv::Variant clone = kv::callMethod(&rs, QStringLiteral("Clone"));
             clone.as<Recordset>()->setValue("Saldo", kv::Variant(int32_t(70)));
             clone.as<Recordset>()->Update();
             out << QString::number(rs.Status()) << textOf(rs.value("Saldo"));
             rs.UpdateBatch();
             out << t.rows("SELECT Nr, Saldo FROM Konto ORDER BY Nr")
                 << QString::number(clone.as<Recordset>()->Status());
         },
         "2|70|1/70|2/200|8"},
        {"a delete through the clone too",
         [](Updates& t, Recordset& rs, QStringList& out) {
             // Calls the C++ clone() directly rather than late-bound. The delete of the first row
             // through the clone is sent by rs's UpdateBatch.
             auto clone = rs.clone();
             clone->Delete();
             rs.UpdateBatch();
             out << t.rows("SELECT Nr FROM Konto");
         },
         "2"},
        {"Clone(adLockReadOnly) cannot be changed",
         [](Updates&, Recordset& rs, QStringList& out) {
             // A read-only clone refuses an edit with 3251.
             const kv::Variant clone =
                 kv::callMethod(&rs, QStringLiteral("Clone"), {kv::Variant(int32_t(adLockReadOnly))});
             out << errorCode(
                 raisedBy([&] { clone.as<Recordset>()->setValue("Saldo", kv::Variant(int32_t(1))); }).number);
         },
         "3251"},
        {"any other lock: 3001",
         [](Updates&, Recordset& rs, QStringList& out) {
             // Clone takes only adLockReadOnly or no lock at all. An optimistic lock raises 3001.
             out << errorCode(raisedBy([&] {
                                  kv::callMethod(&rs, QStringLiteral("Clone"),
                                                 {kv::Variant(int32_t(adLockOptimistic))});
                              }).number);
         },
         "3001"},
    };
    for (const BehaviourRow& row : table) {
        SCOPED_TRACE(row.documented);
        raisedBy([&] { run("DROP TABLE Konto"); });
        konto();
        auto rs = open(a, "SELECT Nr, Saldo FROM Konto ORDER BY Nr", adLockBatchOptimistic);
        EXPECT_EQ(outcome([&](QStringList& out) { row.steps(*this, *rs, out); }), row.shows);
    }
}

// EditMode and Status through an edit in batch mode.
TEST_P(Updates, EditModeAndStatusFollowTheEdit) {
    // Each entry is EditMode/Status. The sequence is 0/8 at rest, 1/8 editing, 0/8 after
    // CancelUpdate with the read 100 back, and 0/2 once the Update is cached. AddNew gives 2/1,
    // its Update gives 0/1, and UpdateBatch gives 0/8 again.
    konto();
    auto rs = open(a, "SELECT Nr, Saldo FROM Konto ORDER BY Nr", adLockBatchOptimistic);
    auto state = [&] { return QString::number(rs->EditMode()) + u'/' + QString::number(rs->Status()); };
    QStringList seen{state()};
    rs->setValue("Saldo", kv::Variant(int32_t(1)));
    seen << state();
    rs->CancelUpdate();
    seen << state() + u'/' + textOf(rs->value("Saldo"));
    rs->setValue("Saldo", kv::Variant(int32_t(1)));
    rs->Update();
    seen << state();
    rs->AddNew();
    seen << state();
    rs->setValue("Nr", kv::Variant(int32_t(3)));
    rs->Update();
    seen << state();
    rs->UpdateBatch();
    seen << state();
    EXPECT_EQ(seen, (QStringList{"0/8", "1/8", "0/8/100", "0/2", "2/1", "0/1", "0/8"}));
}

// A keyset cursor (the server's side) shows the values its rows have when it
// moves to them: another connection's change and one of its own connection
// are seen, and its update of such a row then goes through; a row deleted
// meanwhile leaves it. A static cursor (the client's side) keeps the values
// it read: its update of a row changed meanwhile is refused.
TEST_P(Updates, AKeysetCursorShowsTheValuesItsRowsHaveNow) {
    // The server side uses a keyset cursor and the client side a static one, as open() chooses.
    const bool keyset = GetParam().location == adUseServer;
    const struct {
        const char* what;
        bool ownConnection;  // the change comes through the recordset's own connection
        const char* change;
        bool backAgain;  // moves to row 2 and back to row 1
        const char* seen;    // Saldo of the row moved to (keyset; "" when it left the cursor)
        const char* stored;  // the row afterwards, after the recordset added 1 to its Saldo
    } table[] = {
        // the finding: the keyset cursor showed the values read, and its update failed (0x80040E38)
        {"another connection changes the next row", false, "UPDATE Konto SET Saldo = 250 WHERE Nr = 2", false,
         "250", "2/Huber/251"},
        // the neighbours
        {"... the current row: seen once moved away and back", false, "UPDATE Konto SET Saldo = 150 WHERE Nr = 1",
         true, "150", "1/Meier/151"},
        {"its own connection changes the next row", true, "UPDATE Konto SET Saldo = 250 WHERE Nr = 2", false, "250",
         "2/Huber/251"},
        {"another connection deletes the next row", false, "DELETE FROM Konto WHERE Nr = 2", false, "", ""},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        raisedBy([&] { run("DROP TABLE Konto"); });
        konto();
        auto rs = open(a, "SELECT Nr, Name, Saldo FROM Konto ORDER BY Nr");
        (row.ownConnection ? a : b)->Execute(QString::fromLatin1(row.change));
        // The move is needed: a keyset cursor reads a row's current values only when it moves onto
        // it.
        rs->MoveNext();
        if (row.backAgain) rs->MovePrevious();
        const int nr = row.backAgain ? 1 : 2;
        // Only the deleted row, which has an empty "seen", leaves a keyset cursor and puts it at
        // EOF. A static cursor still shows Nr 2 with its 200.
        const bool gone = keyset && !*row.seen;
        EXPECT_EQ(rs->isEOF(), gone);
        if (gone) {
            EXPECT_EQ(rows("SELECT Nr FROM Konto"), QStringList{"1"});
            continue;
        }
        EXPECT_EQ(rs->value("Nr").toLong(), nr);
        // The values konto() inserted, which a static cursor keeps showing.
        const long before = nr == 1 ? 100 : 200;
        EXPECT_EQ(rs->value("Saldo").toLong(), keyset ? QString::fromLatin1(row.seen).toLong() : before);
        // Adds 1 to what is shown. A keyset cursor turns 250 into 251 or 150 into 151, which are
        // written. A static cursor turns 200 into 201, which is refused, because its comparison no
        // longer matches the stored row.
        rs->setValue("Saldo", kv::Variant(int32_t(rs->value("Saldo").toLong() + 1)));
        const Raised r = raisedBy([&] { rs->Update(); });
        if (keyset) {
            EXPECT_EQ(r.number, 0) << r.text.toStdString();
            EXPECT_EQ(rows(QStringLiteral("SELECT Nr, Name, Saldo FROM Konto WHERE Nr = %1").arg(nr)),
                      QStringList{QString::fromLatin1(row.stored)});
        } else {
            EXPECT_EQ(r.number, kRowNotFound) << r.text.toStdString();
            rs->CancelUpdate();
        }
    }
}

// The four combinations of Jet or server with server- or client-side cursor. Setting::name becomes
// each test's suffix.
INSTANTIATE_TEST_SUITE_P(ProvidersAndCursors, Updates,
                         ::testing::Values(Setting{"JetServerSide", false, adUseServer},
                                           Setting{"JetClientSide", false, adUseClient},
                                           Setting{"SqlServerServerSide", true, adUseServer},
                                           Setting{"SqlServerClientSide", true, adUseClient}),
                         [](const ::testing::TestParamInfo<Setting>& info) { return info.param.name; });

}  // namespace
