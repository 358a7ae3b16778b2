#pragma once
// Per-user settings in the two tables "Optionen" (one row per section and
// key) and "Optionswerte" (one value per key and user) of the host's
// database, read and written on the connection the host hands to Init.
//
// A read falls back from the user's own value to the default user's value
// and from there to the caller's default text. A Jet database gets prepared
// SQL text of our own; the server gets its stored procedures
// ("as_Options_Exact", "as_Options_All", "aa_Optionen_KeyDelete",
// "aa_Optionen_SectionDelete", "aa_insertoption"; settings/sql/ holds the
// scripts that create them).
//
// Every reading, saving and deleting call first clears the thread's shared
// error collection (Errors); a failing call fills it with the connection's
// errors and one record of its own, and raises that record.
//
// The same class holds the user's four confirmation options (section
// "Bestätigungen"), loaded by Init when it is given a user.

#include "core/KVComponentErrors.h"

#include "platform/object/ComError.h"
#include "platform/object/Variant.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>

namespace ADODB {
class Command;
class Connection;
class Recordset;
}  // namespace ADODB

namespace KVBAdo {
class KVADOUtilities;
}

namespace KVBSetting {

enum KVSettingsErrors : int32_t {
    KVSettingsErrFind = kv::componentError(4200),
    KVSettingsErrInsert = kv::componentError(4201),
    KVSettingsErrDelete = kv::componentError(4202),
    KVSettingsErrConfirmSettingsNotInitialized = kv::componentError(4203),
};

enum QDConfirmOption : int32_t {
    qdAutoSave = 0,
    qdAutoAbort = 1,
    qdAsk = 2,
    qdDontAsk = 3,
};

// The stored text of an option and back. Texts compare exactly (with case);
// any other text reads as qdAsk, any other value is stored as "ASK".
QDConfirmOption ConfirmOptionFromText(const QString& text);
QString ConfirmOptionToText(int option);

class KVSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("HelpString.ConfirmOnClose", "Bestaetigung bei Fenster Schliessen ")
    Q_CLASSINFO("HelpString.ConfirmOnBrowse", "Bestaetigung bei Blaettern ")
    Q_CLASSINFO("HelpString.ConfirmOnDelete", "Bestaetigung bei Loeschen ")
    Q_CLASSINFO("HelpString.ConfirmOnNew", "Bestaetigung bei Neu ")
    Q_PROPERTY(int ConfirmOnClose READ ConfirmOnClose WRITE setConfirmOnClose)
    Q_PROPERTY(int ConfirmOnBrowse READ ConfirmOnBrowse WRITE setConfirmOnBrowse)
    Q_PROPERTY(int ConfirmOnDelete READ ConfirmOnDelete WRITE setConfirmOnDelete)
    Q_PROPERTY(int ConfirmOnNew READ ConfirmOnNew WRITE setConfirmOnNew)
    Q_PROPERTY(kv::ObjectRef Errors READ errorsRef)
public:
    explicit KVSettings(QObject* parent = nullptr);
    ~KVSettings() override;

    // --- Confirmation options ---------------------------------------------
    // Stores the four options in memory for `user` (as text), loaded or not:
    // options never loaded are stored as "AUTOSAVE".
    Q_INVOKABLE void WriteConfirmOptions(kv::Variant& user);

    // Keeps the connection (a later Init with another connection drops the
    // commands built on the earlier one). With a user, loads that user's
    // confirmation options. pdmy is not used.
    Q_INVOKABLE void Init(int pdmy, const kv::ObjectRef& Connection,
                          const QString& userForConfirmSettings = QString());

    // Read and changed in memory only; raise 4203 until Init was given a user.
    int ConfirmOnClose() const;
    int ConfirmOnBrowse() const;
    int ConfirmOnDelete() const;
    int ConfirmOnNew() const;
    void setConfirmOnClose(int option);
    void setConfirmOnBrowse(int option);
    void setConfirmOnDelete(int option);
    void setConfirmOnNew(int option);

    // --- Settings ---------------------------------------------------------
    // The thread's shared error collection itself.
    std::shared_ptr<KVHCore::KVComponentErrors> Errors() const;

    // setting receives the user's own value, else the default user's, else
    // defaultsetting; desc receives the key's description ("" for the
    // default text). On failure both keep what they held.
    Q_INVOKABLE void GetSetting(const QString& section, const QString& key, QString& setting, const QString& user,
                                const kv::Variant& DefaultUser = kv::Variant::missing(),
                                const kv::Variant& defaultsetting = kv::Variant::missing());
    Q_INVOKABLE void GetSetting(const QString& section, const QString& key, QString& setting, const QString& user,
                                const kv::Variant& DefaultUser, const kv::Variant& defaultsetting, QString& desc);
    // The user's own values of a section ("Schluessel", "Wert") as a
    // disconnected recordset that belongs to the caller.
    Q_INVOKABLE kv::ObjectRef GetAllSettings(const QString& section, const QString& user);
    std::shared_ptr<ADODB::Recordset> getAllSettings(const QString& section, const QString& user);
    // Stores the user's value, creating the key row (with desc) when needed.
    Q_INVOKABLE void SaveSetting(const QString& section, const QString& key, const QString& setting,
                                 const QString& user, const QString& desc = QString());
    Q_INVOKABLE void DeleteSetting(const QString& section, const QString& key, const QString& user);
    Q_INVOKABLE void DeleteSettings(const QString& section, const QString& user);

private:
    enum CommandSlot {
        ExactCmd,
        AllCmd,
        KeyCmd,
        ValueInsertCmd,
        KeyDeleteCmd,
        SectionDeleteCmd,
        ValueUpdateCmd,
        CommandCount
    };

    kv::ObjectRef errorsRef() const;
    bool isJet() const;
    int& confirmOption(int index);
    int confirmOption(int index) const;
    void loadConfirmOptions(const QString& user);

    // The command of a slot, built on first use for the object's connection.
    std::shared_ptr<ADODB::Command> command(CommandSlot slot);
    std::shared_ptr<ADODB::Command> buildCommand(CommandSlot slot);
    std::shared_ptr<ADODB::Command> getExactCommand(const QString& section, const QString& key, const QString& user,
                                                    const QString& defaultUser);
    // The rows of a reading command, only the named columns (found without
    // regard to case), in the order the database returns them.
    using Rows = QVector<QVector<kv::Variant>>;
    Rows queryRows(ADODB::Command& cmd, std::initializer_list<const char*> columns);
    void executeNoRecords(ADODB::Command& cmd);
    void deleteRows(CommandSlot slot, const QStringList& values);

    // The common error path: the connection's errors (or the pending error),
    // for a save the transactions it left open rolled back down to
    // `rollbackLevel` (the level before the call), then the operation's own
    // record, raised.
    [[noreturn]] void fail(const kv::ComError& cause, KVSettingsErrors number, int rollbackLevel = -1);
    // Rolls back transaction levels above `level` (nothing for -1).
    void rollbackTo(int level);

    std::shared_ptr<KVBAdo::KVADOUtilities> m_utilities;
    std::array<std::shared_ptr<ADODB::Command>, CommandCount> m_commands;
    std::shared_ptr<ADODB::Connection> m_connection;
    bool m_confirmLoaded = false;
    std::array<int, 4> m_confirm{};  // browse, close, delete, new
};

// The empty creatable class of the type library.
class KVSettingsErr : public QObject {
    Q_OBJECT
public:
    explicit KVSettingsErr(QObject* parent = nullptr) : QObject(parent) {}
};

}  // namespace KVBSetting
