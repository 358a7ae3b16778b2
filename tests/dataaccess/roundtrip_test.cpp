// The texts that the builders and the generator write run on real
// databases and do what they say: statements of KVADOUtilities on a Jet
// file, generated procedures on the local server, generated Jet statements
// with their parameters.
#include "dataaccess/KVADOUtilities.h"
#include "dataaccess/KVADOXUtilities.h"

#include "DataAccessTest.h"

#include "platform/ado/Command.h"
#include "platform/ado/Parameter.h"

#include <gtest/gtest.h>

using namespace KVBAdo;
using namespace ADODB;
using namespace kvtest;

namespace {

// Builds a date-time Variant from calendar parts; hour, minute and second default to zero, so
// when(2024, 3, 7) is midnight of that day.
kv::Variant when(int y, int m, int d, int h = 0, int n = 0, int s = 0) {
    return kv::Variant::fromDateTime(QDateTime(QDate(y, m, d), QTime(h, n, s)));
}

// Group 1 holds the prices 2, 2 and 5; group 2 one price of 100.
void fillGroups(Connection& conn) {
    // Clears the table first, so every call leaves exactly these four rows, whatever earlier steps
    // inserted or deleted.
    conn.Execute("DELETE FROM Artikel");
    // Each row is Nr, Gruppe, Preis. The first two are cast to int when formatted, while the price
    // goes through QString::arg(double), so 2.0 is written as 2 and 100.0 as 100.
    const double prices[][3] = {{1, 1, 2.0}, {2, 1, 2.0}, {3, 1, 5.0}, {4, 2, 100.0}};
    for (const auto& p : prices)
        conn.Execute(QString("INSERT INTO Artikel (Nr, Gruppe, Preis) VALUES (%1, %2, %3)")
                         .arg(int(p[0]))
                         .arg(int(p[1]))
                         .arg(p[2]));
}

// Counts the rows matched by the SELECT that BuildSelectStatement makes from the dictionary's
// column/value pairs. It walks the recordset to EOF rather than relying on a record count.
int countWhere(Connection& conn, KVADOUtilities& u, kv::Dictionary& dict) {
    auto rs = conn.Execute(u.BuildSelectStatement(&dict, "Kunden").toString());
    int n = 0;
    while (!rs->isEOF()) {
        ++n;
        rs->MoveNext();
    }
    return n;
}

}  // namespace

TEST(RoundTrip, BuiltStatementsOnAJetFile) {
    JetFile db;
    createCustomers(db.conn());
    KVADOUtilities u;
    // A nonzero hour, minute and second make the round trip check the time part as well as the
    // day.
    const kv::Variant date = when(2024, 3, 7, 14, 5, 9);
    const kv::Variant amount(kv::Currency::fromDouble(12.34));
    // The name carries a quote and a semicolon, and the code carries a quote. Reading them back
    // unchanged shows the builder writes them as literals that the database keeps as data.
    auto full = customerRow({kv::Variant(int32_t(7)), kv::Variant("O'Brien; DROP TABLE Kunden"), kv::Variant(1234.5),
                             date, kv::Variant(true), amount, kv::Variant("K'1")});
    // Row 8 has only its key set. It is the row the Null criteria below must find, and its Nulls
    // keep the single-column criteria from matching more than one row.
    auto empty = customerRow({kv::Variant(int32_t(8)), kv::Variant::null(), kv::Variant::null(), kv::Variant::null(),
                              kv::Variant::null(), kv::Variant::null(), kv::Variant::null()});
    db.conn().Execute(u.BuildInsertStatement(full.get(), "Kunden").toString());
    db.conn().Execute(u.BuildInsertStatement(empty.get(), "Kunden").toString());

    // The same key dictionary serves the SELECT, the WHERE clause of the UPDATE and the final
    // DELETE.
    auto byKey = dictionaryOf({{"Nr", kv::Variant(int32_t(7))}});
    auto rs = db.conn().Execute(u.BuildSelectStatement(byKey.get(), "Kunden").toString());
    ASSERT_FALSE(rs->isEOF());
    EXPECT_EQ(rs->value("Name"), kv::Variant("O'Brien; DROP TABLE Kunden"));
    EXPECT_DOUBLE_EQ(rs->value("Preis").toDouble(), 1234.5);
    EXPECT_DOUBLE_EQ(rs->value("Datum").toDate(), date.toDate());
    EXPECT_TRUE(rs->value("Aktiv").toBool());
    EXPECT_DOUBLE_EQ(rs->value("Betrag").toDouble(), 12.34);
    // The value is compared after trimming, so only the characters written count and not any
    // trailing blanks the column returns.
    EXPECT_EQ(rs->value("Code").toString().trimmed(), "K'1");
    rs->Close();

    // Every literal form finds its row again.
    const std::pair<QString, kv::Variant> criteria[] = {
        {"Name", kv::Variant("O'Brien; DROP TABLE Kunden")},
        {"Preis", kv::Variant(1234.5)},
        {"Datum", date},
        {"Betrag", amount},
        {"Kunden.Nr", kv::Variant(int32_t(7))},
    };
    // Each criterion holds one column, and every one must match row 7 alone, including the
    // table-qualified Kunden.Nr.
    for (const auto& [column, value] : criteria) {
        auto dict = dictionaryOf({{column, value}});
        EXPECT_EQ(countWhere(db.conn(), u, *dict), 1) << column.toStdString();
    }
    // Two Null values must select row 8 and only that row. A Null criterion therefore has to match
    // Null fields rather than compare them with =, which would match nothing.
    auto nulls = dictionaryOf({{"Name", kv::Variant::null()}, {"Datum", kv::Variant::null()}});
    EXPECT_EQ(countWhere(db.conn(), u, *nulls), 1);

    // UPDATE of the fields changed in a recordset read from the table.
    auto edit = std::make_shared<Recordset>();
    // A client cursor with optimistic locking keeps the values read as originals. The builder
    // compares these with the edited values to decide what goes into SET.
    edit->setCursorLocation(adUseClient);
    edit->Open(kv::Variant("SELECT * FROM Kunden WHERE Nr = 7"), kv::Variant(kv::ObjectRef(db.connPtr())),
               adOpenStatic, adLockOptimistic);
    edit->setValue("Nr", kv::Variant(int32_t(99)));  // a key: never in the SET list
    // With only the key changed, the built statement is empty, so a caller can tell there is
    // nothing to execute.
    EXPECT_TRUE(u.BuildUpdateStatement(byKey.get(), edit.get(), "Kunden").isEmpty());
    edit->setValue("Name", kv::Variant("Meier"));
    edit->setValue("Preis", kv::Variant(0.5));
    edit->setValue("Datum", kv::Variant::null());
    const QString update = u.BuildUpdateStatement(byKey.get(), edit.get(), "Kunden").toString();
    // The exact text is pinned, spacing included: bracketed names, a quoted string, the double
    // written as 0.5, Null written as NULL, and the WHERE clause taken from the key dictionary.
    EXPECT_EQ(update, "UPDATE Kunden SET [Name]='Meier',[Preis]=0.5,[Datum]=NULL WHERE [Nr]  = 7 ");
    // The recordset's own pending edits, among them Nr 99, are discarded. Only the built statement
    // then changes the row, and Nr stays 7 for its WHERE clause.
    edit->CancelUpdate();
    edit->Close();
    db.conn().Execute(update);
    EXPECT_EQ(scalar(db.conn(), "SELECT Name FROM Kunden WHERE Nr = 7"), kv::Variant("Meier"));
    EXPECT_TRUE(scalar(db.conn(), "SELECT Datum FROM Kunden WHERE Nr = 7").isNull());

    // Deleting row 7 leaves only row 8, hence a count of 1.
    db.conn().Execute(u.BuildDeleteStatement(byKey.get(), "Kunden").toString());
    EXPECT_EQ(scalar(db.conn(), "SELECT COUNT(*) FROM Kunden").toLong(), 1);
}

TEST(RoundTrip, ValueChangedComparesValueAndOriginal) {
    JetFile db;
    createCustomers(db.conn());
    // Name 'abc' and a Null Preis give one field holding a value and one holding Null to edit.
    db.conn().Execute("INSERT INTO Kunden (Nr, Name, Preis) VALUES (1, 'abc', NULL)");
    KVADOUtilities u;
    auto rs = std::make_shared<Recordset>();
    rs->setCursorLocation(adUseClient);
    rs->Open(kv::Variant("SELECT * FROM Kunden"), kv::Variant(kv::ObjectRef(db.connPtr())), adOpenStatic,
             adLockOptimistic);
    auto name = rs->field(kv::Variant("Name"));
    auto price = rs->field(kv::Variant("Preis"));
    // Nothing has been set yet, so each value still equals its original.
    EXPECT_FALSE(u.ValueChanged(name.get()));
    EXPECT_FALSE(u.ValueChanged(price.get()));  // Null and Null
    name->setValue(kv::Variant("ABC"));          // letter case counts
    EXPECT_TRUE(u.ValueChanged(name.get()));
    // Setting the original text back counts as no change, because the comparison is with the value
    // read and not with earlier edits.
    name->setValue(kv::Variant("abc"));
    EXPECT_FALSE(u.ValueChanged(name.get()));
    price->setValue(kv::Variant(1.0));
    EXPECT_TRUE(u.ValueChanged(price.get()));
    name->setValue(kv::Variant::null());
    // A value turned into Null counts as a change, just as Null turned into 1.0 did.
    EXPECT_TRUE(u.ValueChanged(name.get()));
    // Discards the edits so the row in the table stays as inserted.
    rs->CancelUpdate();
}

// Row procedures keyed by Nr, aggregates keyed by a group column, each
// installed on the server and called as the generated program lines call
// them (a stored-procedure command with parameters in declaration order).
TEST(RoundTrip, GeneratedServerProceduresRun) {
    ServerDatabase db;
    db.conn().Execute("CREATE TABLE Artikel (Nr INT NOT NULL PRIMARY KEY, Gruppe INT NOT NULL, "
                      "Bezeichnung NVARCHAR(50) NULL, Preis FLOAT NULL)");
    KVADOXUtilities x;
    KVADOUtilities u;

    QString sel, ins, upd, del, avg, avgd, cnt, cntd, sum, sumd, star, mn, mx, dummy, code;
    // "WHERE" marks Nr as the column the procedures are keyed by and "Normal" marks the other
    // columns; the order dictionary asks for ascending Bezeichnung.
    auto rows = dictionaryOf({{"Nr", kv::Variant("WHERE")}, {"Gruppe", kv::Variant("Normal")},
                              {"Bezeichnung", kv::Variant("Normal")}, {"Preis", kv::Variant("Normal")}});
    auto order = dictionaryOf({{"Bezeichnung", kv::Variant("ASC")}});
    // Only the outputs used below get their own variables; the remaining out arguments share dummy
    // and code.
    x.BuildSQLStatements(&db.conn(), "Artikel", "Artikel", dummy, dummy, dummy, dummy, sel, ins, upd, del, avg, avgd,
                         cnt, cntd, sum, sumd, star, mn, mx, code, code, code, code, code, code, code, true, false,
                         rows.get(), order.get(), "True");
    // Executing each generated text installs the row procedures at_Artikel_s, _i, _u, _d and _cnt
    // that are called below.
    for (const QString& text : {sel, ins, upd, del, star}) db.conn().Execute(text);

    // Builds a stored-procedure command on the test connection and adds each value as a parameter
    // named p0, p1 and so on, in list order. Each list must therefore follow the procedure's
    // declaration order.
    auto call = [&](const QString& procedure, const QVector<kv::Variant>& values) {
        auto cmd = u.buildCommandStoredProcedure(procedure, kv::Variant(kv::ObjectRef(db.connPtr())));
        int i = 0;
        for (kv::Variant v : values) u.AddVBParam(cmd.get(), QString("p%1").arg(i++), v);
        return cmd->Execute();
    };
    // Insert takes the non-key values first, then the key.
    call("at_Artikel_i", {kv::Variant(int32_t(1)), kv::Variant("Schraube"), kv::Variant(0.5), kv::Variant(int32_t(1))});
    call("at_Artikel_i", {kv::Variant(int32_t(1)), kv::Variant("Mutter"), kv::Variant(0.25), kv::Variant(int32_t(2))});
    auto found = call("at_Artikel_s", {kv::Variant(int32_t(2))});
    ASSERT_FALSE(found->isEOF());
    EXPECT_EQ(found->value("Bezeichnung"), kv::Variant("Mutter"));
    // Row Nr 2 gets group 3, the name Mutter M8 and the price 0.3. The check of Nr 1 below shows
    // that only the keyed row changed.
    call("at_Artikel_u", {kv::Variant(int32_t(3)), kv::Variant("Mutter M8"), kv::Variant(0.3), kv::Variant(int32_t(2))});
    EXPECT_EQ(scalar(db.conn(), "SELECT Bezeichnung FROM Artikel WHERE Nr = 2"), kv::Variant("Mutter M8"));
    EXPECT_EQ(scalar(db.conn(), "SELECT Gruppe FROM Artikel WHERE Nr = 1").toLong(), 1);
    // The count procedure keyed by Nr 1 finds that single row.
    EXPECT_EQ(call("at_Artikel_cnt", {kv::Variant(int32_t(1))})->Fields()->at(0)->Value().toLong(), 1);
    // After Nr 1 is deleted, only Nr 2 is left.
    call("at_Artikel_d", {kv::Variant(int32_t(1))});
    EXPECT_EQ(scalar(db.conn(), "SELECT COUNT(*) FROM Artikel").toLong(), 1);

    // Aggregates over the rows of a group.
    fillGroups(db.conn());
    // Now Gruppe is the key, so each procedure works on all rows of one group, with Preis as the
    // value column.
    auto groups = dictionaryOf({{"Gruppe", kv::Variant("WHERE")}, {"Preis", kv::Variant("Normal")}});
    kv::Dictionary none;
    x.BuildSQLStatements(&db.conn(), "Artikel", "Gruppen", dummy, dummy, dummy, dummy, sel, ins, upd, del, avg, avgd,
                         cnt, cntd, sum, sumd, star, mn, mx, code, code, code, code, code, code, code, true, false,
                         groups.get(), &none, "False");
    // The aggregate procedures are installed here. The upd and del texts of this build are
    // installed further down, after the aggregate checks.
    for (const QString& text : {avg, avgd, cnt, cntd, sum, sumd, star, mn, mx}) db.conn().Execute(text);
    // For group 1: AVG 9/3 = 3, AVGD over the distinct 2 and 5 = 3.5, COUNT 3, COUNTD 2, SUM 9,
    // SUMD 2+5 = 7, cnt 3, MIN 2, MAX 5. The 100 of group 2 enters none of these.
    const std::pair<QString, double> byName[] = {
        {"at_Gruppen_AVG", 3.0}, {"at_Gruppen_AVGD", 3.5}, {"at_Gruppen_COUNT", 3}, {"at_Gruppen_COUNTD", 2},
        {"at_Gruppen_SUM", 9.0}, {"at_Gruppen_SUMD", 7.0}, {"at_Gruppen_cnt", 3},   {"at_Gruppen_MIN", 2.0},
        {"at_Gruppen_MAX", 5.0},
    };
    for (const auto& [procedure, value] : byName) {
        auto result = call(procedure, {kv::Variant(int32_t(1))});
        EXPECT_DOUBLE_EQ(result->Fields()->at(0)->Value().toDouble(), value) << procedure.toStdString();
    }
    // Update and delete of the group work on all its rows.
    db.conn().Execute(upd);
    db.conn().Execute(del);
    // Sets Preis to 7.5 on the three rows of group 1, so their sum becomes 3 × 7.5 = 22.5.
    call("at_Gruppen_u", {kv::Variant(7.5), kv::Variant(int32_t(1))});
    EXPECT_DOUBLE_EQ(scalar(db.conn(), "SELECT SUM(Preis) FROM Artikel WHERE Gruppe = 1").toDouble(), 22.5);
    // Removes the three rows of group 1, leaving the single row of group 2.
    call("at_Gruppen_d", {kv::Variant(int32_t(1))});
    EXPECT_EQ(scalar(db.conn(), "SELECT COUNT(*) FROM Artikel").toLong(), 1);
}

// The Jet statements with their [p...] parameters.
TEST(RoundTrip, GeneratedJetStatementsRun) {
    JetFile db;
    db.conn().Execute("CREATE TABLE Artikel (Nr INTEGER NOT NULL PRIMARY KEY, Gruppe INTEGER NOT NULL, "
                      "Bezeichnung NVARCHAR(50) NULL, Preis FLOAT NULL)");
    KVADOXUtilities x;
    QString sel, ins, upd, del, avg, avgd, cnt, cntd, sum, sumd, star, mn, mx, dummy, code;
    auto rows = dictionaryOf({{"Nr", kv::Variant("WHERE")}, {"Gruppe", kv::Variant("Normal")},
                              {"Bezeichnung", kv::Variant("Normal")}, {"Preis", kv::Variant("Normal")}});
    kv::Dictionary none;
    // Unlike in the server test, these texts are not installed; each one is executed itself as a
    // command text with parameters.
    x.BuildSQLStatements(&db.conn(), "Artikel", "Artikel", dummy, dummy, dummy, dummy, sel, ins, upd, del, avg, avgd,
                         cnt, cntd, sum, sumd, star, mn, mx, code, code, code, code, code, code, code, false, false,
                         rows.get(), &none, "True");

    // Runs one text as adCmdText with the named parameters, added in the given order through
    // AddVBParam, and returns the command's recordset.
    auto run = [&](const QString& text, std::initializer_list<std::pair<QString, kv::Variant>> params) {
        Command cmd;
        cmd.setActiveConnection(db.connPtr());
        cmd.setCommandText(text);
        cmd.setCommandType(adCmdText);
        for (const auto& [name, value] : params) {
            KVADOUtilities u;
            kv::Variant v = value;
            u.AddVBParam(&cmd, name, v);
        }
        return cmd.Execute();
    };
    // The parameters are listed with the non-key columns first and the key Nr last.
    run(ins, {{"pGruppe", kv::Variant(int32_t(1))}, {"pBezeichnung", kv::Variant("Schraube")},
              {"pPreis", kv::Variant(0.5)}, {"pNr", kv::Variant(int32_t(1))}});
    run(ins, {{"pGruppe", kv::Variant(int32_t(1))}, {"pBezeichnung", kv::Variant("Mutter")},
              {"pPreis", kv::Variant(1.5)}, {"pNr", kv::Variant(int32_t(2))}});
    auto found = run(sel, {{"pNr", kv::Variant(int32_t(2))}});
    ASSERT_FALSE(found->isEOF());
    EXPECT_EQ(found->value("Bezeichnung"), kv::Variant("Mutter"));
    // star counts the rows with Nr 2, which is one.
    EXPECT_EQ(run(star, {{"pNr", kv::Variant(int32_t(2))}})->Fields()->at(0)->Value().toLong(), 1);
    // SUM(Gruppe),SUM(Bezeichnung),SUM(Preis)
    EXPECT_DOUBLE_EQ(run(sum, {{"pNr", kv::Variant(int32_t(2))}})->Fields()->at(2)->Value().toDouble(), 1.5);
    // Changes every non-key column of Nr 2; Nr 1 must still read Schraube afterwards.
    run(upd, {{"pGruppe", kv::Variant(int32_t(4))}, {"pBezeichnung", kv::Variant("Mutter M8")},
              {"pPreis", kv::Variant(2.0)}, {"pNr", kv::Variant(int32_t(2))}});
    EXPECT_EQ(scalar(db.conn(), "SELECT Bezeichnung FROM Artikel WHERE Nr = 2"), kv::Variant("Mutter M8"));
    EXPECT_EQ(scalar(db.conn(), "SELECT Bezeichnung FROM Artikel WHERE Nr = 1"), kv::Variant("Schraube"));
    // del keyed by Nr removes row 1, leaving Nr 2.
    run(del, {{"pNr", kv::Variant(int32_t(1))}});
    EXPECT_EQ(scalar(db.conn(), "SELECT COUNT(*) FROM Artikel").toLong(), 1);

    // The aggregates over the rows of a group.
    fillGroups(db.conn());
    // With Gruppe as the key, every text filters on pGruppe.
    auto groups = dictionaryOf({{"Gruppe", kv::Variant("WHERE")}, {"Preis", kv::Variant("Normal")}});
    x.BuildSQLStatements(&db.conn(), "Artikel", "Gruppen", dummy, dummy, dummy, dummy, sel, ins, upd, del, avg, avgd,
                         cnt, cntd, sum, sumd, star, mn, mx, code, code, code, code, code, code, code, false, false,
                         groups.get(), &none, "True");
    // These are the same figures for group 1 as in the server test: 3, 3.5, 3, 2, 9, 7, 3, 2 and
    // 5. Here star takes the place of the count procedure.
    const std::pair<QString, double> expected[] = {
        {avg, 3.0}, {avgd, 3.5}, {cnt, 3}, {cntd, 2}, {sum, 9.0}, {sumd, 7.0}, {star, 3}, {mn, 2.0}, {mx, 5.0},
    };
    for (const auto& [text, value] : expected) {
        auto result = run(text, {{"pGruppe", kv::Variant(int32_t(1))}});
        EXPECT_DOUBLE_EQ(result->Fields()->at(0)->Value().toDouble(), value) << text.toStdString();
    }
    // The price comes first and the group key second; 3 × 7.5 = 22.5.
    run(upd, {{"pPreis", kv::Variant(7.5)}, {"pGruppe", kv::Variant(int32_t(1))}});
    EXPECT_DOUBLE_EQ(scalar(db.conn(), "SELECT SUM(Preis) FROM Artikel WHERE Gruppe = 1").toDouble(), 22.5);
    run(del, {{"pGruppe", kv::Variant(int32_t(1))}});
    EXPECT_EQ(scalar(db.conn(), "SELECT COUNT(*) FROM Artikel").toLong(), 1);
}
