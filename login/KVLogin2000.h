#pragma once
// KVLogin2000 (KVBLogin2000.KVLogin2000): the login dialog. The host presets
// the values and the mode, calls ShowDlg and reads back database, server,
// user name, password and the database and server of the user rights. OK
// hands back every text without the blanks around it, the password too (a
// password cannot begin or end with a blank here; one given to SQL-DMO's
// Connect or quoted in a connect string is taken as given).
//
// The password lives only in this object's memory: it is never written to
// the settings store, a log or a message. The form remembers the last user
// name (section "User", key "1") and the four name histories under
// ApplicationName in the per-user settings store.

#include <QObject>
#include <QString>

namespace KVBLogin2000 {

enum enumLoginModus {
    kvLoginTavlin = 0,
    kvLoginNormal = 1,
    kvLoginRights = 2,
    kvLoginServer = 3,
    kvLoginHandwerk = 0,
    kvLoginComparison = 4,
};

enum enumSetLoginFocus {
    kvLoginFocusDB = 0,
    kvLoginFocusServer = 1,
    kvLoginFocusUser = 2,
    kvLoginFocusPassword = 3,
};

class frmLogin;

class KVLogin2000 : public QObject {
    Q_OBJECT
    Q_PROPERTY(int LoginModus READ LoginModus WRITE setLoginModus)
    Q_PROPERTY(int SetLoginFocus READ SetLoginFocus WRITE setSetLoginFocus)
    Q_PROPERTY(QString DB READ DB WRITE setDB)
    Q_PROPERTY(QString Server READ Server WRITE setServer)
    Q_PROPERTY(QString User READ User WRITE setUser)
    Q_PROPERTY(QString Password READ Password WRITE setPassword)
    Q_PROPERTY(QString RightsDB READ RightsDB WRITE setRightsDB)
    Q_PROPERTY(QString RightsServer READ RightsServer WRITE setRightsServer)
    Q_PROPERTY(bool Advanced READ Advanced WRITE setAdvanced)
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(QString ApplicationName READ ApplicationName WRITE setApplicationName)
    Q_PROPERTY(bool UseSavedNames READ UseSavedNames WRITE setUseSavedNames)

public:
    explicit KVLogin2000(QObject* parent = nullptr);

    int LoginModus() const { return m_loginModus; }
    void setLoginModus(int modus) { m_loginModus = modus; }
    int SetLoginFocus() const { return m_setLoginFocus; }
    void setSetLoginFocus(int focus) { m_setLoginFocus = focus; }
    QString DB() const { return m_db; }
    void setDB(const QString& v) { m_db = v; }
    QString Server() const { return m_server; }
    void setServer(const QString& v) { m_server = v; }
    QString User() const { return m_user; }
    void setUser(const QString& v) { m_user = v; }
    QString Password() const { return m_password; }
    void setPassword(const QString& v) { m_password = v; }
    QString RightsDB() const { return m_rightsDB; }
    void setRightsDB(const QString& v) { m_rightsDB = v; }
    QString RightsServer() const { return m_rightsServer; }
    void setRightsServer(const QString& v) { m_rightsServer = v; }
    bool Advanced() const { return m_advanced; }
    void setAdvanced(bool on) { m_advanced = on; }
    QString Caption() const { return m_caption; }
    void setCaption(const QString& v) { m_caption = v; }
    QString ApplicationName() const { return m_applicationName; }
    void setApplicationName(const QString& v) { m_applicationName = v; }
    bool UseSavedNames() const { return m_useSavedNames; }
    void setUseSavedNames(bool on) { m_useSavedNames = on; }

    // Shows the login form modally: 1 when it ended with OK, 2 otherwise.
    Q_INVOKABLE int ShowDlg();

private:
    friend class frmLogin;
    int m_loginModus = kvLoginNormal;
    int m_setLoginFocus = kvLoginFocusDB;
    QString m_db, m_server, m_user, m_password, m_rightsDB, m_rightsServer;
    bool m_advanced = false;
    QString m_caption = QStringLiteral("KORVANT Basis Login 2000");
    QString m_applicationName = QStringLiteral("KVBLogin2000");
    bool m_useSavedNames = true;
    bool m_okPressed = false;
};

}  // namespace KVBLogin2000
