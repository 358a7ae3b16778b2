#include "settings/KVSettings.h"

#include "settings/SettingsModule.h"

#include "dataaccess/KVADOUtilities.h"

#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Parameter.h"
#include "platform/ado/Recordset.h"
#include "platform/object/Object.h"
#include "platform/object/Text.h"

#include <algorithm>

namespace KVBSetting {

KV_REGISTER_CLASS(KVSettings, "KVBSetting.KVSettings", "{D272899E-EF5D-4948-BF44-C38D5201779A}");
KV_REGISTER_CLASS(KVSettingsErr, "KVBSetting.KVSettingsErr", "{275A9713-EF52-41DC-9309-11B33AE12295}");

namespace {

using namespace ADODB;

const QString kSelectFragment = QStringLiteral(
    "SELECT Optionswerte.Wert, Optionen.Bereich, Optionen.Schluessel, Optionen.Beschreibung, "
    "Optionswerte.Benutzer, Optionen.id ");
const QString kJoinFragment =
    QStringLiteral("FROM Optionen INNER JOIN Optionswerte ON Optionen.id = Optionswerte.id ");

const QString kConfirmSection = QStringLiteral("Bestätigungen");
const QString kConfirmDefaultUser = QStringLiteral("STANDARD");
// Keys in the order in which they are loaded and stored; m_confirm uses
// the same order.
const QString kConfirmKeys[4] = {QStringLiteral("Blättern"), QStringLiteral("Fenster schließen"),
                                 QStringLiteral("Löschen"), QStringLiteral("Neuanlage")};
enum ConfirmIndex { Browse = 0, Close = 1, Delete = 2, New = 3 };

struct CommandShape {
    QStringList parameters;  // "[id]" is a number, the others are texts
    QString jetText;
    QString procedure;  // empty: used with Jet only
};

const CommandShape& shapeOf(int slot) {
    static const CommandShape shapes[] = {
        {{QStringLiteral("[section]"), QStringLiteral("[key]"), QStringLiteral("[user]"),
          QStringLiteral("[defaultuser]")},
         kSelectFragment + kJoinFragment +
             QStringLiteral("WHERE Optionen.Bereich=? AND Optionen.Schluessel=? AND "
                            "(Optionswerte.Benutzer=? OR Optionswerte.Benutzer=?)"),
         QStringLiteral("as_Options_Exact")},
        {{QStringLiteral("[section]"), QStringLiteral("[user]")},
         kSelectFragment + kJoinFragment + QStringLiteral("WHERE Optionen.Bereich=? AND Optionswerte.Benutzer=?"),
         QStringLiteral("as_Options_All")},
        {{QStringLiteral("[section]"), QStringLiteral("[key]")},
         QStringLiteral("SELECT * FROM Optionen WHERE (((Optionen.Bereich)=?) AND ((Optionen.Schluessel)=?));"),
         QString()},
        {{QStringLiteral("[id]"), QStringLiteral("[value]"), QStringLiteral("[user]")},
         QStringLiteral("Insert INTO Optionswerte (id, Wert, Benutzer) VALUES (?,?,?);"),
         QString()},
        {{QStringLiteral("[section]"), QStringLiteral("[key]"), QStringLiteral("[user]")},
         QStringLiteral("DELETE Optionswerte.* ") + kJoinFragment +
             QStringLiteral("WHERE (((Optionen.Bereich)= ? ) AND ((Optionen.Schluessel)= ? ) AND "
                            "((Optionswerte.Benutzer)= ? ));"),
         QStringLiteral("aa_Optionen_KeyDelete")},
        {{QStringLiteral("[section]"), QStringLiteral("[user]")},
         QStringLiteral("DELETE Optionswerte.* ") + kJoinFragment +
             QStringLiteral("WHERE Optionen.Bereich=? AND Optionswerte.Benutzer= ?;"),
         QStringLiteral("aa_Optionen_SectionDelete")},
        {{QStringLiteral("[value]"), QStringLiteral("[id]"), QStringLiteral("[user]")},
         QStringLiteral("UPDATE Optionswerte SET Wert=? WHERE id=? AND Benutzer=?;"),
         QString()},
    };
    return shapes[slot];
}

QString operationText(KVSettingsErrors number) {
    switch (number) {
    case KVSettingsErrFind: return QStringLiteral("Fehler beim Suchen der Einstellungen");
    case KVSettingsErrInsert: return QStringLiteral("Fehler beim Einfügen der Einstellungen");
    case KVSettingsErrDelete: return QStringLiteral("Fehler beim Löschen der Einstellungen");
    default: return QString();
    }
}

// A text parameter gets the length of its value as its size; the empty text
// keeps size 1 so that the parameter stays well-defined.
void bindText(Parameter& p, const QString& value) {
    p.setSize(std::max<int>(1, int(value.size())));
    p.setValue(kv::Variant(value));
}

// A value read from the database as text; Null reads as "".
QString text(const kv::Variant& v) { return v.isNull() || v.isEmpty() ? QString() : v.toString(); }

QString optionalText(const kv::Variant& v) { return v.isMissing() ? QString() : v.toString(); }

// Every call that reads or writes needs the connection that Init hands in.
[[noreturn]] void raiseNoConnection() {
    kv::raise(kv::rt::ObjectVariableNotSet, QString(),
              QStringLiteral("Object variable or With block variable not set: KVSettings has no connection; "
                             "call Init(0, Connection) first"));
}

[[noreturn]] void raiseNotLoaded() {
    kv::raise(KVSettingsErrConfirmSettingsNotInitialized, QStringLiteral("KVSettings"),
              QStringLiteral("Not Initalized with User for Confirm Settings"));
}

}  // namespace

QDConfirmOption ConfirmOptionFromText(const QString& text) {
    if (text == QLatin1String("ASK")) return qdAsk;
    if (text == QLatin1String("AUTOSAVE")) return qdAutoSave;
    if (text == QLatin1String("AUTOABORT")) return qdAutoAbort;
    if (text == QLatin1String("DONTASK")) return qdDontAsk;
    return qdAsk;
}

QString ConfirmOptionToText(int option) {
    switch (option) {
    case qdAutoSave: return QStringLiteral("AUTOSAVE");
    case qdAutoAbort: return QStringLiteral("AUTOABORT");
    case qdDontAsk: return QStringLiteral("DONTASK");
    default: return QStringLiteral("ASK");
    }
}

KVSettings::KVSettings(QObject* parent)
    : QObject(parent), m_utilities(std::make_shared<KVBAdo::KVADOUtilities>()) {
    Main();
}

KVSettings::~KVSettings() = default;

// ---------------------------------------------------------------------------
// Init and the confirmation options

void KVSettings::Init(int /*pdmy*/, const kv::ObjectRef& Connection, const QString& userForConfirmSettings) {
    std::shared_ptr<ADODB::Connection> connection;
    if (Connection) {
        connection = std::dynamic_pointer_cast<ADODB::Connection>(Connection);
        if (!connection) kv::raiseRuntime(kv::rt::TypeMismatch);
    }
    // Commands stay bound to the connection they were built for; a new
    // connection (possibly of the other dialect) gets new ones.
    if (connection != m_connection) m_commands = {};
    m_connection = std::move(connection);
    m_confirmLoaded = false;
    if (!userForConfirmSettings.isEmpty()) {
        m_confirmLoaded = true;
        loadConfirmOptions(userForConfirmSettings);
    }
}

void KVSettings::loadConfirmOptions(const QString& user) {
    for (int i = 0; i < 4; ++i) {
        QString value;
        GetSetting(kConfirmSection, kConfirmKeys[i], value, user, kConfirmDefaultUser, QString());
        m_confirm[size_t(i)] = ConfirmOptionFromText(value);
    }
}

void KVSettings::WriteConfirmOptions(kv::Variant& user) {
    // whether or not the options were loaded
    const QString name = user.toString();
    for (int i = 0; i < 4; ++i)
        SaveSetting(kConfirmSection, kConfirmKeys[i], ConfirmOptionToText(m_confirm[size_t(i)]), name);
}

int& KVSettings::confirmOption(int index) {
    if (!m_confirmLoaded) raiseNotLoaded();
    return m_confirm[size_t(index)];
}

int KVSettings::confirmOption(int index) const {
    if (!m_confirmLoaded) raiseNotLoaded();
    return m_confirm[size_t(index)];
}

int KVSettings::ConfirmOnClose() const { return confirmOption(Close); }
int KVSettings::ConfirmOnBrowse() const { return confirmOption(Browse); }
int KVSettings::ConfirmOnDelete() const { return confirmOption(Delete); }
int KVSettings::ConfirmOnNew() const { return confirmOption(New); }
void KVSettings::setConfirmOnClose(int option) { confirmOption(Close) = option; }
void KVSettings::setConfirmOnBrowse(int option) { confirmOption(Browse) = option; }
void KVSettings::setConfirmOnDelete(int option) { confirmOption(Delete) = option; }
void KVSettings::setConfirmOnNew(int option) { confirmOption(New) = option; }

// ---------------------------------------------------------------------------
// Errors and the dialect

std::shared_ptr<KVHCore::KVComponentErrors> KVSettings::Errors() const { return threadErrors(); }

kv::ObjectRef KVSettings::errorsRef() const { return threadErrors(); }

bool KVSettings::isJet() const {
    if (!m_connection) raiseNoConnection();
    return m_utilities->GetProviderType(m_connection.get()) == KVBAdo::kvProviderJet4;
}

void KVSettings::rollbackTo(int level) {
    if (!m_connection || level < 0) return;
    while (m_connection->transactionLevel() > level) {
        if (!kv::resumeNext([&] { m_connection->RollbackTrans(); })) break;
    }
}

void KVSettings::fail(const kv::ComError& cause, KVSettingsErrors number, int rollbackLevel) {
    kv::Err().set(cause);
    auto errors = threadErrors();
    try {
        errors->AddADOErrors(m_connection.get());
    } catch (...) {
        rollbackTo(rollbackLevel);
        throw;
    }
    rollbackTo(rollbackLevel);
    errors->add(KVHCore::KVSeverityError, number, QString(), operationText(number))->Raise();
    // Raise always throws; keep the compiler's view of [[noreturn]].
    kv::raise(number, QString(), operationText(number));
}

// ---------------------------------------------------------------------------
// Commands

std::shared_ptr<ADODB::Command> KVSettings::buildCommand(CommandSlot slot) {
    const CommandShape& shape = shapeOf(slot);
    auto cmd = std::make_shared<ADODB::Command>();
    if (!m_connection) raiseNoConnection();
    if (slot == ExactCmd && m_connection->State() != adStateOpen) m_connection->Open();
    cmd->setActiveConnection(m_connection);
    if (isJet()) {
        cmd->setCommandText(shape.jetText);
        cmd->setCommandType(adCmdText);
        cmd->setPrepared(true);
    } else {
        cmd->setCommandText(shape.procedure);
        cmd->setCommandType(adCmdStoredProc);
    }
    for (const QString& name : shape.parameters) {
        if (name == QLatin1String("[id]"))
            cmd->Parameters()->Append(cmd->createParameter(name, adInteger, adParamInput, 4));
        else
            cmd->Parameters()->Append(cmd->createParameter(name, adChar, adParamInput, 1));
    }
    return cmd;
}

std::shared_ptr<ADODB::Command> KVSettings::command(CommandSlot slot) {
    auto& cached = m_commands[size_t(slot)];
    // Only a completely built command is kept: a failed set-up is tried
    // again on the next call instead of failing for the object's life.
    if (!cached) cached = buildCommand(slot);
    return cached;
}

std::shared_ptr<ADODB::Command> KVSettings::getExactCommand(const QString& section, const QString& key,
                                                            const QString& user, const QString& defaultUser) {
    auto cmd = command(ExactCmd);
    const auto& params = cmd->Parameters()->items();
    bindText(*params[0], section);
    bindText(*params[1], key);
    bindText(*params[2], user);
    // No default user matches no row: a Null never equals a stored name.
    if (defaultUser.isEmpty()) {
        params[3]->setSize(1);
        params[3]->setValue(kv::Variant::null());
    } else {
        bindText(*params[3], defaultUser);
    }
    return cmd;
}

namespace {

// Whether a stored user name is the name asked for as the database matched
// it: without regard to case, and trailing blanks do not count (T-SQL).
bool sameUserName(const QString& stored, const QString& asked) {
    const auto withoutTrailingBlanks = [](const QString& name) {
        qsizetype end = name.size();
        while (end > 0 && name.at(end - 1) == u' ') --end;
        return kv::UCase(name.left(end));
    };
    return withoutTrailingBlanks(stored) == withoutTrailingBlanks(asked);
}

// Where a column of a reading command's recordset is, looked up once, not
// once per row; a missing column stays its name, whose read raises the
// collection's error.
kv::Variant columnPosition(ADODB::Recordset& rs, const QString& column) {
    const int i = rs.Fields()->indexOf(column);
    return i >= 0 ? kv::Variant(int32_t(i)) : kv::Variant(column);
}

}  // namespace

KVSettings::Rows KVSettings::queryRows(ADODB::Command& cmd, std::initializer_list<const char*> columns) {
    // Read through the command's recordset like any caller of ADO.
    Rows rows;
    auto rs = cmd.Execute();
    QVector<kv::Variant> positions;
    positions.reserve(int(columns.size()));
    for (const char* column : columns) positions << columnPosition(*rs, QString::fromLatin1(column));
    while (!rs->isEOF()) {
        QVector<kv::Variant> row;
        row.reserve(positions.size());
        for (const kv::Variant& position : positions) row << rs->value(position);
        rows << row;
        rs->MoveNext();
    }
    rs->Close();
    return rows;
}

void KVSettings::executeNoRecords(ADODB::Command& cmd) {
    int affected = 0;
    cmd.Execute(affected, kv::Variant::missing(), adExecuteNoRecords);
}

void KVSettings::deleteRows(CommandSlot slot, const QStringList& values) {
    threadErrors()->Clear();
    try {
        auto cmd = command(slot);
        const auto& params = cmd->Parameters()->items();
        for (int i = 0; i < values.size(); ++i) bindText(*params[size_t(i)], values[i]);
        executeNoRecords(*cmd);
    } catch (const kv::ComError& e) {
        fail(e, KVSettingsErrDelete);
    }
}

// ---------------------------------------------------------------------------
// Reading

void KVSettings::GetSetting(const QString& section, const QString& key, QString& setting, const QString& user,
                            const kv::Variant& DefaultUser, const kv::Variant& defaultsetting) {
    QString desc;
    GetSetting(section, key, setting, user, DefaultUser, defaultsetting, desc);
}

void KVSettings::GetSetting(const QString& section, const QString& key, QString& setting, const QString& user,
                            const kv::Variant& DefaultUser, const kv::Variant& defaultsetting, QString& desc) {
    threadErrors()->Clear();
    try {
        const QString defaultUser = optionalText(DefaultUser);
        const QString defaultText = optionalText(defaultsetting);
        auto cmd = getExactCommand(section, key, user, defaultUser);
        // The rows as they come: the user's own row wins over the default
        // user's, whichever comes first.
        static const QString wertColumn = QStringLiteral("Wert"), descriptionColumn = QStringLiteral("beschreibung"),
                             userColumn = QStringLiteral("Benutzer");
        auto rs = cmd->Execute();
        const kv::Variant wert = columnPosition(*rs, wertColumn), description = columnPosition(*rs, descriptionColumn),
                          rowUser = columnPosition(*rs, userColumn);
        QString value = defaultText;
        QString valueDescription;
        kv::Variant firstUser;
        for (int row = 0; !rs->isEOF(); ++row) {
            if (row == 0) firstUser = rs->value(rowUser);
            if (row == 0 || (row == 1 && !sameUserName(text(firstUser), user))) {
                value = text(rs->value(wert));
                valueDescription = text(rs->value(description));
            }
            rs->MoveNext();
        }
        rs->Close();
        setting = value;
        desc = valueDescription;
    } catch (const kv::ComError& e) {
        fail(e, KVSettingsErrFind);
    }
}

kv::ObjectRef KVSettings::GetAllSettings(const QString& section, const QString& user) {
    return getAllSettings(section, user);
}

std::shared_ptr<ADODB::Recordset> KVSettings::getAllSettings(const QString& section, const QString& user) {
    threadErrors()->Clear();
    try {
        auto cmd = command(AllCmd);
        const auto& params = cmd->Parameters()->items();
        bindText(*params[0], section);
        bindText(*params[1], user);
        const Rows rows = queryRows(*cmd, {"schluessel", "Wert"});
        int keySize = 255;
        int valueSize = 255;
        for (const auto& row : rows) {
            if (row[0].isString()) keySize = std::max(keySize, int(row[0].rawString().size()));
            if (row[1].isString()) valueSize = std::max(valueSize, int(row[1].rawString().size()));
        }

        // Long values are kept whole: the fields grow beyond 255 characters
        // when a stored text needs it.
        auto out = std::make_shared<ADODB::Recordset>();
        out->setCursorLocation(adUseClient);
        out->Fields()->Append(QStringLiteral("Schluessel"), adVarChar, keySize);
        out->Fields()->Append(QStringLiteral("Wert"), adVarChar, valueSize);
        out->Open(kv::Variant::missing(), kv::Variant::missing(), adOpenStatic, adLockBatchOptimistic);
        const kv::Variant fieldList =
            kv::Variant::array({kv::Variant(QStringLiteral("Schluessel")), kv::Variant(QStringLiteral("Wert"))});
        for (const auto& row : rows) out->AddNew(fieldList, kv::Variant::array(row));
        kv::resumeNext([&] { out->MoveFirst(); });
        return out;
    } catch (const kv::ComError& e) {
        fail(e, KVSettingsErrFind);
    }
}

// ---------------------------------------------------------------------------
// Saving and deleting

void KVSettings::SaveSetting(const QString& section, const QString& key, const QString& setting,
                             const QString& user, const QString& desc) {
    threadErrors()->Clear();
    const bool jet = isJet();

    if (!jet) {
        auto cmd = std::make_shared<ADODB::Command>();
        cmd->setActiveConnection(m_connection);
        cmd->setCommandText(QStringLiteral("aa_insertoption"));
        cmd->setCommandType(adCmdStoredProc);
        // A procedure that fails inside its own transaction must not leave
        // the host's connection in it.
        const int level = m_connection->transactionLevel();
        try {
            int affected = 0;
            cmd->Execute(affected,
                         kv::Variant::array({kv::Variant(section), kv::Variant(key), kv::Variant(setting),
                                             kv::Variant(user), kv::Variant(desc)}),
                         adExecuteNoRecords);
        } catch (const kv::ComError& e) {
            fail(e, KVSettingsErrInsert, level);
        }
        return;
    }

    const int level = m_connection->transactionLevel();
    m_connection->BeginTrans();
    std::shared_ptr<ADODB::Command> keyCmd;
    Rows keyRows;
    try {
        // A transaction takes the write lock with its first write, as Jet's
        // does: write first, so that two savers of a new key cannot both find
        // it missing and both add it.
        int affected = 0;
        m_connection->Execute(QStringLiteral("UPDATE Optionen SET Bereich = Bereich WHERE 1 = 0"), affected,
                              adExecuteNoRecords);
        keyCmd = command(KeyCmd);
        const auto& params = keyCmd->Parameters()->items();
        bindText(*params[0], section);
        bindText(*params[1], key);
        keyRows = queryRows(*keyCmd, {"id"});
    } catch (...) {
        // Never leave the host's connection inside our transaction.
        rollbackTo(level);
        throw;
    }

    try {
        int32_t id = 0;
        bool stored = false;
        if (keyRows.isEmpty()) {
            // A new key: its row with the description; the engine numbers it.
            auto keyRow = std::make_shared<ADODB::Recordset>();
            keyRow->Open(kv::Variant(kv::ObjectRef(keyCmd)), kv::Variant::missing(), adOpenForwardOnly,
                         adLockOptimistic);
            keyRow->AddNew();
            keyRow->setValue(kv::Variant(QStringLiteral("bereich")), kv::Variant(section));
            keyRow->setValue(kv::Variant(QStringLiteral("schluessel")), kv::Variant(key));
            keyRow->setValue(kv::Variant(QStringLiteral("beschreibung")), kv::Variant(desc));
            keyRow->Update();
            id = keyRow->value(kv::Variant(QStringLiteral("id"))).toLong();
            keyRow->Close();
        } else {
            // The key and its description stay as they are; the user's value
            // is replaced in its row, or added when the user has none.
            id = keyRows.first().first().toLong();
            auto update = command(ValueUpdateCmd);
            const auto& params = update->Parameters()->items();
            bindText(*params[0], setting);
            params[1]->setValue(kv::Variant(id));
            bindText(*params[2], user);
            int affected = 0;
            update->Execute(affected, kv::Variant::missing(), adExecuteNoRecords);
            stored = affected > 0;
        }

        if (!stored) {
            auto insert = command(ValueInsertCmd);
            const auto& params = insert->Parameters()->items();
            params[0]->setValue(kv::Variant(id));
            bindText(*params[1], setting);
            bindText(*params[2], user);
            executeNoRecords(*insert);
        }
        m_connection->CommitTrans();
    } catch (const kv::ComError& e) {
        fail(e, KVSettingsErrInsert, level);
    } catch (...) {
        rollbackTo(level);
        throw;
    }
}

void KVSettings::DeleteSetting(const QString& section, const QString& key, const QString& user) {
    deleteRows(KeyDeleteCmd, {section, key, user});
}

void KVSettings::DeleteSettings(const QString& section, const QString& user) {
    deleteRows(SectionDeleteCmd, {section, user});
}

}  // namespace KVBSetting
