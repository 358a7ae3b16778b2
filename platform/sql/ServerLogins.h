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
};

}  // namespace sql
