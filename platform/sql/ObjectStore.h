#pragma once
// What the layer keeps in each database beside SQLite's own schema: stored
// procedures (their text as created), the text of each view as written, and
// Jet's links to tables of other files, attached when the connection opens.

#include "platform/object/Export.h"

#include <QHash>
#include <QString>
#include <QVector>

struct sqlite3;
struct sqlite3_stmt;

namespace sql KV_PUBLIC {

class Database;

// A procedure's or a view's text as created, with its dates (day numbers).
struct StoredText {
    QString name;
    QString text;
    double created = 0;
    double modified = 0;
};

// A Jet link: a table of this database that is the table `remote` of the
// data file `datasource`.
struct TableLink {
    QString name, datasource, remote;
    bool operator==(const TableLink&) const = default;
};

// The store of one connection; failures leave as the connection's errors.
class ObjectStore {
public:
    explicit ObjectStore(Database& db) : m_database(db) {}
    ~ObjectStore() { close(); }
    ObjectStore(const ObjectStore&) = delete;
    ObjectStore& operator=(const ObjectStore&) = delete;

    // The tables of procedures and view texts, made when missing.
    void ensureCatalogTables();

    bool findProcedure(const QString& name, StoredText& info);
    QVector<StoredText> procedures();
    // The name of a system procedure of the server, a catalogue, a table or
    // a view is taken (2714); so is an existing procedure's unless `replace`,
    // which changes the text of the procedure the name finds. Making one needs the statement
    // permission CREATE PROCEDURE, replacing or dropping one dbo's rights
    // (Authorizer.h).
    void saveProcedure(const QString& name, const QString& text, bool replace);
    bool dropProcedure(const QString& name);
    // Renames a procedure for whoever may change it, with its owner and
    // permissions, all or nothing; the name of another object is taken (2714).
    void renameProcedure(const QString& name, const QString& newName);

    QVector<StoredText> views();  // the text of each view as created
    void saveViewText(const QString& name, const QString& text);
    void dropViewText(const QString& name);

    QVector<TableLink> links();
    // Refuses a server's file and a data file without the remote table.
    void saveLink(const TableLink& link);
    void dropLink(const QString& name);
    // Attaches the data files of the links (at most eight files) as link1,
    // link2, ... and makes a temporary view of each link reading its own
    // file. Inside a transaction (SQLite attaches no file there) a link
    // reaches only a file attached already; the links are attached again
    // once the transaction ended.
    void attachLinks();
    bool hasLinks() const { return !m_attached.isEmpty(); }
    // The link of that name, and the schema its data file is attached as
    // (empty when the file was not there); null for no link.
    const TableLink* findLink(QStringView name, QString* schema = nullptr) const;
    // Is `schema` one a link's data file is attached as?
    bool linkSchema(QStringView schema) const;
    // The Jet statement `text` with each linked table it reads or writes
    // named by its own attached file ("link2.[Kunden]", with the link's name
    // as alias where the names differ), so that no link reaches another
    // file's table of the same name. False when the text names no link.
    // Raises for a link whose data file is not there and for data
    // definition on a link.
    bool qualifyLinks(QStringView text, QString& out) const;
    // Whether the links the file holds are no longer the ones attached,
    // moved by another connection since (a link made, dropped or pointed at
    // another data file): the connection then attaches them again before
    // its next command, so that none reads or writes a data file the link
    // no longer names. Costs one read of the file's change counter on a
    // connection of a file with links, nothing on others. A data file not
    // there when the links were attached is looked for again before each
    // command.
    bool linksMoved() { return m_relink || (m_linkTable && (linksMovedNow() || missingFileThere())); }

    // Finalizes what the store keeps prepared (before the connection closes).
    void close();

private:
    sqlite3* handle() const;
    void requireObjectChange(const QString& procedure);
    // 2714 for the name of a system procedure, a catalogue, a table or a view.
    void refuseTakenName(const QString& name);
    // Reads the links into `out`; false when the file has no table of links.
    bool readLinks(QVector<TableLink>& out);
    bool linksMovedNow();
    bool missingFileThere() const;  // a link's data file, not there when attached, is there now
    // Does the attached file hold a table or view of that name? False also
    // for a file that cannot be read.
    bool holdsTable(const QString& schema, const QString& name);

    Database& m_database;
    sqlite3_stmt* m_findProcedure = nullptr;  // the procedure lookup, prepared once
    int m_linkCount = 0;                      // data files attached as link1, link2, ...
    QVector<TableLink> m_attached;            // the links as attachLinks read them
    QVector<QString> m_schemas;               // the schema of each (empty: its file was not attached)
    QHash<QString, int> m_files;              // attached data file (absolute path) -> n of linkN
    bool m_relink = false;                    // attach again before the next command (made in a transaction)
    bool m_linkTable = false;                 // the file has a table of links
    sqlite3_stmt* m_dataVersion = nullptr;    // PRAGMA data_version, prepared once
    int m_seenVersion = -1;                   // its value when the links were read
};

}  // namespace sql
