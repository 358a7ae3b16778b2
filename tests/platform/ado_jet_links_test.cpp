// Jet links of a front file: each linked table reads and writes the table of
// its own data file, whatever other linked files hold tables of that name.
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/adox/Catalog.h"
#include "platform/object/Object.h"
#include "platform/sql/ProviderCodes.h"
#include "support/DbFixture.h"
#include "support/TestSupport.h"

#include <QFile>

using namespace ADODB;
using namespace ADOX;

namespace {

// Three data files whose tables share names; each row says which file it is
// in ("herkunft").
struct DataFiles {
    explicit DataFiles(const kvtest::TempDir& dir)
        : a(dir.file("a.mdb")), b(dir.file("b.mdb")), c(dir.file("c.mdb")), front(dir.file("front.mdb")) {
        kvtest::createJetDatabase(a,
                                  "CREATE TABLE Artikel (nr LONG PRIMARY KEY, herkunft TEXT(20));"
                                  "CREATE TABLE Kunden (nr LONG PRIMARY KEY, herkunft TEXT(20), extra TEXT(5));"
                                  "INSERT INTO Artikel VALUES (1, 'a.Artikel');"
                                  "INSERT INTO Kunden VALUES (1, 'a.Kunden', 'x');");
        kvtest::createJetDatabase(b,
                                  "CREATE TABLE Kunden (nr LONG PRIMARY KEY, herkunft TEXT(20));"
                                  "CREATE TABLE Artikel (nr LONG PRIMARY KEY, herkunft TEXT(20));"
                                  "INSERT INTO Kunden VALUES (1, 'b.Kunden');"
                                  "INSERT INTO Artikel VALUES (1, 'b.Artikel');");
        kvtest::createJetDatabase(c,
                                  "CREATE TABLE Kunden (nr LONG PRIMARY KEY, herkunft TEXT(20));"
                                  "CREATE TABLE Artikel (nr LONG PRIMARY KEY, herkunft TEXT(20));"
                                  "INSERT INTO Kunden VALUES (1, 'c.Kunden');"
                                  "INSERT INTO Artikel VALUES (1, 'c.Artikel');");
        kvtest::createJetDatabase(front);
    }
    QString file(char letter) const { return letter == 'a' ? a : letter == 'b' ? b : c; }
    QString a, b, c, front;
};

struct Link {
    const char* name;
    char file;  // 'a', 'b' or 'c'
    const char* remote;
};

void appendLink(Catalog& cat, const QString& name, const QString& datasource, const QString& remote) {
    auto t = std::make_shared<Table>();
    t->setName(name);
    t->Properties()->add(std::make_shared<Property>("Jet OLEDB:Create Link", kv::Variant(true)));
    t->Properties()->add(std::make_shared<Property>("Jet OLEDB:Link Datasource", kv::Variant(datasource)));
    t->Properties()->add(std::make_shared<Property>("Jet OLEDB:Remote Table Name", kv::Variant(remote)));
    cat.Tables()->Append(kv::Variant(kv::ObjectRef(t)));
}

void makeLinks(const DataFiles& files, const std::vector<Link>& links) {
    Catalog cat;
    cat.setActiveConnection(kv::Variant(kvtest::jetConnectString(files.front)));
    for (const Link& l : links) appendLink(cat, l.name, files.file(l.file), l.remote);
}

std::shared_ptr<Connection> open(const QString& file) {
    auto conn = std::make_shared<Connection>();
    conn->Open(kvtest::jetConnectString(file));
    return conn;
}

// The "herkunft" texts of a table, by nr.
QString rows(Connection& conn, const QString& table) {
    auto rs = conn.Execute(QStringLiteral("SELECT herkunft FROM %1 ORDER BY nr").arg(table));
    QStringList out;
    for (; !rs->EOF_(); rs->MoveNext()) out << rs->value(0).toString();
    return out.join(u',');
}
QString rowsIn(const QString& file, const QString& table) {
    auto conn = open(file);
    return rows(*conn, table);
}

struct LinkCase {
    const char* what;
    std::vector<Link> links;
};

const LinkCase kCases[] = {
    {"two links named as their tables, the first file also holding the second's table",
     {{"Artikel", 'a', "Artikel"}, {"Kunden", 'b', "Kunden"}}},
    {"three links named as their tables, three files holding Kunden",
     {{"Artikel", 'c', "Artikel"}, {"Kunden", 'b', "Kunden"}, {"K3", 'a', "Kunden"}}},
    {"local names other than the tables'", {{"K1", 'a', "Kunden"}, {"K2", 'b', "Kunden"}, {"K3", 'c', "Kunden"}}},
    {"a link named as another file's table it does not lead to", {{"Alt", 'a', "Kunden"}, {"Kunden", 'c', "Kunden"}}},
    {"names crossed over: each link named as the other's table",
     {{"Kunden", 'a', "Artikel"}, {"Artikel", 'b', "Kunden"}}},
    {"two links to one file", {{"Artikel", 'a', "Artikel"}, {"Kunden", 'a', "Kunden"}, {"Andere", 'b', "Kunden"}}},
};

}  // namespace

// Reading, writing (INSERT, UPDATE, DELETE) and qualified names through each
// link of the front file reach the link's own table and no other.
TEST(JetLinks, EachLinkReadsAndWritesItsOwnFile) {
    for (const LinkCase& c : kCases) {
        SCOPED_TRACE(c.what);
        kvtest::TempDir dir;
        const DataFiles files(dir);
        makeLinks(files, c.links);
        auto conn = open(files.front);
        for (const Link& l : c.links) {
            SCOPED_TRACE(l.name);
            const QString name = QString::fromLatin1(l.name);
            const QString own = QStringLiteral("%1.%2").arg(QChar::fromLatin1(l.file)).arg(QLatin1String(l.remote));
            EXPECT_EQ(rows(*conn, name), own);
            EXPECT_EQ(conn->Execute(QStringLiteral("SELECT %1.herkunft FROM %1").arg(name))->value(0).toString(), own);
            EXPECT_EQ(conn->Execute(QStringLiteral("SELECT x.herkunft FROM [%1] AS x WHERE x.nr = 1").arg(name))
                          ->value(0)
                          .toString(),
                      own);
            EXPECT_EQ(conn->Execute(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE nr IN (SELECT nr FROM %1)").arg(name))
                          ->value(0)
                          .toLong(),
                      1);

            const QString before = [&] {
                QStringList all;
                for (char f : {'a', 'b', 'c'})
                    all << rowsIn(files.file(f), "Kunden") << rowsIn(files.file(f), "Artikel");
                return all.join(u'|');
            }();
            const QString file = files.file(l.file), remote = QString::fromLatin1(l.remote);
            conn->Execute(QStringLiteral("INSERT INTO %1 (nr, herkunft) VALUES (7, 'neu')").arg(name));
            EXPECT_EQ(rowsIn(file, remote), own + QStringLiteral(",neu"));
            conn->Execute(QStringLiteral("UPDATE %1 SET herkunft = 'anders' WHERE %1.nr = 7").arg(name));
            EXPECT_EQ(rowsIn(file, remote), own + QStringLiteral(",anders"));
            int affected = 0;
            conn->Execute(QStringLiteral("DELETE FROM %1 WHERE nr = 7").arg(name), affected);
            EXPECT_EQ(affected, 1);
            const QString after = [&] {
                QStringList all;
                for (char f : {'a', 'b', 'c'})
                    all << rowsIn(files.file(f), "Kunden") << rowsIn(files.file(f), "Artikel");
                return all.join(u'|');
            }();
            EXPECT_EQ(after, before) << "no other table was written";
        }
        if (c.links.size() >= 2) {
            const QString one = QString::fromLatin1(c.links[0].name), two = QString::fromLatin1(c.links[1].name);
            const QString join =
                QStringLiteral("SELECT p.herkunft, q.herkunft FROM %1 AS p INNER JOIN %2 AS q ON p.nr = q.nr")
                    .arg(one, two);
            auto rs = conn->Execute(join);
            EXPECT_EQ(
                rs->value(0).toString(),
                QStringLiteral("%1.%2").arg(QChar::fromLatin1(c.links[0].file)).arg(QLatin1String(c.links[0].remote)));
            EXPECT_EQ(
                rs->value(1).toString(),
                QStringLiteral("%1.%2").arg(QChar::fromLatin1(c.links[1].file)).arg(QLatin1String(c.links[1].remote)));
        }
    }
}

// A link whose data file is not there raises an error naming the file; it
// never answers with the rows of another linked file's table of that name.
// Once the file is back the link reads it again.
TEST(JetLinks, ALinkWhoseFileIsGoneNamesTheFile) {
    kvtest::TempDir dir;
    const DataFiles files(dir);
    makeLinks(files, {{"Artikel", 'a', "Artikel"}, {"Kunden", 'b', "Kunden"}});
    const QString away = dir.file("weg.mdb");
    ASSERT_TRUE(QFile::rename(files.b, away));
    auto conn = open(files.front);
    EXPECT_EQ(rows(*conn, "Artikel"), QStringLiteral("a.Artikel"));
    for (const char* statement : {"SELECT herkunft FROM Kunden", "INSERT INTO Kunden (nr, herkunft) VALUES (7, 'neu')",
                                  "UPDATE Kunden SET herkunft = 'x'", "DELETE FROM Kunden"}) {
        SCOPED_TRACE(statement);
        try {
            conn->Execute(statement);
            ADD_FAILURE() << "no error";
        } catch (const kv::ComError& e) {
            EXPECT_EQ(e.number(), err::E_FAIL);
            EXPECT_TRUE(e.description().contains(files.b)) << e.description().toStdString();
        }
    }
    EXPECT_EQ(rowsIn(files.a, "Kunden"), QStringLiteral("a.Kunden")) << "the other file's table is not written";
    ASSERT_TRUE(QFile::rename(away, files.b));
    EXPECT_EQ(rows(*conn, "Kunden"), QStringLiteral("b.Kunden"));
}

// Another connection points a link at another file, the open connection's
// next command reads and writes that file; inside a transaction the writes
// through links are undone by a rollback and kept by a commit.
TEST(JetLinks, RelinkAndTransactionsKeepEachLinkOnItsFile) {
    kvtest::TempDir dir;
    const DataFiles files(dir);
    makeLinks(files, {{"Artikel", 'a', "Artikel"}, {"Kunden", 'b', "Kunden"}});
    auto conn = open(files.front);
    EXPECT_EQ(rows(*conn, "Kunden"), QStringLiteral("b.Kunden"));
    {
        Catalog other;
        other.setActiveConnection(kv::Variant(kvtest::jetConnectString(files.front)));
        other.Tables()
            ->table(kv::Variant("Kunden"))
            ->Properties()
            ->property(kv::Variant("Jet OLEDB:Link Datasource"))
            ->setValue(kv::Variant(files.c));
    }
    EXPECT_EQ(rows(*conn, "Kunden"), QStringLiteral("c.Kunden"));
    conn->BeginTrans();
    conn->Execute("INSERT INTO Kunden (nr, herkunft) VALUES (7, 'neu')");
    EXPECT_EQ(rows(*conn, "Kunden"), QStringLiteral("c.Kunden,neu"));
    conn->RollbackTrans();
    EXPECT_EQ(rowsIn(files.c, "Kunden"), QStringLiteral("c.Kunden"));
    conn->BeginTrans();
    conn->Execute("INSERT INTO Kunden (nr, herkunft) VALUES (8, 'neu')");
    conn->Execute("UPDATE Artikel SET herkunft = 'geändert'");
    conn->CommitTrans();
    EXPECT_EQ(rowsIn(files.c, "Kunden"), QStringLiteral("c.Kunden,neu"));
    EXPECT_EQ(rowsIn(files.a, "Artikel"), QStringLiteral("geändert"));
    EXPECT_EQ(rowsIn(files.a, "Kunden"), QStringLiteral("a.Kunden"));
    EXPECT_EQ(rowsIn(files.b, "Kunden"), QStringLiteral("b.Kunden"));

    // a link made inside a transaction to a file attached already
    conn->BeginTrans();
    {
        Catalog cat;
        cat.setActiveConnection(conn);
        appendLink(cat, "K2", files.a, "Kunden");
    }
    EXPECT_EQ(rows(*conn, "K2"), QStringLiteral("a.Kunden"));
    EXPECT_EQ(rows(*conn, "Kunden"), QStringLiteral("c.Kunden,neu"));
    conn->CommitTrans();
    EXPECT_EQ(rows(*conn, "K2"), QStringLiteral("a.Kunden"));
    EXPECT_EQ(rows(*conn, "Kunden"), QStringLiteral("c.Kunden,neu"));

    // one to a file not attached yet: usable once the transaction ended
    const QString d = dir.file("d.mdb");
    kvtest::createJetDatabase(d,
                              "CREATE TABLE Kunden (nr LONG, herkunft TEXT(20)); INSERT INTO Kunden VALUES (1, 'd');");
    conn->BeginTrans();
    {
        Catalog cat;
        cat.setActiveConnection(conn);
        appendLink(cat, "KD", d, "Kunden");
    }
    try {
        rows(*conn, "KD");
        ADD_FAILURE() << "no error";
    } catch (const kv::ComError& e) {
        EXPECT_TRUE(e.description().contains(d) && e.description().contains("transaction"))
            << e.description().toStdString();
    }
    EXPECT_EQ(rows(*conn, "Kunden"), QStringLiteral("c.Kunden,neu"));
    conn->CommitTrans();
    EXPECT_EQ(rows(*conn, "KD"), QStringLiteral("d"));
    EXPECT_EQ(rows(*conn, "Kunden"), QStringLiteral("c.Kunden,neu"));
}

// Links to more data files than a connection attaches: the links beyond
// raise naming their file, the others read their own.
TEST(JetLinks, ALinkBeyondTheAttachedFilesNamesItsFile) {
    kvtest::TempDir dir;
    const QString front = dir.file("front.mdb");
    kvtest::createJetDatabase(front);
    QStringList data;
    {
        Catalog cat;
        cat.setActiveConnection(kv::Variant(kvtest::jetConnectString(front)));
        for (int k = 1; k <= 9; ++k) {
            data << dir.file(QStringLiteral("d%1.mdb").arg(k));
            kvtest::createJetDatabase(data.back(), QStringLiteral("CREATE TABLE Kunden (nr LONG, herkunft TEXT(5));"
                                                                  "INSERT INTO Kunden VALUES (1, 'd%1');")
                                                       .arg(k));
            appendLink(cat, QStringLiteral("K%1").arg(k), data.back(), "Kunden");
        }
    }
    auto conn = open(front);
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(rows(*conn, QStringLiteral("K%1").arg(k)), QStringLiteral("d%1").arg(k));
    try {
        rows(*conn, "K9");
        ADD_FAILURE() << "no error";
    } catch (const kv::ComError& e) {
        EXPECT_TRUE(e.description().contains(data.back())) << e.description().toStdString();
    }
}

// The design of a linked table is its data file's: ALTER TABLE, CREATE
// INDEX and DROP TABLE naming a link are refused and change no file.
TEST(JetLinks, DataDefinitionOnALinkIsRefused) {
    kvtest::TempDir dir;
    const DataFiles files(dir);
    makeLinks(files, {{"Artikel", 'a', "Artikel"}, {"Kunden", 'b', "Kunden"}});
    auto conn = open(files.front);
    for (const char* statement :
         {"ALTER TABLE Kunden ADD COLUMN neu TEXT(5)", "CREATE INDEX ix ON Kunden (herkunft)",
          "CREATE UNIQUE INDEX ix ON Kunden (herkunft)", "DROP TABLE Kunden", "DROP INDEX ix ON Kunden"}) {
        SCOPED_TRACE(statement);
        EXPECT_COM_ERROR(conn->Execute(statement), err::ErrorsInCommand);
    }
    EXPECT_EQ(rowsIn(files.a, "Kunden"), QStringLiteral("a.Kunden"));
    EXPECT_EQ(rowsIn(files.b, "Kunden"), QStringLiteral("b.Kunden"));
    EXPECT_EQ(rows(*conn, "Kunden"), QStringLiteral("b.Kunden"));
}

namespace {
// A table's design as ADOX reads it: columns, then indexes with their columns.
QString design(Table& t) {
    QStringList out;
    for (const auto& c : t.Columns()->items()) out << c->Name();
    for (const auto& i : t.Indexes()->items()) {
        QStringList columns;
        for (const auto& c : i->Columns()->items()) columns << c->Name();
        out << QStringLiteral("%1(%2)%3").arg(i->Name(), columns.join(u','), i->PrimaryKey() ? "pk" : "");
    }
    return out.join(u' ');
}
}  // namespace

// ADOX reads a link's columns and indexes from the link's own data file,
// the same as a catalogue of that file reads its table.
TEST(JetLinks, AdoxReadsEachLinksDesignFromItsFile) {
    for (const LinkCase& c : kCases) {
        SCOPED_TRACE(c.what);
        kvtest::TempDir dir;
        const DataFiles files(dir);
        makeLinks(files, c.links);
        Catalog cat;
        cat.setActiveConnection(open(files.front));
        for (const Link& l : c.links) {
            SCOPED_TRACE(l.name);
            Catalog own;
            own.setActiveConnection(open(files.file(l.file)));
            const QString expected = design(*own.Tables()->table(kv::Variant(l.remote)));
            EXPECT_TRUE(expected.startsWith(QLatin1String("nr herkunft"))) << expected.toStdString();
            EXPECT_EQ(design(*cat.Tables()->table(kv::Variant(l.name))), expected);
        }
    }
}

// A link whose file is gone: its properties read (a relink sets the data
// source), its columns raise naming the file; relinked, they are read.
TEST(JetLinks, AdoxColumnsOfALinkWhoseFileIsGoneRaise) {
    kvtest::TempDir dir;
    const DataFiles files(dir);
    makeLinks(files, {{"Artikel", 'a', "Artikel"}, {"Kunden", 'b', "Kunden"}});
    const QString away = dir.file("weg.mdb");
    ASSERT_TRUE(QFile::copy(files.b, away));
    ASSERT_TRUE(QFile::remove(files.b));
    auto conn = open(files.front);
    Catalog cat;
    cat.setActiveConnection(conn);
    auto link = cat.Tables()->table(kv::Variant("Kunden"));
    auto source = link->Properties()->property(kv::Variant("Jet OLEDB:Link Datasource"));
    EXPECT_EQ(source->Value().toString(), files.b);
    try {
        link->Columns()->Count();
        ADD_FAILURE() << "no error";
    } catch (const kv::ComError& e) {
        EXPECT_TRUE(e.description().contains(files.b)) << e.description().toStdString();
    }
    source->setValue(kv::Variant(away));
    EXPECT_EQ(rows(*conn, "Kunden"), QStringLiteral("b.Kunden"));
    EXPECT_EQ(design(*link), QStringLiteral("nr herkunft PrimaryKey(nr)pk"));
    EXPECT_EQ(design(*cat.Tables()->table(kv::Variant("Kunden"))), QStringLiteral("nr herkunft PrimaryKey(nr)pk"));
}

// A recordset over a link edits, adds and deletes rows of the link's own
// table, whatever the link's name, on both cursor locations.
TEST(JetLinks, RecordsetEditsThroughALinkReachItsFile) {
    for (const int location : {int(adUseServer), int(adUseClient)}) {
        for (const LinkCase& c : kCases) {
            SCOPED_TRACE(c.what);
            kvtest::TempDir dir;
            const DataFiles files(dir);
            makeLinks(files, c.links);
            auto conn = open(files.front);
            for (const Link& l : c.links) {
                SCOPED_TRACE(l.name);
                const QString own = QStringLiteral("%1.%2").arg(QChar::fromLatin1(l.file)).arg(QLatin1String(l.remote));
                const QString file = files.file(l.file), remote = QString::fromLatin1(l.remote);
                auto rs = std::make_shared<Recordset>();
                rs->setCursorLocation(location);
                rs->Open(QStringLiteral("SELECT nr, herkunft FROM %1").arg(QLatin1String(l.name)), conn,
                         location == adUseClient ? adOpenStatic : adOpenKeyset, adLockOptimistic);
                rs->setValue("herkunft", kv::Variant("bearbeitet"));
                rs->Update();
                EXPECT_EQ(rowsIn(file, remote), QStringLiteral("bearbeitet"));
                rs->AddNew();
                rs->setValue("nr", kv::Variant(int32_t(5)));
                rs->setValue("herkunft", kv::Variant("neu"));
                rs->Update();
                EXPECT_EQ(rowsIn(file, remote), QStringLiteral("bearbeitet,neu"));
                rs->Delete();
                EXPECT_EQ(rowsIn(file, remote), QStringLiteral("bearbeitet"));
                conn->Execute(QStringLiteral("UPDATE %1 SET herkunft = '%2'").arg(QLatin1String(l.name), own));
            }
            for (char f : {'a', 'b', 'c'})
                for (const char* table : {"Kunden", "Artikel"})
                    EXPECT_EQ(rowsIn(files.file(f), table),
                              QStringLiteral("%1.%2").arg(QChar::fromLatin1(f)).arg(table));
        }
    }
}
