// KVSQLDMO: connection, database objects and states, logins and users,
// attach and detach.
//
// One server object per instance, reused by each connect; names quoted or bound. Insert of a procedure or view puts
// the old one back when the new text is refused. A failed attach answers its text and raises nothing, the copied file
// stays; attach with replace sets the old file aside and restores it when the new one does not attach, and never
// deletes a target that the server or a connection uses. A database handed out (`GetDB`) and still held is the object
// every later operation on it uses, so its one connection carries a caller's transaction. Scripts are read as
// Windows-1252 text; query results come as disconnected client recordsets.
#include "sqladmin/KVSQLDMO.h"

#include "platform/object/Collection.h"
#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "platform/sql/LocalServer.h"
#include "platform/sqldmo/Database.h"
#include "platform/sqldmo/SQLDMO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace KVBSql7Uti {

KV_REGISTER_CLASS(KVSQLDMO, "KVBSql7Uti.KVSQLDMO", "{B4F1A9C2-7D35-4E8A-9C61-3E2D5F7A8B14}");

namespace {

const QString& source() {
    static const QString s = QStringLiteral("KVSQLDMO");
    return s;
}

// Runs `f`, drops any error it raises; true when it completed.
template <class F>
bool quietly(F&& f) {
    return kv::resumeNext(std::forward<F>(f), kv::OnError::LeaveErr);
}

kv::Variant asVariant(const kv::ObjectRef& object) { return kv::Variant(object); }

using ListOf = std::shared_ptr<SQLDMO::ObjectList> (SQLDMO::Database::*)();

ListOf listOf(const QString& kind) {
    return kind == QLatin1String("VIEW") ? &SQLDMO::Database::views : &SQLDMO::Database::storedProcedures;
}

std::shared_ptr<SQLDMO::TextObject> newTextObject(const QString& kind) {
    if (kind == QLatin1String("VIEW")) return std::make_shared<SQLDMO::View>();
    return std::make_shared<SQLDMO::StoredProcedure>();
}

}  // namespace

KVSQLDMO::KVSQLDMO(QObject* parent) : QObject(parent) {}

KVSQLDMO::~KVSQLDMO() {
    if (m_server) quietly([&] { m_server->DisConnect(); });
}

std::shared_ptr<SQLDMO::SQLServer> KVSQLDMO::server() const {
    if (!m_server) kv::raiseRuntime(kv::rt::ObjectVariableNotSet);
    return m_server;
}

std::shared_ptr<SQLDMO::Database> KVSQLDMO::database(const QString& dbname) const {
    auto found = server()->database(kv::Variant(dbname));  // raises for a missing database
    std::weak_ptr<SQLDMO::Database>& held = m_held[dbname.toCaseFolded()];
    if (auto same = held.lock()) return same;
    held = found;
    return found;
}

// --- connection ---------------------------------------------------------

QString KVSQLDMO::servername() const { return m_server ? m_server->Name() : QString(); }

kv::ObjectRef KVSQLDMO::SQLServer() const { return m_server; }

void KVSQLDMO::prepareConnect() {
    m_held.clear();
    if (!m_server)
        m_server = std::make_shared<SQLDMO::SQLServer>();
    else
        quietly([&] { m_server->DisConnect(); });  // refused when not connected
}

void KVSQLDMO::Connect(const QString& servername, const QString& username, const QString& pwd) {
    prepareConnect();
    m_server->setLoginSecure(false);
    if (username.trimmed().isEmpty())
        kv::raise(kErrBlankLogin, QString(),
                  QStringLiteral("[Microsoft][ODBC SQL Server Driver][SQL Server]Anmeldung für Benutzer '") +
                      username + QStringLiteral("' fehlgeschlagen."));
    m_server->Connect(kv::Variant(servername), kv::Variant(username), kv::Variant(pwd));
}

void KVSQLDMO::ConnectWithNTSecurity(const kv::Variant& servername) {
    prepareConnect();
    m_server->setLoginSecure(true);
    m_server->Connect(servername);
}

// --- databases and their objects ----------------------------------------

bool KVSQLDMO::DBExists(const QString& dbname) {
    return quietly([&] { database(dbname); });
}

bool KVSQLDMO::SPExists(const QString& dbname, const QString& SPName) {
    return quietly([&] { database(dbname)->storedProcedures()->Item(kv::Variant(SPName)); });
}

kv::ObjectRef KVSQLDMO::GetDB(const QString& dbname) { return database(dbname); }

// Alters the object in place, or creates it when there is none.
void KVSQLDMO::updateTextObject(const QString& dbname, const QString& kind, const QString& text, const QString& name) {
    auto list = (database(dbname).get()->*listOf(kind))();
    list->Refresh();
    std::shared_ptr<SQLDMO::TextObject> found;
    quietly([&] { found = list->itemAs<SQLDMO::TextObject>(kv::Variant(name)); });
    if (found) return found->Alter(text);
    auto made = newTextObject(kind);
    made->setName(name);
    made->setText(text);
    list->Add(asVariant(made));
}

void KVSQLDMO::UpdateStoredProcedure(const QString& dbname, const QString& proctext, const QString& procname) {
    updateTextObject(dbname, QStringLiteral("PROCEDURE"), proctext, procname);
}

void KVSQLDMO::UpdateView(const QString& dbname, const QString& viewtext, const QString& viewname) {
    updateTextObject(dbname, QStringLiteral("VIEW"), viewtext, viewname);
}

// Replaces an object by a new definition. A definition the server refuses
// leaves the old object as it was: it is made again from its old text.
void KVSQLDMO::replaceTextObject(const QString& dbname, const QString& kind, const QString& text,
                                 const QString& name, bool setName) {
    auto list = (database(dbname).get()->*listOf(kind))();
    list->Refresh();
    auto made = newTextObject(kind);
    made->setText(text);
    if (setName) made->setName(name);
    QString oldText;
    const bool had = quietly([&] { oldText = list->itemAs<SQLDMO::TextObject>(kv::Variant(name))->Text(); });
    quietly([&] { list->Remove(kv::Variant(name)); });
    try {
        list->Add(asVariant(made));
    } catch (const kv::ComError&) {
        if (had)
            quietly([&] {
                auto back = newTextObject(kind);
                back->setText(oldText);
                list->Add(asVariant(back));
            });
        throw;
    }
}

void KVSQLDMO::InsertStoredProcedure(const QString& dbname, const QString& proctext, const QString& procname) {
    replaceTextObject(dbname, QStringLiteral("PROCEDURE"), proctext, procname, false);
}

void KVSQLDMO::InsertView(const QString& dbname, const QString& viewtext, const QString& viewname) {
    replaceTextObject(dbname, QStringLiteral("VIEW"), viewtext, viewname, true);
}

// Renames the object and changes its name in the CREATE header of its
// text; other occurrences of the old name in the text stay.
void KVSQLDMO::renameTextObject(const QString& dbname, const QString& kind, const QString& oldName,
                                const QString& newName) {
    auto list = (database(dbname).get()->*listOf(kind))();
    list->Refresh();
    auto object = list->itemAs<SQLDMO::TextObject>(kv::Variant(oldName));
    const QString text = renameInHeader(object->Text(), oldName, newName);
    object->setName(newName);
    list->itemAs<SQLDMO::TextObject>(kv::Variant(newName))->Alter(text);
}

void KVSQLDMO::RenameStoredProcedure(const QString& dbname, const QString& oldName, const QString& newName) {
    renameTextObject(dbname, QStringLiteral("PROCEDURE"), oldName, newName);
}

void KVSQLDMO::RenameView(const QString& dbname, const QString& oldName, const QString& newName) {
    renameTextObject(dbname, QStringLiteral("VIEW"), oldName, newName);
}

void KVSQLDMO::RenameTable(const QString& dbname, const QString& oldName, const QString& newName) {
    auto list = database(dbname)->tables();
    list->Refresh();
    list->itemAs<SQLDMO::DatabaseObject>(kv::Variant(oldName))->setName(newName);
}

void KVSQLDMO::DeleteStoredProcedure(const QString& dbname, const QString& procname) {
    auto list = database(dbname)->storedProcedures();
    list->Refresh();
    list->Remove(kv::Variant(procname));
}

void KVSQLDMO::DeleteView(const QString& dbname, const QString& viewname) {
    auto list = database(dbname)->views();
    list->Refresh();
    list->Remove(kv::Variant(viewname));
}

void KVSQLDMO::DeleteTable(const QString& dbname, const QString& tableName) {
    auto list = database(dbname)->tables();
    list->Refresh();
    list->Remove(kv::Variant(tableName));
}

void KVSQLDMO::DeleteDB(const QString& dbname) { database(dbname)->Remove(); }

void KVSQLDMO::DropDB(const QString& db) {
    server()->ExecuteImmediate(QStringLiteral("DROP DATABASE ") + quotedName(db));
}

QString KVSQLDMO::GetStoredProcedureText(const QString& dbname, const QString& procname) {
    QString text;
    quietly([&] {
        text = database(dbname)->storedProcedures()->itemAs<SQLDMO::TextObject>(kv::Variant(procname))->Text();
    });
    return text;
}

QString KVSQLDMO::GetViewText(const QString& dbname, const QString& viewname) {
    QString text;
    quietly([&] { text = database(dbname)->views()->itemAs<SQLDMO::TextObject>(kv::Variant(viewname))->Text(); });
    return text;
}

bool KVSQLDMO::IsSuspectedDB(const QString& dbname) {
    auto s = server();
    s->setStatusInfoRefetchInterval(SQLDMO::SQLDMOStatInfo_DatabaseStatus, 0);
    // Suspect alone: a database that is also offline or loading is not.
    const bool suspect = database(dbname)->Status() == SQLDMO::SQLDMODBStat_Suspect;
    s->setStatusInfoRefetchInterval(SQLDMO::SQLDMOStatInfo_DatabaseStatus, 0);
    return suspect;
}

bool KVSQLDMO::IsSingleUserModeDB(const QString& dbname) {
    return std::dynamic_pointer_cast<SQLDMO::DBOption>(database(dbname)->DBOption())->SingleUser();
}

bool KVSQLDMO::IsDBReadOnly(const QString& dbname) {
    return std::dynamic_pointer_cast<SQLDMO::DBOption>(database(dbname)->DBOption())->ReadOnly();
}

// --- logins and users ---------------------------------------------------

// An existing login stays as it is. A login whose password the server
// refuses is not left behind half made: the error reaches the caller.
void KVSQLDMO::AddLogin(const QString& username, const QString& pwd) { AddLoginWithType(username, pwd, 2); }

void KVSQLDMO::AddLoginWithType(const QString& username, const QString& pwd, int typ) {
    auto logins = server()->logins();
    if (quietly([&] { logins->Item(kv::Variant(username)); })) return;
    auto login = std::make_shared<SQLDMO::Login>();
    login->setName(username);
    login->setType(typ);
    login->SetPassword(QString(), pwd);
    try {
        logins->Add(asVariant(login));
    } catch (const kv::ComError&) {
        if (m_server->IsLogin(username)) quietly([&] { logins->Remove(kv::Variant(username)); });
        throw;
    }
}

void KVSQLDMO::AddServerRole(const QString& username, const QString& rolename) {
    auto role = std::dynamic_pointer_cast<SQLDMO::ServerRole>(server()->ServerRoles(kv::Variant(rolename)));
    role->AddMember(username);
}

void KVSQLDMO::RemoveLogin(const QString& username) {
    auto s = server();
    quietly([&] {
        auto dbs = s->databases();
        for (const QString& dbName : dbs->names()) {
            quietly([&] {
                auto users = s->database(kv::Variant(dbName))->users();
                for (const QString& userName : users->names()) {
                    auto user = users->itemAs<SQLDMO::User>(kv::Variant(userName));
                    if (user && user->Login() == username) {
                        user->Remove();
                        break;
                    }
                }
            });
        }
    });
    s->logins()->Remove(kv::Variant(username));
}

void KVSQLDMO::ChangePassword(const QString& username, const QString& pwd) {
    server()->logins()->itemAs<SQLDMO::Login>(kv::Variant(username))->SetPassword(QString(), pwd);
}

void KVSQLDMO::AddUser(const QString& username, const QString& dbname, kv::Variant& roles) {
    auto db = database(dbname);
    auto user = std::make_shared<SQLDMO::User>();
    user->setLogin(username);
    db->users()->Add(asVariant(user));
    if (!roles.isArray()) return;
    for (const kv::Variant& role : roles.arrayData()->items)
        std::dynamic_pointer_cast<SQLDMO::DatabaseRole>(db->DatabaseRoles(role))->AddMember(username);
}

void KVSQLDMO::AddUserByRolesCol(const QString& name, const QString& username, const QString& dbname,
                                 const kv::Variant& roles) {
    auto db = database(dbname);
    auto login = server()->logins()->itemAs<SQLDMO::Login>(kv::Variant(name));
    const QString oldUser = login->GetUserName(dbname);
    auto user = std::make_shared<SQLDMO::User>();
    user->setLogin(name);
    user->setName(username);
    auto users = db->users();
    if (!oldUser.isEmpty()) quietly([&] { users->Remove(kv::Variant(oldUser)); });
    users->Add(asVariant(user));
    auto list = std::dynamic_pointer_cast<kv::Collection>(roles.toObject());
    if (!list) kv::raiseRuntime(kv::rt::TypeMismatch);
    for (const kv::Variant& role : list->items())
        std::dynamic_pointer_cast<SQLDMO::DatabaseRole>(db->DatabaseRoles(role))->AddMember(username);
}

void KVSQLDMO::DeleteUser(const QString& dbname, const QString& user) {
    database(dbname)->users()->Remove(kv::Variant(user));
}

kv::ObjectRef KVSQLDMO::Users() { return server()->logins(); }

kv::ObjectRef KVSQLDMO::DBUsers(const QString& dbname) { return database(dbname)->users(); }

// --- attach, detach, database files -------------------------------------

QString KVSQLDMO::AttachDB(const QString& dbname, const QString& filename) {
    return removeDriverNames(server()->AttachDB(dbname, filename));
}

QString KVSQLDMO::DetachDB(const QString& dbname) {
    return removeDriverNames(server()->DetachDB(dbname, kv::Variant(true)));
}

QString KVSQLDMO::DBFileName(const QString& dbname) {
    auto group = database(dbname)->FileGroups(kv::Variant(QStringLiteral("PRIMARY")));
    auto file = std::dynamic_pointer_cast<SQLDMO::DBFile>(
        std::dynamic_pointer_cast<SQLDMO::FileGroup>(group)->DBFiles(kv::Variant(1)));
    if (!file) kv::raiseRuntime(kv::rt::ObjectRequired);
    QString path = file->PhysicalName();
    while (path.endsWith(u' ')) path.chop(1);
    return path;
}

namespace {

[[noreturn]] void raiseCopy(const QString& description) { kv::raise(sqlDMOErrCopyFile, source(), description); }

[[noreturn]] void raiseDelete(const QString& file) {
    kv::raise(sqlDMOErrDeleteFile, source(),
              QStringLiteral("Die Datei ") + file + QStringLiteral(" konnte nicht geloescht werden. "));
}

void removeForced(const QString& file) {
    QFile f(file);
    f.setPermissions(f.permissions() | QFileDevice::WriteOwner);
    if (!f.remove()) raiseDelete(file);
}

// Log files left beside a new copy belong to an earlier database: the log
// files named after the target ("<stem>_LOG.LDF", "<name>.LDF") and the
// target's own journals, which the engine would otherwise read into the
// copy. Failures are passed over.
void removeOldLogFiles(const QString& targetfile) {
    const QFileInfo target(targetfile);
    const QDir folder = target.dir();
    const QString base = target.completeBaseName();
    const QString stem = base.size() >= 5 ? base.left(base.size() - 5) : base;
    for (const QString& name : {stem + QStringLiteral("_LOG.LDF"), base + QStringLiteral(".LDF")})
        QFile::remove(folder.filePath(name));
    for (const char* journal : {"-wal", "-shm", "-journal"}) QFile::remove(targetfile + QLatin1String(journal));
}

}  // namespace

// Copies the source into place (never over an existing file) and attaches
// the target. A failed attach raises nothing: the answer is its text, the
// copy stays in place, and `attached` tells the caller.
QString KVSQLDMO::attachDatabaseFile(const QString& sourcefile, const QString& targetfile, const QString& dbname,
                                     bool& attached) {
    attached = false;
    if (!sourcefile.isEmpty()) {
        if (!QFileInfo(sourcefile).isFile())
            raiseCopy(QStringLiteral("Die Datei: ") + sourcefile + QStringLiteral(" existiert nicht."));
        QFile in(sourcefile);
        if (QFileInfo::exists(targetfile) || !in.copy(targetfile)) {
            const QString why = QFileInfo::exists(targetfile) ? QStringLiteral("File already exists") : in.errorString();
            raiseCopy(QStringLiteral("Die Datei ") + targetfile + QStringLiteral(" existiert schon oder ist in Benutzung. (") +
                      why + QStringLiteral(" Quelldatei: ") + sourcefile + u')');
        }
        removeOldLogFiles(targetfile);
    }
    try {
        const QString message = AttachDB(dbname, targetfile);
        attached = true;
        return message;
    } catch (const kv::ComError&) {
        return QStringLiteral("Die Datenbankdatei: ") + targetfile + QStringLiteral(" konnte nicht als Datenbank: ") +
               dbname + QStringLiteral(" mit SQL Server: ") + servername() + QStringLiteral(" verbunden werden. ");
    }
}

// No file of another server (nor the registry store's) is read, written or
// deleted, nor, but for a sysadmin, a file outside the server's folder (the
// server's account is the desktop user's, whose files lie everywhere): such
// a source or target is refused as a copy without rights, before anything
// changes.
void KVSQLDMO::refuseOthersFiles(const QString& sourcefile, const QString& targetfile) const {
    auto local = server()->localServer();
    const bool anyFolder = server()->hasRole({});
    const auto allowed = [&](const QString& file) {
        return !local->othersPlace(file) && (anyFolder || local->inOwnFolder(file));
    };
    if ((sourcefile.isEmpty() || allowed(sourcefile)) && allowed(targetfile)) return;
    raiseCopy(QStringLiteral("Die Datei ") + targetfile + QStringLiteral(" existiert schon oder ist in Benutzung. (") +
              QStringLiteral("Access is denied.") + QStringLiteral(" Quelldatei: ") + sourcefile + u')');
}

QString KVSQLDMO::SaveAttach(const QString& dbname, const QString& sourcefile, const QString& targetfile,
                             kv::Variant& /*modifieddbname*/, kv::Variant& /*modifiedtargetfile*/, int attachtype) {
    const bool exists = DBExists(dbname);
    if (exists) {
        if (attachtype == attachAdd || attachtype == attachNoFileCopy)
            return QStringLiteral("Die Datenbank ") + dbname + QStringLiteral(" existiert schon.");
        if (attachtype != attachReplace) return QString();
        refuseOthersFiles(sourcefile, targetfile);
        // Replace: the old database is detached and its file set aside; it
        // comes back when the new one cannot be copied or attached.
        const QString oldFile = DBFileName(dbname);
        try {
            DetachDB(dbname);
        } catch (const kv::ComError&) {
            kv::raise(sqlDMOErrDetach, source(), QStringLiteral("Datenbank konnte nicht getrennt werden. "));
        }
        const QString aside = oldFile + QStringLiteral(".kvalt");
        QFile::remove(aside);
        const bool moved = QFile::rename(oldFile, aside);
        auto restore = [&] {
            if (moved) {
                QFile::remove(oldFile);
                QFile::rename(aside, oldFile);
            }
            quietly([&] { AttachDB(dbname, oldFile); });
        };
        if (!moved && QFileInfo::exists(oldFile)) {
            restore();
            raiseDelete(oldFile);
        }
        QString result;
        bool attached = false;
        try {
            result = attachDatabaseFile(sourcefile, targetfile, dbname, attached);
        } catch (const kv::ComError&) {
            restore();
            throw;
        }
        if (!attached) {
            restore();
            return result;  // the text of the failed attach
        }
        QFile::remove(aside);
        return result;
    }
    refuseOthersFiles(attachtype == attachNoFileCopy ? QString() : sourcefile, targetfile);
    if (attachtype == attachReplace && QFileInfo::exists(targetfile)) {
        // a file the server or a connection uses (master, another database) is never deleted
        if (server()->localServer()->fileInUse(targetfile)) raiseDelete(targetfile);
        removeForced(targetfile);
    }
    bool attached = false;
    return attachDatabaseFile(attachtype == attachNoFileCopy ? QString() : sourcefile, targetfile, dbname, attached);
}

}  // namespace KVBSql7Uti
