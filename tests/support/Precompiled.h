// The headers nearly every test program includes, parsed once per build
// folder (kvtestmain) and reused by each test program. Only headers that
// stay the same between test programs belong here: anything a test defines
// a macro for before including it does not, and neither does QTest: Qt
// defines its test macros with each test program's own folders.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "platform/services/Services.h"
#include "support/TestSupport.h"
