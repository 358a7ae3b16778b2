// The demo database on both dialects, read by the statements that the
// combos, the selection fields, the address folder and the serial-number
// search send.
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/demo/DemoDatabase.h"
#include "support/DbFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

struct Rows {
    QStringList keys;
    QStringList texts;
    int columns = 0;
};

QString text(const kv::Variant& v) { return v.isNull() ? QStringLiteral("Null") : v.toString(); }

Rows readRows(ADODB::Connection& conn, const QString& query) {
    Rows rows;
    auto rs = conn.Execute(query);
    rows.columns = rs->fieldCount();
    while (!rs->isEOF()) {
        rows.keys << text(rs->value(int32_t(0)));
        rows.texts << (rows.columns > 1 ? text(rs->value(int32_t(1))) : QString());
        rs->MoveNext();
    }
    return rows;
}

class DemoDatabase : public ::testing::TestWithParam<kvdemo::Dialect> {
protected:
    void SetUp() override {
        if (GetParam() == kvdemo::Dialect::Jet) {
            conn = kvtest::createJetDatabase(dir.file(QStringLiteral("demo.mdb")));
        } else {
            server = std::make_unique<kvtest::ServerFixture>();
            conn = server->createDatabase(QStringLiteral("KVDemo"));
        }
        kvdemo::fillDemoDatabase(*conn);
    }
    kvtest::TempDir dir;
    std::unique_ptr<kvtest::ServerFixture> server;
    std::shared_ptr<ADODB::Connection> conn;
};

}  // namespace

// The fixed row sources of the lookup combo, word for word.
TEST_P(DemoDatabase, EveryComboRowSourceRuns) {
    struct Case {
        int rowSourceType;
        const char* query;
        int rows;
        const char* firstKey;
        const char* firstText;
    };
    const Case cases[] = {
        {2, "SELECT Status, Bezeichnung, Gewichtung FROM Vertriebsstati WHERE Status<>'-' ORDER BY Status", 4, "A", "Anfrage"},
        {3, "SELECT Mitbewerber, Bezeichnung FROM Mitbewerber WHERE Mitbewerber<>'-' ORDER BY Bezeichnung", 3, "BM",
         "Baumarkt Mayer"},
        {4, "SELECT Herkunft, Bezeichnung FROM AdressHerkunft WHERE Herkunft<>'-' ORDER BY Herkunft", 4, "EMP", "Empfehlung"},
        {5,
         "SELECT Kennung, BezeichnungDefault FROM Laendernamen WHERE Kennung<>'-' ORDER BY Laendernamen.BezeichnungDefault",
         4, "D", "Deutschland"},
        {6, "SELECT Nummer, Bezeichnung FROM Termin_Kategorien Where Typ=1 Or Typ=3 ORDER BY Nummer", 3, "1", "Kundentermin"},
        {7,
         "SELECT Zahlungsbedingungen.ZahlbedSchl, Case WHEN Zahlungsbedingungen.Kurztext Is Null Then 'Schlüssel ' + "
         "ZahlbedSchl ELSE Kurztext END As Text From Zahlungsbedingungen ORDER BY Zahlungsbedingungen.ZahlbedSchl",
         3, "01", "14 Tage 2 % Skonto, 30 Tage netto"},
        {8, "SELECT Nummer, Bezeichnung FROM Termin_Kategorien Where Typ=2 Or Typ=3 ORDER BY Bezeichnung", 3, "5",
         "Allgemein"},
        {9, "SELECT Preisliste, Langtext As Bezeichnung From Preislistenkopf WHERE Preisliste<>'-' ORDER BY Preisliste", 3,
         "2024", "Preisliste 2024"},
        {10, "SELECT Zahlungsart, Kurztext As Bezeichnung From Zahlungsarten WHERE Zahlungsart<>'-' ORDER BY Zahlungsart", 3,
         "BAR", "Barzahlung"},
        {11, "SELECT Zahlungsart, Kurztext As Bezeichnung From ZahlungsartenEK WHERE Zahlungsart<>'-' ORDER BY Zahlungsart",
         2, "SCH", "Scheck"},
        {12,
         "SELECT GrundVerlorenSchl, Text From Kuendigungsgruende WHERE Anzeigetyp=1 or Anzeigetyp=3 ORDER BY "
         "GrundVerlorenSchl",
         3, "01", "Preis zu hoch"},
        {13,
         "SELECT GrundVerlorenSchl, Text From Kuendigungsgruende WHERE Anzeigetyp=2 or Anzeigetyp=3 ORDER BY "
         "GrundVerlorenSchl",
         2, "03", "Vertrag ausgelaufen"},
        {14, "SELECT GrundSchl, Text From KontaktGruende ORDER BY GrundSchl", 3, "ANR", "Anruf des Kunden"},
        // The search combo's contact groups.
        {-1, "Select Kontaktgruppe, Bezeichnung, 47 As Picture FROM Kontaktgruppen WHERE Historie=1 ORDER BY Bezeichnung", 3,
         "BAU", "Bauherren"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rowSourceType);
        const Rows rows = readRows(*conn, QString::fromUtf8(c.query));
        EXPECT_EQ(rows.keys.size(), c.rows);
        ASSERT_FALSE(rows.keys.isEmpty());
        EXPECT_EQ(rows.keys.first(), QString::fromUtf8(c.firstKey));
        EXPECT_EQ(rows.texts.first(), QString::fromUtf8(c.firstText));
        EXPECT_FALSE(rows.keys.contains(QStringLiteral("-")));
    }
    // The key without a text of its own gets one from the query (the
    // statement is in the server's dialect).
    if (GetParam() == kvdemo::Dialect::Server) {
        EXPECT_EQ(readRows(*conn, QStringLiteral("SELECT Zahlungsbedingungen.ZahlbedSchl, Case WHEN Zahlungsbedingungen.Kurztext "
                                             "Is Null Then 'Schlüssel ' + ZahlbedSchl ELSE Kurztext END As Text From "
                                             "Zahlungsbedingungen ORDER BY Zahlungsbedingungen.ZahlbedSchl"))
                  .texts.last(),
              QStringLiteral("Schlüssel 03"));
    }
    EXPECT_EQ(readRows(*conn, QStringLiteral("SELECT Status, Bezeichnung, Gewichtung FROM Vertriebsstati WHERE "
                                             "Status<>'-' ORDER BY Status"))
                  .columns,
              3);
}

TEST_P(DemoDatabase, SelectionFieldsDocumentsCorrespondenceAndVersionRun) {
    struct Case {
        const char* query;
        int rows;
        const char* firstKey;
    };
    const Case cases[] = {
        {"Select * From SelectionFields Where ReferenceType='KUN' AND (Filter=0 Or Filter=1) Order By TabIndex, FieldID", 3,
         "KUN"},
        {"Select * From SelectionListValues Where ReferenceType='KUN' And FieldID=0 Order By ListValue", 3, "KUN"},
        {"Select * From SelectionValuesKUN Where ReferenceID='10001'", 1, "10001"},
        {"Select * From SelectionValuesART Where ReferenceID='HO-1001'", 1, "HO-1001"},
        {"Select '' As Stat, '' As BA,  Belegart, Belegnummer As Beleg, Belegdatum As Datum, Auftragsnummer As Auftrag, '' "
         "As Betreff, InfoWertNetto As Netto, InfoWährung as Währung From Belegindex Where Verursacher='10001' ORDER BY "
         "Belegdatum DESC, Belegnummer DESC",
         4, ""},
        {"Select '' As Stat, '' As ICO, Schriftverkehr_Verknuepfung.AnlageDatum As Datum, Schriftverkehr_Dokument.Betreff, "
         "Schriftverkehr_Dokument.DokuName, Schriftverkehr_Dokument.DokuID, Schriftverkehr_Verknuepfung.Kategorie, "
         "Schriftverkehr_Dokument.DokuExtention, Schriftverkehr_Dokument.Pfad FROM Schriftverkehr_Verknuepfung INNER JOIN "
         "Schriftverkehr_Dokument ON Schriftverkehr_Verknuepfung.DokuID = Schriftverkehr_Dokument.DokuID WHERE "
         "((Schriftverkehr_Verknuepfung.AdressType = 1 OR Schriftverkehr_Verknuepfung.AdressType = 2) And "
         "Schriftverkehr_Verknuepfung.AdressReferenz2 = '10001') GROUP BY Schriftverkehr_Verknuepfung.AnlageDatum, "
         "Schriftverkehr_Dokument.DokuID, Schriftverkehr_Dokument.DokuName, Schriftverkehr_Verknuepfung.Kategorie, "
         "Schriftverkehr_Dokument.DokuExtention, Schriftverkehr_Dokument.Pfad, Schriftverkehr_Dokument.Betreff  ORDER BY "
         "AnlageDatum, Betreff",
         2, ""},
        {"Select Kategorie FROM Schriftverkehr_Verknuepfung WHERE ((Schriftverkehr_Verknuepfung.AdressType = 1 OR "
         "Schriftverkehr_Verknuepfung.AdressType = 2) And Schriftverkehr_Verknuepfung.AdressReferenz2 = '10001') GROUP BY "
         "Kategorie ORDER BY Kategorie",
         2, "Angebote"},
        {"Select Zustand, IhreAnfrage As Betreff From Angebotskopf Where Angebotsnummer='24-0101'", 1, "1"},
        {"Select Zustand, IhreBestellung As Betreff From Auftragskopf Where Auftragsnummer='24-0057'", 1, "1"},
        {"Select Zustand, IhreBestellung As Betreff From Lieferscheinkopf Where Belegnummer='24-0311' AND Status='A'", 1, "1"},
        {"Select Zustand, Belegtyp, IhreBestellung As Betreff From Rechnungskopf Where Belegnummer='24-0412' AND Status='A'", 1,
         "1"},
        {"Select Zustand, Belegtyp, IhreBestellung As Betreff From Gutschriftskopf Where Belegnummer='24-0020' AND "
         "Status='A'",
         1, "1"},
        {"Select Zustand, ERNummer, IhreBestellung As Betreff From Eingangsrechnungskopf Where Belegnummer='ER-24-0003' AND "
         "Status='A'",
         1, "1"},
        {"Select Zustand, Betreff As Betreff From Bestellkopf Where Bestellnummer='B-24-0007'", 1, "2"},
        {"SELECT Top 1000 Kopf.Auftragsart as BA, Kopf.Auftragsnummer AS Belegnummer, Kopf.Kundennummer, Kopf.AuftragsDatum "
         "AS Belegdatum, Kopf.Bez1 AS AG_Bez1, Kopf.RG_Ort, Kopf.VS_Straße FROM Auftragskopf AS Kopf INNER JOIN Auftragspos AS "
         "Pos ON Kopf.Auftragsnummer = Pos.Auftragsnummer WHERE Pos.Zeilentyp<>'T' And Pos.Seriennummern Like '%4712%' "
         "GROUP BY Kopf.Auftragsart, Kopf.Auftragsnummer, Kopf.Kundennummer, Kopf.Auftragsdatum, Kopf.Bez1, Kopf.RG_Ort, "
         "Kopf.VS_Straße",
         1, "AB"},
        {"SELECT Top 1000 null as BA, Kopf.Belegnummer, Kopf.AG_Ort FROM Rechnungskopf AS Kopf INNER JOIN Rechnungspos AS Pos "
         "ON Kopf.SessionID = Pos.SessionID AND Kopf.Status = Pos.Status AND Kopf.Belegnummer = Pos.Belegnummer WHERE "
         "Kopf.Status='A' AND Kopf.SessionID='-' AND Pos.Zeilentyp<>'T' GROUP BY Kopf.Belegnummer, Kopf.AG_Ort",
         2, ""},
        {"SELECT Keyword FROM Keywords WHERE Section='Adressen' ORDER BY Keyword", 3, "Kunde"},
        {"SELECT * From DBVersion", 1, "KV0702003"},
        {"SELECT ID, ScriptName FROM DBConvert", 1, "3F2504E04F8911D39A0C0305E82C3301"},
        {"SELECT Artikelnummer, Bezeichnung FROM Artikel ORDER BY Artikelnummer", 4, "EL-2040"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const Rows rows = readRows(*conn, QString::fromUtf8(c.query));
        EXPECT_EQ(rows.keys.size(), c.rows);
        if (*c.firstKey && !rows.keys.isEmpty()) {
            EXPECT_EQ(rows.keys.first(), QString::fromUtf8(c.firstKey));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothDialects, DemoDatabase, ::testing::Values(kvdemo::Dialect::Jet, kvdemo::Dialect::Server),
                         [](const auto& info) {
                             return std::string(info.param == kvdemo::Dialect::Jet ? "Jet" : "Server");
                         });
