#pragma once
// The logins of the local server as LocalServer lists them. LocalServer's
// members on logins and server roles are in ServerLogins.cpp.

#include "platform/object/Export.h"

#include <QString>

namespace sql KV_PUBLIC {

struct LoginInfo {
    QString name;
    int type = 2;          // 2 standard (SQL) login, 0/1 operating-system login/group
    QString defaultDatabase;
    double created = 0;
    QString sid;  // the login id
};

// A login as a session knows it: by its login id (LocalServer::loginSid),
// fixed when the session logs in. Rights are looked up by that id, so a
// session whose login was removed has none, also once a new login takes the
// old name (the new one has another id).
struct LoginId {
    QString sid;  // empty: no login
    bool operator==(const LoginId&) const = default;
};

}  // namespace sql
