// ADOX: tables, columns, indexes, views, procedures and Jet links.
#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/adox/Catalog.h"
#include "platform/object/Object.h"
#include "support/DbFixture.h"
#include "support/TestSupport.h"

using namespace ADODB;
using namespace ADOX;

TEST(Adox, TablesColumnsAndIndexesOfAJetFile) {
    kvtest::TempDir dir;
    auto conn = kvtest::createJetDatabase(dir.file("a.mdb"), kvtest::fixtureScript("ado_sample_jet.sql") +
                                                                 "CREATE VIEW Aktive AS SELECT Name FROM Kunden WHERE Aktiv = True;");
    Catalog cat;
    cat.setActiveConnection(conn);
    QStringList tables, types;
    for (const auto& t : cat.Tables()->items()) {
        tables << t->Name();
        types << t->Type();
    }
    EXPECT_TRUE(tables.contains("Kunden") && tables.contains("Aktive"));
    EXPECT_EQ(cat.Tables()->table(kv::Variant("aktive"))->Type(), QStringLiteral("VIEW"));
    EXPECT_EQ(cat.Tables()->table(kv::Variant("Kunden"))->Type(), QStringLiteral("TABLE"));
    EXPECT_TRUE(types.contains("SYSTEM TABLE"));
    auto cols = cat.Tables()->table(kv::Variant("Kunden"))->Columns();
    EXPECT_EQ(cols->column(kv::Variant("Name"))->Type(), adVarWChar);
    EXPECT_EQ(cols->column(kv::Variant("Name"))->DefinedSize(), 50);
    EXPECT_EQ(cols->column(kv::Variant("Name"))->Attributes() & adColNullable, 0);
    EXPECT_EQ(cols->column(kv::Variant("Ort"))->Attributes() & adColNullable, int(adColNullable));
    EXPECT_EQ(cols->column(kv::Variant("Umsatz"))->Type(), adCurrency);
    EXPECT_EQ(cols->column(kv::Variant("Umsatz"))->Attributes() & adColFixed, int(adColFixed));
    auto idx = cat.Tables()->table(kv::Variant("Kunden"))->Indexes();
    bool primary = false;
    for (const auto& i : idx->items())
        if (i->PrimaryKey()) {
            primary = true;
            EXPECT_EQ(i->Columns()->at(0)->Name(), QStringLiteral("Nr"));
        }
    EXPECT_TRUE(primary);
    EXPECT_NO_THROW(idx->index(kv::Variant("IX_Kunden_Name")));
    EXPECT_COM_ERROR(cat.Tables()->table(kv::Variant("Fehlt")), err::ItemNotFound);
    // a new table through ADOX
    auto t = std::make_shared<Table>();
    t->setName("Neu");
    auto c = std::make_shared<Column>();
    c->setName("Id");
    c->setType(adInteger);
    c->Properties()->find("Autoincrement")->setValue(kv::Variant(true));
    t->Columns()->Append(kv::Variant(kv::ObjectRef(c)));
    t->Columns()->Append(kv::Variant("Text"), adVarWChar, 30);
    cat.Tables()->Append(kv::Variant(kv::ObjectRef(t)));
    conn->Execute("INSERT INTO Neu (Text) VALUES ('x')");
    EXPECT_EQ(conn->Execute("SELECT Id FROM Neu")->value(0).toLong(), 1);
    cat.Tables()->table(kv::Variant("Neu"))->Columns()->Append(kv::Variant("Mehr"), adInteger);
    EXPECT_EQ(cat.Tables()->table(kv::Variant("Neu"))->Columns()->Count(), 3);
    // a new name that differs in letter case only
    cat.Tables()->table(kv::Variant("Neu"))->setName("NEU");
    cat.Tables()->Refresh();
    EXPECT_EQ(cat.Tables()->table(kv::Variant("Neu"))->Name(), QStringLiteral("NEU"));
    EXPECT_EQ(conn->Execute("SELECT Text FROM Neu")->value(0).toString(), QStringLiteral("x"));
    cat.Tables()->Delete(kv::Variant("Neu"));
    EXPECT_COM_ERROR(conn->Execute("SELECT * FROM Neu"), err::NoSuchTable);
}

TEST(Adox, ViewsAndProceduresKeepTheirTextAndDates) {
    kvtest::ServerFixture server;
    auto conn = server.createDatabase("Daten", kvtest::fixtureScript("ado_sample_server.sql"));
    Catalog cat;
    cat.setActiveConnection(conn);
    auto cmd = std::make_shared<Command>();
    cmd->setCommandText("SELECT Name FROM Kunden WHERE Ort = 'Bonn'");
    cmd->setCommandType(adCmdUnknown);
    cat.Views()->Append("Bonner", cmd);
    auto v = cat.Views()->view(kv::Variant("Bonner"));
    EXPECT_EQ(v->Command()->CommandText(), QStringLiteral("SELECT Name FROM Kunden WHERE Ort = 'Bonn'"));
    EXPECT_GT(v->DateCreated().toDouble(), 40000);
    EXPECT_EQ(conn->Execute("SELECT * FROM Bonner")->value(0).toString(), QStringLiteral("Müller"));
    EXPECT_COM_ERROR(cat.Views()->Append("Bonner", cmd), err::ObjectInCollection);
    cat.Views()->Delete(kv::Variant("Bonner"));
    EXPECT_EQ(cat.Views()->Count(), 0);
    // procedures: the text stays as appended
    ASSERT_EQ(cat.Procedures()->Count(), 1);
    EXPECT_TRUE(cat.Procedures()->view(kv::Variant("KundenNachOrt"))->text().contains("RETURN 7"));
    auto p = std::make_shared<Command>();
    p->setCommandText("CREATE PROCEDURE Zaehlen AS SELECT COUNT(*) AS n FROM Kunden");
    cat.Procedures()->Append("Zaehlen", p);
    EXPECT_EQ(conn->Execute("EXEC Zaehlen")->value("n").toLong(), 2);
    cat.Procedures()->Delete(kv::Variant("Zaehlen"));
    EXPECT_COM_ERROR(cat.Procedures()->view(kv::Variant("Zaehlen")), err::ItemNotFound);
    cat.setActiveConnection(kv::Variant(kv::ObjectRef()));
    EXPECT_COM_ERROR(cat.Tables(), err::InvalidConnection);
}

namespace {

// Two data files with an Artikel table each ("eins", "zwei") and an empty
// front file to link them into.
struct LinkedFiles {
    explicit LinkedFiles(const kvtest::TempDir& dir)
        : data1(dir.file("daten1.mdb")), data2(dir.file("daten2.mdb")), front(dir.file("front.mdb")) {
        kvtest::createJetDatabase(
            data1, "CREATE TABLE Artikel (Nr LONG, Text TEXT(20)); INSERT INTO Artikel VALUES (1, 'eins');");
        kvtest::createJetDatabase(
            data2, "CREATE TABLE Artikel (Nr LONG, Text TEXT(20)); INSERT INTO Artikel VALUES (2, 'zwei');");
        kvtest::createJetDatabase(front);
    }
    // Appends to `cat` a table Artikel linked to the first data file.
    void linkToFirst(Catalog& cat) const {
        auto t = std::make_shared<Table>();
        t->setName("Artikel");
        t->Properties()->add(std::make_shared<Property>("Jet OLEDB:Create Link", kv::Variant(true)));
        t->Properties()->add(std::make_shared<Property>("Jet OLEDB:Link Datasource", kv::Variant(data1)));
        t->Properties()->add(std::make_shared<Property>("Jet OLEDB:Remote Table Name", kv::Variant("Artikel")));
        cat.Tables()->Append(kv::Variant(kv::ObjectRef(t)));
    }
    QString data1, data2, front;
};

}  // namespace

TEST(Adox, LinkedTablesOfAJetFileFollowTheirDatasource) {
    kvtest::TempDir dir;
    const LinkedFiles files(dir);
    const QString &data1 = files.data1, &data2 = files.data2, &front = files.front;
    {
        Catalog cat;
        cat.setActiveConnection(kv::Variant(kvtest::jetConnectString(front)));
        files.linkToFirst(cat);
        EXPECT_EQ(cat.Tables()->table(kv::Variant("Artikel"))->Type(), QStringLiteral("LINK"));
    }
    auto conn = std::make_shared<Connection>();
    conn->Open(kvtest::jetConnectString(front));  // links are attached when the file opens
    EXPECT_EQ(conn->Execute("SELECT Text FROM Artikel")->value(0).toString(), QStringLiteral("eins"));
    Catalog cat;
    cat.setActiveConnection(conn);
    auto link = cat.Tables()->table(kv::Variant("Artikel"));
    EXPECT_EQ(link->Properties()->property(kv::Variant("Jet OLEDB:Link Datasource"))->Value().toString(), data1);
    link->Properties()->property(kv::Variant("Jet OLEDB:Link Datasource"))->setValue(kv::Variant(data2));
    EXPECT_EQ(conn->Execute("SELECT Text FROM Artikel")->value(0).toString(), QStringLiteral("zwei"));
    EXPECT_EQ(link->Columns()->Count(), 2);
}

// A connection already open and another one that moves the links (as a
// relink at start-up does with a catalogue of its own): the open connection's
// next command, a transaction's too, reads and writes the data file the link
// names now; a link dropped by the other is gone for it, a new one is there.
TEST(Adox, AConnectionFollowsLinksAnotherConnectionMoved) {
    kvtest::TempDir dir;
    const LinkedFiles files(dir);
    {
        Catalog cat;
        cat.setActiveConnection(kv::Variant(kvtest::jetConnectString(files.front)));
        files.linkToFirst(cat);
    }
    auto conn = std::make_shared<Connection>();
    conn->Open(kvtest::jetConnectString(files.front));
    const auto text = [&] { return conn->Execute("SELECT Text FROM Artikel")->value(0).toString(); };
    EXPECT_EQ(text(), QStringLiteral("eins"));
    const auto relink = [&](const QString& datasource) {
        Catalog other;
        other.setActiveConnection(kv::Variant(kvtest::jetConnectString(files.front)));
        other.Tables()
            ->table(kv::Variant("Artikel"))
            ->Properties()
            ->property(kv::Variant("Jet OLEDB:Link Datasource"))
            ->setValue(kv::Variant(datasource));
    };
    relink(files.data2);
    EXPECT_EQ(text(), QStringLiteral("zwei"));
    conn->Execute("UPDATE Artikel SET Nr = 99");
    const auto nr = [](const QString& file) {
        auto c = std::make_shared<Connection>();
        c->Open(kvtest::jetConnectString(file));
        return c->Execute("SELECT Nr FROM Artikel")->value(0).toLong();
    };
    EXPECT_EQ(nr(files.data2), 99);
    EXPECT_EQ(nr(files.data1), 1) << "the data file the link left is not written";

    relink(files.data1);
    conn->BeginTrans();
    EXPECT_EQ(text(), QStringLiteral("eins"));
    conn->RollbackTrans();

    {
        Catalog other;
        other.setActiveConnection(kv::Variant(kvtest::jetConnectString(files.front)));
        other.Tables()->Delete(kv::Variant("Artikel"));
    }
    EXPECT_THROW(text(), kv::ComError) << "a dropped link is gone";
    {
        Catalog other;
        other.setActiveConnection(kv::Variant(kvtest::jetConnectString(files.front)));
        files.linkToFirst(other);
    }
    EXPECT_EQ(text(), QStringLiteral("eins"));
    conn->Close();
    EXPECT_EQ(kvtest::openFilesIn(dir.path()).join(u'\n').toStdString(), "");
}

// A catalogue and the connection it opened itself, a link moved to another
// data file, a connection that attached linked data files: none of the files
// stays open once the objects end.
TEST(Adox, NoFileStaysOpenOnceTheCatalogAndItsConnectionsEnd) {
    kvtest::TempDir dir;
    const LinkedFiles files(dir);
    const QString &data2 = files.data2, &front = files.front;
    const auto openFiles = [&] { return kvtest::openFilesIn(dir.path()).join(u'\n').toStdString(); };
    EXPECT_EQ(openFiles(), "");
    {
        Catalog cat;
        cat.setActiveConnection(kv::Variant(kvtest::jetConnectString(front)));
        files.linkToFirst(cat);
        EXPECT_NE(openFiles(), "");
    }
    EXPECT_EQ(openFiles(), "");
    {
        auto conn = std::make_shared<Connection>();
        conn->Open(kvtest::jetConnectString(front));
        EXPECT_EQ(conn->Execute("SELECT Text FROM Artikel")->value(0).toString(), QStringLiteral("eins"));
        Catalog cat;
        cat.setActiveConnection(conn);
        auto link = cat.Tables()->table(kv::Variant("Artikel"));
        link->Properties()->property(kv::Variant("Jet OLEDB:Link Datasource"))->setValue(kv::Variant(data2));
        EXPECT_EQ(conn->Execute("SELECT Text FROM Artikel")->value(0).toString(), QStringLiteral("zwei"));
        conn->Close();
    }
    EXPECT_EQ(openFiles(), "");
}

// A host's schema code: New Table, Columns.Append, a Key and an Index of
// their own objects or by name, then Tables.Append stores the table with
// them, on both providers.
TEST(Adox, ATableBuiltOfNewObjectsIsStoredWithItsColumnsAndKeys) {
    for (const bool server : {false, true}) {
        SCOPED_TRACE(server ? "server" : "Jet");
        kvtest::TempDir dir;
        std::unique_ptr<kvtest::ServerFixture> fixture;
        std::shared_ptr<Connection> conn;
        if (server) {
            fixture = std::make_unique<kvtest::ServerFixture>();
            conn = fixture->createDatabase("Daten", kvtest::fixtureScript("ado_sample_server.sql"));
        } else {
            conn = kvtest::createJetDatabase(dir.file("a.mdb"), kvtest::fixtureScript("ado_sample_jet.sql"));
        }
        const auto make = [](const char* progId, const char* name) {
            const kv::ObjectRef o = kv::createObject(QString::fromLatin1(progId));
            kv::setProperty(o.get(), "Name", kv::Variant(name));
            return o;
        };
        const auto part = [](const kv::ObjectRef& o, const char* collection) {
            return kv::getProperty(o.get(), collection).toObject();
        };
        const kv::ObjectRef cat = kv::createObject("ADOX.Catalog");
        kv::setProperty(cat.get(), "ActiveConnection", kv::Variant(kv::ObjectRef(conn)));
        const kv::ObjectRef t = make("ADOX.Table", "Auftrag");
        const kv::ObjectRef columns = part(t, "Columns");
        kv::callMethod(columns.get(), "Append", {kv::Variant("Nr"), kv::Variant(adInteger)});
        kv::callMethod(columns.get(), "Append", {kv::Variant("KundeNr"), kv::Variant(adInteger)});
        kv::callMethod(columns.get(), "Append", {kv::Variant("Text"), kv::Variant(adVarWChar), kv::Variant(40)});
        const kv::ObjectRef menge = make("ADOX.Column", "Menge");
        kv::setProperty(menge.get(), "Type", kv::Variant(adDouble));
        kv::setProperty(menge.get(), "Attributes", kv::Variant(int32_t(adColNullable)));
        kv::callMethod(columns.get(), "Append", {kv::Variant(menge)});
        const kv::ObjectRef pk = make("ADOX.Key", "PK_Auftrag");
        kv::setProperty(pk.get(), "Type", kv::Variant(int32_t(adKeyPrimary)));
        kv::callMethod(part(pk, "Columns").get(), "Append", {kv::Variant("Nr")});
        kv::callMethod(part(t, "Keys").get(), "Append", {kv::Variant(pk)});
        kv::callMethod(part(t, "Keys").get(), "Append",
                       {kv::Variant("FK_Kunde"), kv::Variant(int32_t(adKeyForeign)), kv::Variant("KundeNr"),
                        kv::Variant("Kunden"), kv::Variant("Nr")});
        const kv::ObjectRef index = make("ADOX.Index", "IX_Auftrag_Text");
        kv::callMethod(part(index, "Columns").get(), "Append", {kv::Variant("Text")});
        kv::callMethod(part(t, "Indexes").get(), "Append", {kv::Variant(index)});
        kv::callMethod(part(cat, "Tables").get(), "Append", {kv::Variant(t)});

        Catalog again;
        again.setActiveConnection(conn);
        const auto stored = again.Tables()->table(kv::Variant("Auftrag"));
        QStringList names;
        for (const auto& c : stored->Columns()->items()) names << c->Name();
        EXPECT_EQ(names, (QStringList{"Nr", "KundeNr", "Text", "Menge"}));
        EXPECT_EQ(stored->Columns()->column(kv::Variant("Text"))->Type(), adVarWChar);
        EXPECT_EQ(stored->Columns()->column(kv::Variant("Text"))->DefinedSize(), 40);
        EXPECT_EQ(stored->Columns()->column(kv::Variant("Menge"))->Type(), adDouble);
        ASSERT_EQ(stored->Keys()->Count(), 2);
        const auto primary = stored->Keys()->key(kv::Variant(0));
        EXPECT_EQ(primary->Type(), int(adKeyPrimary));
        EXPECT_EQ(primary->Columns()->at(0)->Name(), QStringLiteral("Nr"));
        const auto foreign = stored->Keys()->key(kv::Variant("FK_Kunde"));
        EXPECT_EQ(foreign->Type(), int(adKeyForeign));
        EXPECT_EQ(foreign->RelatedTable(), QStringLiteral("Kunden"));
        EXPECT_EQ(foreign->Columns()->at(0)->Name(), QStringLiteral("KundeNr"));
        EXPECT_EQ(foreign->Columns()->at(0)->RelatedColumn(), QStringLiteral("Nr"));
        EXPECT_NO_THROW(stored->Indexes()->index(kv::Variant("IX_Auftrag_Text")));
        // the primary key holds
        conn->Execute("INSERT INTO Auftrag (Nr, KundeNr, Text) VALUES (1, 1, 'eins')");
        EXPECT_THROW(conn->Execute("INSERT INTO Auftrag (Nr, KundeNr, Text) VALUES (1, 1, 'zwei')"), kv::ComError);
        // the same again is refused, and a table needs a column
        EXPECT_COM_ERROR(kv::callMethod(part(cat, "Tables").get(), "Append", {kv::Variant(t)}),
                         err::ObjectInCollection);
        EXPECT_COM_ERROR(kv::callMethod(part(cat, "Tables").get(), "Append", {kv::Variant(make("ADOX.Table", "Leer"))}),
                         err::IllegalOperation);
    }
}

// A table renamed through its catalogue: the views that name it go on naming
// the old name (their text, and what they read: nothing while no table has
// that name, the table made under it afterwards); the foreign keys of other
// tables follow the table. While a view names a table that does not exist,
// ALTER TABLE on another table is refused with an error naming the view.
TEST(Adox, ARenamedTableLeavesTheViewsNamingTheOldName) {
    const struct {
        const char* newName;
        bool viewReadsIt;  // the new name is the old one in other letter case
    } renames[] = {{"A2", false}, {"a1", true}};
    for (const bool server : {false, true}) {
        for (const auto& r : renames) {
            SCOPED_TRACE(QStringLiteral("%1 / %2").arg(server ? "server" : "Jet", r.newName).toStdString());
            kvtest::TempDir dir;
            std::unique_ptr<kvtest::ServerFixture> fixture;
            std::shared_ptr<Connection> conn;
            const QString number = server ? QStringLiteral("INT") : QStringLiteral("LONG");
            const QString tables = QStringLiteral(
                                       "CREATE TABLE A1 (id %1 PRIMARY KEY); INSERT INTO A1 VALUES (1); "
                                       "CREATE TABLE K (n %1, a %1 REFERENCES A1 (id)); CREATE TABLE O (p %1, q %1);")
                                       .arg(number);
            if (server) {
                fixture = std::make_unique<kvtest::ServerFixture>();
                conn = fixture->createDatabase("Daten", tables);
            } else {
                conn = kvtest::createJetDatabase(dir.file("a.mdb"), tables);
            }
            conn->Execute("CREATE VIEW va AS SELECT id FROM A1");
            Catalog cat;
            cat.setActiveConnection(conn);
            cat.Tables()->table(kv::Variant("A1"))->setName(r.newName);
            EXPECT_EQ(cat.Views()->view(kv::Variant("va"))->Command()->CommandText(),
                      QStringLiteral("SELECT id FROM A1"));
            // the foreign key names the renamed table
            conn->Execute("INSERT INTO K (n, a) VALUES (1, 1)");
            EXPECT_COM_ERROR(conn->Execute("INSERT INTO K (n, a) VALUES (2, 5)"), err::IntegrityViolation);
            if (r.viewReadsIt) {
                EXPECT_EQ(conn->Execute("SELECT id FROM va")->value(0).toLong(), 1);
                continue;
            }
            EXPECT_COM_ERROR(conn->Execute("SELECT id FROM va"), err::NoSuchTable);
            try {
                conn->Execute("ALTER TABLE O DROP COLUMN q");
                ADD_FAILURE() << "ALTER TABLE ran while the view names no table";
            } catch (const kv::ComError& e) {
                EXPECT_TRUE(e.description().contains("'va'")) << e.what();
            }
            // the usual migration: a new table under the old name, its rows
            conn->Execute(QStringLiteral("CREATE TABLE A1 (id %1)").arg(number));
            conn->Execute("INSERT INTO A1 VALUES (222)");
            EXPECT_EQ(conn->Execute("SELECT id FROM va")->value(0).toLong(), 222);
            conn->Execute("ALTER TABLE O DROP COLUMN q");
            EXPECT_EQ(cat.Tables()->table(kv::Variant("O"))->Columns()->Count(), 1);
        }
    }
}

// A view appended through the catalogue compares a date text with the
// column its table has now: after the table was deleted and appended again
// with a date column in place of a text column, or after a table with a date
// column was renamed to the name the view reads.
TEST(Adox, AViewFollowsATableAppendedAgainOrRenamedWithADateColumn) {
    for (const bool server : {false, true}) {
        for (const bool rename : {false, true}) {
            SCOPED_TRACE(
                QStringLiteral("%1 / %2").arg(server ? "server" : "Jet", rename ? "rename" : "append").toStdString());
            kvtest::TempDir dir;
            std::unique_ptr<kvtest::ServerFixture> fixture;
            std::shared_ptr<Connection> conn;
            if (server) {
                fixture = std::make_unique<kvtest::ServerFixture>();
                conn = fixture->createDatabase("Daten", "CREATE TABLE DC (id INT, d VARCHAR(20))");
            } else {
                conn = kvtest::createJetDatabase(dir.file("a.mdb"), "CREATE TABLE DC (id LONG, d TEXT(20));");
            }
            Catalog cat;
            cat.setActiveConnection(conn);
            auto cmd = std::make_shared<Command>();
            cmd->setCommandText("SELECT id FROM DC WHERE d = '2024-03-07'");
            cat.Views()->Append("vdc", cmd);
            cat.Tables()->Delete(kv::Variant("DC"));
            auto t = std::make_shared<Table>();
            t->setName(rename ? "Neu" : "DC");
            t->Columns()->Append(kv::Variant("id"), adInteger);
            t->Columns()->Append(kv::Variant("d"), adDate);
            cat.Tables()->Append(kv::Variant(kv::ObjectRef(t)));
            if (rename) cat.Tables()->table(kv::Variant("Neu"))->setName("DC");
            conn->Execute("INSERT INTO DC (id, d) VALUES (1, '2024-03-07')");
            EXPECT_EQ(conn->Execute("SELECT COUNT(*) FROM vdc")->value(0).toLong(), 1);
            EXPECT_EQ(cat.Views()->view(kv::Variant("vdc"))->Command()->CommandText(),
                      QStringLiteral("SELECT id FROM DC WHERE d = '2024-03-07'"));
        }
    }
}

// A stored table is one object while a caller holds it, as ADOX's cached
// collections hand it out: a column appended through one reference shows
// through every other, under its new name after a rename too; a table
// dropped and made again is a new object.
TEST(Adox, ACollectionHandsOutOneObjectPerTable) {
    for (const bool server : {false, true}) {
        SCOPED_TRACE(server ? "server" : "Jet");
        kvtest::TempDir dir;
        std::unique_ptr<kvtest::ServerFixture> fixture;
        std::shared_ptr<Connection> conn;
        const QString script = QStringLiteral("CREATE TABLE W (a INT, b INT)") + (server ? "\nGO\n" : ";\n");
        if (server) {
            fixture = std::make_unique<kvtest::ServerFixture>();
            conn = fixture->createDatabase("Daten", script);
        } else {
            conn = kvtest::createJetDatabase(dir.file("a.mdb"), script);
        }
        const kv::ObjectRef cat = kv::createObject("ADOX.Catalog");
        kv::setProperty(cat.get(), "ActiveConnection", kv::Variant(kv::ObjectRef(conn)));
        const auto table = [&](const char* name) {
            const kv::Variant tables = kv::getProperty(cat.get(), "Tables");
            return kv::invoke(tables.qobject(), QString(), kv::vbGet, {kv::Variant(name)}).toObject();
        };
        const auto columns = [](const kv::ObjectRef& t) { return kv::getProperty(t.get(), "Columns").toObject(); };
        const kv::ObjectRef t = table("W");
        EXPECT_EQ(kv::getProperty(columns(t).get(), "Count"), kv::Variant(2));
        EXPECT_EQ(table("W"), t);
        EXPECT_EQ(table("w"), t);
        kv::callMethod(columns(table("W")).get(), "Append", {kv::Variant("Neu"), kv::Variant(adInteger)});
        EXPECT_EQ(kv::getProperty(columns(t).get(), "Count"), kv::Variant(3));
        EXPECT_NO_THROW(kv::invoke(columns(t).get(), QString(), kv::vbGet, {kv::Variant("Neu")}));
        EXPECT_ANY_THROW(kv::callMethod(columns(t).get(), "Append", {kv::Variant("Neu"), kv::Variant(adInteger)}));
        // through the enumeration and after a rename
        const kv::Variant tables = kv::getProperty(cat.get(), "Tables");
        QVector<kv::Variant> none;
        const kv::Variant all = kv::invokeDispId(tables.qobject(), -4, kv::vbMethod, none);
        bool found = false;
        for (const kv::Variant& v : all.arrayData()->items) found = found || v.qobject() == t.get();
        EXPECT_TRUE(found);
        kv::setProperty(t.get(), "Name", kv::Variant("W2"));
        EXPECT_EQ(table("W2"), t);
        // dropped and made again: a new table
        kv::callMethod(tables.qobject(), "Delete", {kv::Variant("W2")});
        conn->Execute(QStringLiteral("CREATE TABLE W2 (x INT)"));
        const kv::ObjectRef again = table("W2");
        EXPECT_NE(again, t);
        EXPECT_EQ(kv::getProperty(columns(again).get(), "Count"), kv::Variant(1));
    }
}

// A view whose table was dropped: its columns raise as a query of it does,
// on both providers; once the table is back they are read.
TEST(Adox, TheColumnsOfAViewWhoseTableWasDroppedRaiseAsItsQueryDoes) {
    for (const bool server : {false, true}) {
        SCOPED_TRACE(server ? "server" : "Jet");
        kvtest::TempDir dir;
        std::unique_ptr<kvtest::ServerFixture> fixture;
        std::shared_ptr<Connection> conn;
        const QString script =
            server ? QStringLiteral("CREATE TABLE T (a INT, b INT)\nGO\nCREATE VIEW V AS SELECT a, b FROM T\nGO\n")
                   : QStringLiteral("CREATE TABLE T (a LONG, b LONG); CREATE VIEW V AS SELECT a, b FROM T;");
        if (server) {
            fixture = std::make_unique<kvtest::ServerFixture>();
            conn = fixture->createDatabase("Daten", script);
        } else {
            conn = kvtest::createJetDatabase(dir.file("a.mdb"), script);
        }
        conn->Execute("DROP TABLE T");
        int queryError = 0;
        try {
            conn->Execute("SELECT * FROM V");
        } catch (const kv::ComError& e) {
            queryError = e.number();
        }
        ASSERT_NE(queryError, 0);
        Catalog cat;
        cat.setActiveConnection(conn);
        auto view = cat.Tables()->table(kv::Variant("V"));
        EXPECT_COM_ERROR(view->Columns()->Count(), queryError);
        EXPECT_COM_ERROR(view->Columns()->Count(), queryError);  // the second look too
        conn->Execute("CREATE TABLE T (a INT, b INT)");
        EXPECT_EQ(view->Columns()->Count(), 2);
    }
}
