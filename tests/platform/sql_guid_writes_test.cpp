// A value written into a uniqueidentifier (Jet: GUID) column, on both
// providers and by every way a write takes: the column keeps the GUID in one
// spelling, in braces with upper-case digits, however it was written, and a
// value that is no GUID fails with the engine's error and stores nothing.
// SQL Server takes the braced and the bare 8-4-4-4-12 form in any case and
// reads no more characters of a text than a GUID has (36, 38 in braces): the
// rest, blanks or not, is left; a binary value gives its bytes; a number
// clashes with the type (206). Jet takes the braced and the bare form as
// they are. Each row is a spelling, each path a way of writing it.
#include "platform/ado/AdoEnums.h"
#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Parameter.h"
#include "platform/ado/Recordset.h"
#include "platform/adox/Catalog.h"
#include "platform/sql/Database.h"
#include "platform/sql/ProviderCodes.h"
#include "support/DbFixture.h"
#include "support/ProviderDb.h"
#include "support/TestSupport.h"

#include <sqlite3.h>

using namespace ADODB;

namespace {

// The GUID every spelling below stands for, as the column keeps it, and a
// spelling of it to look it up by.
constexpr char kKept[] = "{00012345-00AB-F00D-0001-0A0B0C0D0E0F}";
constexpr char kLookup[] = "00012345-00ab-f00d-0001-0a0b0c0d0e0f";

enum class Expect {
    Kept,      // stored as kKept
    Null,      // stays Null
    NotAGuid,  // T-SQL 8169; Jet "Data type mismatch in criteria expression."
    Clash,     // T-SQL 206 "Operand type clash: int is incompatible with uniqueidentifier"; Jet as above
    NotThere,  // the dialect has no such value
};

struct Spelling {
    const char* what;
    const char* text;  // a text written as it is; nullptr: the value of `sql`
    const char* sql;   // the value as SQL writes it, when it is no text
    Expect server, jet;
};

// clang-format off
const Spelling kSpellings[] = {
    {"braced, upper case", "{00012345-00AB-F00D-0001-0A0B0C0D0E0F}", nullptr, Expect::Kept, Expect::Kept},
    {"braced, lower case", "{00012345-00ab-f00d-0001-0a0b0c0d0e0f}", nullptr, Expect::Kept, Expect::Kept},
    {"bare, upper case", "00012345-00AB-F00D-0001-0A0B0C0D0E0F", nullptr, Expect::Kept, Expect::Kept},
    {"bare, lower case", "00012345-00ab-f00d-0001-0a0b0c0d0e0f", nullptr, Expect::Kept, Expect::Kept},
    // the server reads the characters of a GUID and leaves the rest
    {"bare, blanks after", "00012345-00ab-f00d-0001-0a0b0c0d0e0f  ", nullptr, Expect::Kept, Expect::NotAGuid},
    {"braced, a blank after", "{00012345-00AB-F00D-0001-0A0B0C0D0E0F} ", nullptr, Expect::Kept, Expect::NotAGuid},
    {"bare, a digit more", "00012345-00AB-F00D-0001-0A0B0C0D0E0F1", nullptr, Expect::Kept, Expect::NotAGuid},
    {"a blank before", " {00012345-00AB-F00D-0001-0A0B0C0D0E0F}", nullptr, Expect::NotAGuid, Expect::NotAGuid},
    {"blanks around", " 00012345-00AB-F00D-0001-0A0B0C0D0E0F ", nullptr, Expect::NotAGuid, Expect::NotAGuid},
    {"a digit less", "00012345-00AB-F00D-0001-0A0B0C0D0E0", nullptr, Expect::NotAGuid, Expect::NotAGuid},
    {"braced, a digit less", "{00012345-00AB-F00D-0001-0A0B0C0D0E0}", nullptr, Expect::NotAGuid, Expect::NotAGuid},
    {"no closing brace", "{00012345-00AB-F00D-0001-0A0B0C0D0E0F", nullptr, Expect::NotAGuid, Expect::NotAGuid},
    {"a letter that is no hexadecimal digit", "{00012345-00AB-F00D-0001-0A0B0C0D0E0G}", nullptr, Expect::NotAGuid,
     Expect::NotAGuid},
    {"32 digits without hyphens", "0001234500ABF00D00010A0B0C0D0E0F", nullptr, Expect::NotAGuid, Expect::NotAGuid},
    {"hyphens in other places", "0001234-500AB-F00D-0001-0A0B0C0D0E0F", nullptr, Expect::NotAGuid, Expect::NotAGuid},
    {"a word", "Kundennummer", nullptr, Expect::NotAGuid, Expect::NotAGuid},
    {"empty text", "", nullptr, Expect::NotAGuid, Expect::NotAGuid},
    {"a number", nullptr, "12345", Expect::Clash, Expect::Clash},
    {"Null", nullptr, "NULL", Expect::Null, Expect::Null},
    // the server's binary of 16 bytes: the first three groups least significant byte first
    {"binary(16)", nullptr, "0x45230100AB000DF000010A0B0C0D0E0F", Expect::Kept, Expect::NotThere},
    {"Jet's GUID literal", nullptr, "{guid {00012345-00ab-f00d-0001-0a0b0c0d0e0f}}", Expect::NotThere, Expect::Kept},
};
// clang-format on

enum class Path { Values, Select, Update, Parameter, NewRow, ChangedRow, Default, AlterColumn, AdoxColumn };
const char* const kPathNames[] = {"INSERT ... VALUES",    "INSERT ... SELECT",          "UPDATE ... SET",
                                  "a parameter",          "a new recordset row",        "a changed recordset row",
                                  "the column's default", "ALTER COLUMN into the type", "a column made by ADOX"};

struct Outcome {
    int32_t number = 0;
    int native = 0;
    QString text;
};

template <typename F>
Outcome attempt(Connection& c, F&& write) {
    try {
        write();
    } catch (const kv::ComError& e) {
        return {e.number(), c.Errors()->Count() > 0 ? c.Errors()->at(0)->NativeError() : -1, e.description()};
    }
    return {};
}

// The value a statement finds, as the provider hands it out ("Null", "no row").
QString first(Connection& c, const QString& sql) {
    auto rs = c.Execute(sql);
    if (rs->isEOF()) return QStringLiteral("no row");
    const kv::Variant v = rs->value(0);
    return v.isNull() ? QStringLiteral("Null") : v.toString();
}

// The text the file keeps, read on the connection's own handle.
QString storedText(Connection& c, const QString& table, int nr) {
    sqlite3* db = c.database().handle();
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = QStringLiteral("SELECT G FROM main.\"%1\" WHERE Nr = %2").arg(table).arg(nr).toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK) return QStringLiteral("no table");
    QString out = QStringLiteral("no row");
    if (sqlite3_step(st) == SQLITE_ROW)
        out = sqlite3_column_type(st, 0) == SQLITE_NULL
                  ? QStringLiteral("Null")
                  : QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return out;
}

void expectOutcome(const Outcome& o, Expect e, bool jet, const std::string& what) {
    const std::string got =
        " -> " + std::to_string(o.number) + " " + std::to_string(o.native) + " " + o.text.toStdString();
    if (e == Expect::Kept || e == Expect::Null) {
        EXPECT_EQ(o.number, 0) << what << got;
        return;
    }
    EXPECT_EQ(o.number, sql::err::CantConvert) << what << got;
    if (jet) {
        EXPECT_EQ(o.text, QStringLiteral("Data type mismatch in criteria expression.")) << what << got;
    } else if (e == Expect::NotAGuid) {
        EXPECT_EQ(o.native, 8169) << what << got;
        EXPECT_EQ(o.text, QStringLiteral("Syntax error converting from a character string to uniqueidentifier."))
            << what << got;
    } else {
        EXPECT_EQ(o.native, 206) << what << got;
        EXPECT_EQ(o.text, QStringLiteral("Operand type clash: int is incompatible with uniqueidentifier"))
            << what << got;
    }
}

QString sqlValue(const Spelling& s) {
    if (!s.text) return QString::fromLatin1(s.sql);
    return u'\'' + QString::fromLatin1(s.text) + u'\'';
}

// The value a parameter or a field is given; nullopt: none of the row's kind.
std::optional<kv::Variant> variantValue(const Spelling& s) {
    if (s.text) return kv::Variant(QString::fromLatin1(s.text));
    if (QByteArrayView(s.sql) == "NULL") return kv::Variant::null();
    if (QByteArrayView(s.sql) == "12345") return kv::Variant(int32_t(12345));
    return std::nullopt;
}

}  // namespace

TEST(SqlGuidWrites, EveryWriteKeepsOneSpellingOrFails) {
    for (const bool jet : {true, false}) {
        auto db = kvtest::openProviderDb(jet, QStringLiteral("Guids"));
        Connection& c = *db->conn;
        const QString type = jet ? QStringLiteral("GUID") : QStringLiteral("uniqueidentifier");
        c.Execute(jet ? QStringLiteral("CREATE TABLE W (Nr LONG PRIMARY KEY, G GUID)")
                      : QStringLiteral("CREATE TABLE W (Nr int NOT NULL PRIMARY KEY, G uniqueidentifier NULL)"));
        c.Execute(QStringLiteral("INSERT INTO W (Nr) VALUES (1)"));
        {
            ADOX::Catalog cat;
            cat.setActiveConnection(db->conn);
            auto t = std::make_shared<ADOX::Table>();
            t->setName(QStringLiteral("X"));
            t->Columns()->Append(kv::Variant("Nr"), adInteger);
            auto g = std::make_shared<ADOX::Column>();
            g->setName(QStringLiteral("G"));
            g->setType(adGUID);
            g->setAttributes(ADOX::adColNullable);
            t->Columns()->Append(kv::Variant(kv::ObjectRef(g)));
            cat.Tables()->Append(kv::Variant(kv::ObjectRef(t)));
        }
        int made = 0;  // tables made for defaults and ALTER COLUMN
        for (const Spelling& s : kSpellings) {
            const Expect expected = jet ? s.jet : s.server;
            if (expected == Expect::NotThere) continue;
            const QString value = sqlValue(s);
            const std::optional<kv::Variant> variant = variantValue(s);
            for (int p = 0; p <= int(Path::AdoxColumn); ++p) {
                const Path path = Path(p);
                const std::string what = std::string(jet ? "Jet: " : "T-SQL: ") + s.what + ", " + kPathNames[p];
                QString table = QStringLiteral("W");
                int nr = 2;
                bool existing = false;  // the row was there before: it keeps Null when the write fails
                Outcome o;
                switch (path) {
                case Path::Values:
                    o = attempt(c,
                                [&] { c.Execute(QStringLiteral("INSERT INTO W (Nr, G) VALUES (2, %1)").arg(value)); });
                    break;
                case Path::Select:
                    o = attempt(c, [&] {
                        c.Execute(
                            QStringLiteral("INSERT INTO W (Nr, G) SELECT Nr + 1, %1 FROM W WHERE Nr = 1").arg(value));
                    });
                    break;
                case Path::Update:
                    nr = 1, existing = true;
                    o = attempt(c, [&] { c.Execute(QStringLiteral("UPDATE W SET G = %1 WHERE Nr = 1").arg(value)); });
                    break;
                case Path::Parameter: {
                    if (!variant) continue;
                    auto cmd = std::make_shared<Command>();
                    cmd->setActiveConnection(db->conn);
                    cmd->setCommandText(QStringLiteral("INSERT INTO W (Nr, G) VALUES (2, ?)"));
                    cmd->Parameters()->Append(cmd->createParameter(QStringLiteral("p"),
                                                                   s.text || variant->isNull() ? adVarWChar : adInteger,
                                                                   adParamInput, 60, *variant));
                    o = attempt(c, [&] {
                        int affected = 0;
                        cmd->Execute(affected);
                    });
                    break;
                }
                case Path::NewRow:
                case Path::ChangedRow: {
                    if (!variant) continue;
                    const bool added = path == Path::NewRow;
                    if (!added) nr = 1, existing = true;
                    auto rs = std::make_shared<Recordset>();
                    rs->Open(QStringLiteral("SELECT Nr, G FROM W WHERE Nr = 1"), db->conn, adOpenKeyset,
                             adLockOptimistic);
                    o = attempt(c, [&] {
                        if (added) {
                            rs->AddNew();
                            rs->setValue(QStringLiteral("Nr"), kv::Variant(int32_t(2)));
                        }
                        rs->setValue(QStringLiteral("G"), *variant);
                        rs->Update();
                    });
                    if (o.number != 0) rs->CancelUpdate();
                    rs->Close();
                    break;
                }
                case Path::Default: {
                    if (!s.text) continue;
                    table = QStringLiteral("D%1").arg(++made);
                    nr = 1;
                    c.Execute(QStringLiteral("CREATE TABLE %1 (Nr INT, G %2 DEFAULT %3)").arg(table, type, value));
                    o = attempt(c, [&] { c.Execute(QStringLiteral("INSERT INTO %1 (Nr) VALUES (1)").arg(table)); });
                    break;
                }
                case Path::AlterColumn: {
                    if (!s.text && QByteArrayView(s.sql) != "12345" && QByteArrayView(s.sql) != "NULL") continue;
                    table = QStringLiteral("A%1").arg(++made);
                    nr = 1, existing = true;
                    const QString from = QByteArrayView(s.sql) == "12345" ? QStringLiteral("INT")
                                         : jet                            ? QStringLiteral("TEXT(50)")
                                                                          : QStringLiteral("varchar(50)");
                    c.Execute(QStringLiteral("CREATE TABLE %1 (Nr INT, G %2)").arg(table, from));
                    c.Execute(QStringLiteral("INSERT INTO %1 (Nr, G) VALUES (1, %2)").arg(table, value));
                    o = attempt(
                        c, [&] { c.Execute(QStringLiteral("ALTER TABLE %1 ALTER COLUMN G %2").arg(table, type)); });
                    if (o.number != 0) {
                        // the table as it was: the value as written
                        EXPECT_EQ(storedText(c, table, 1).toStdString(), s.text ? s.text : s.sql) << what;
                        continue;
                    }
                    break;
                }
                case Path::AdoxColumn:
                    table = QStringLiteral("X");
                    o = attempt(c,
                                [&] { c.Execute(QStringLiteral("INSERT INTO X (Nr, G) VALUES (2, %1)").arg(value)); });
                    break;
                }
                // a recordset's field of the GUID type holds the number as text: a text that is no GUID
                const bool field = path == Path::NewRow || path == Path::ChangedRow;
                expectOutcome(o, field && expected == Expect::Clash ? Expect::NotAGuid : expected, jet, what);
                // what the file keeps, what is read back and how many rows the lookup spelling finds
                const std::string nothing = existing ? "Null" : "no row";
                const std::string stored = storedText(c, table, nr).toStdString();
                const std::string read =
                    first(c, QStringLiteral("SELECT G FROM %1 WHERE Nr = %2").arg(table).arg(nr)).toStdString();
                const std::string found =
                    first(c,
                          QStringLiteral("SELECT COUNT(*) FROM %1 WHERE G = '%2'").arg(table, QLatin1String(kLookup)))
                        .toStdString();
                const std::string got = stored + " | " + read + " | " + found;
                switch (expected) {
                case Expect::Kept: EXPECT_EQ(got, std::string(kKept) + " | " + kKept + " | 1") << what; break;
                case Expect::Null: EXPECT_EQ(got, "Null | Null | 0") << what; break;
                default: EXPECT_EQ(got, nothing + " | " + nothing + " | 0") << what; break;
                }
                c.Execute(QStringLiteral("DELETE FROM W WHERE Nr <> 1"));
                c.Execute(QStringLiteral("UPDATE W SET G = NULL"));
                c.Execute(QStringLiteral("DELETE FROM X"));
            }
        }
    }
}

// A GUID column added to a table with rows takes its default as a column
// made with the table does: a GUID text in the one spelling, a text that is
// no GUID refused by each insert that takes it.
TEST(SqlGuidWrites, DefaultOfAnAddedColumn) {
    for (const bool jet : {true, false}) {
        const std::string what = jet ? "Jet" : "T-SQL";
        auto db = kvtest::openProviderDb(jet, QStringLiteral("Guids"));
        Connection& c = *db->conn;
        c.Execute(QStringLiteral("CREATE TABLE W (Nr INT)"));
        c.Execute(QStringLiteral("INSERT INTO W (Nr) VALUES (1)"));
        const QString add = jet ? QStringLiteral("ALTER TABLE %1 ADD COLUMN G GUID DEFAULT '%2'")
                                : QStringLiteral("ALTER TABLE %1 ADD G uniqueidentifier NULL DEFAULT '%2'");
        c.Execute(add.arg(QStringLiteral("W"), QLatin1String(kLookup)));
        c.Execute(QStringLiteral("INSERT INTO W (Nr) VALUES (2)"));
        EXPECT_EQ(storedText(c, QStringLiteral("W"), 2).toStdString(), kKept) << what;
        EXPECT_EQ(first(c, QStringLiteral("SELECT COUNT(*) FROM W WHERE G = '%1' AND Nr = 2").arg(QLatin1String(kKept)))
                      .toStdString(),
                  "1")
            << what;
        c.Execute(QStringLiteral("CREATE TABLE V (Nr INT)"));
        const Outcome o = attempt(c, [&] {
            c.Execute(add.arg(QStringLiteral("V"), QStringLiteral("Kundennummer")));
            c.Execute(QStringLiteral("INSERT INTO V (Nr) VALUES (1)"));
        });
        expectOutcome(o, Expect::NotAGuid, jet, what + ", a default that is no GUID");
        EXPECT_EQ(first(c, QStringLiteral("SELECT COUNT(*) FROM V")).toStdString(), "0") << what;
    }
}

// A GUID a recordset's Update wrote reads back as the column keeps it, and
// the next Update of the row finds it (the row is matched by what it holds).
TEST(SqlGuidWrites, ARecordsetHoldsAWrittenGuidAsKept) {
    for (bool jet : {false, true}) {
        auto db = kvtest::openProviderDb(jet, QStringLiteral("GuidUpdate"));
        db->conn->Execute(jet ? QStringLiteral("CREATE TABLE G (Nr LONG, id GUID, Name TEXT(10))")
                              : QStringLiteral("CREATE TABLE G (Nr int, id uniqueidentifier, Name varchar(10))"));
        db->conn->Execute(QStringLiteral("INSERT INTO G (Nr, Name) VALUES (1, 'a')"));
        for (const char* location : {"client", "server"}) {
            auto rs = std::make_shared<Recordset>();
            rs->setCursorLocation(location[0] == 'c' ? adUseClient : adUseServer);
            rs->Open(QStringLiteral("SELECT Nr, id, Name FROM G"), db->conn, adOpenStatic, adLockOptimistic);
            rs->setValue(kv::Variant("id"), kv::Variant(QLatin1String(kLookup)));
            rs->Update();
            EXPECT_EQ(rs->value(kv::Variant("id")).toString().toStdString(), kKept) << jet << location;
            rs->setValue(kv::Variant("Name"), kv::Variant(QStringLiteral("b")));
            EXPECT_NO_THROW(rs->Update()) << jet << location;
            rs->Close();
            EXPECT_EQ(db->conn->Execute(QStringLiteral("SELECT Name FROM G"))->value(0).toString(),
                      QStringLiteral("b"));
            db->conn->Execute(QStringLiteral("UPDATE G SET id = NULL, Name = 'a'"));
        }
    }
}
