#pragma once
// Users of a database and what a login may do in it. LocalServer's members
// on users, database roles and access are in ServerUsers.cpp.

#include "platform/object/Export.h"

#include <QString>

#include <memory>

namespace sql KV_PUBLIC {

// A user of one database, mapped to a server login (empty: none, such as
// "guest" or a user whose login was removed).
struct DatabaseUser {
    QString name;
    QString login;
};

// What a login that may open a database brings with it.
struct DatabaseAccess {
    bool sysadmin = false;
    bool securityadmin = false;  // also true for sysadmin
    bool owner = false;          // the database's owner
    QString loginSid;            // the login id the connection is bound to
    QString loginName;           // the login's name as the server keeps it (SUSER_SNAME, SYSTEM_USER)
    QString userName;            // the database user: dbo for sysadmin and the owner, else its user or guest
    // While held, the connection counts as a session of its login: the
    // login is not removed meanwhile.
    std::shared_ptr<const void> session;
};

}  // namespace sql
