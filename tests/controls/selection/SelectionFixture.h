#pragma once
// The demo database on either provider (false: Jet file, true: local
// server), with the settings store's tables and procedures, and a panel
// on a form bound to it.
#include "controls/selection/SelectionFieldsTesting.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/demo/DemoDatabase.h"
#include "platform/forms/Form.h"
#include "support/DbFixture.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace seltest {

inline QString settingsScript(bool server) {
    QFile file(QStringLiteral(KV_SOURCE_DIR "/settings/sql/") +
               (server ? QStringLiteral("settings_server.sql") : QStringLiteral("settings_jet.sql")));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

class DemoDb : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (server()) {
            conn = srv.createDatabase(QStringLiteral("Demo"));
        } else {
            conn = kvtest::createJetDatabase(dir.filePath(QStringLiteral("demo.mdb")));
        }
        kvdemo::fillDemoDatabase(*conn);
        // The settings store's own schema in place of the demo's tables.
        conn->Execute("DROP TABLE Optionswerte");
        conn->Execute("DROP TABLE Optionen");
        kvtest::runScript(*conn, settingsScript(server()));
    }
    bool server() const { return GetParam(); }
    kv::Variant scalar(const QString& sql) {
        auto rs = conn->Execute(sql);
        return rs->isEOF() ? kv::Variant() : rs->value(0);
    }
    // A new panel on the form for `source`, built once.
    kvBasCtl::SelectionFields* panel(int source = kvBasCtl::kvSelFldsSourceKunde, int filter = 0,
                                     const QString& user = QString()) {
        auto* p = form.create<kvBasCtl::SelectionFields>(QStringLiteral("SelectionFields%1").arg(++panels));
        p->initNew();
        p->setGeometry(0, 0, VB::pixelsX(6300), VB::pixelsY(3000));
        p->Hold(true);
        p->setConnection(conn);
        p->setSelFldsSource(source);
        p->setFilter(filter);
        p->setUsername(user);
        p->Hold(false);
        return p;
    }
    void showForm() {
        form.resize(VB::pixelsX(6600), VB::pixelsY(3300));
        form.loadForm();
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    QTemporaryDir dir;
    kvtest::ServerFixture srv;
    std::shared_ptr<ADODB::Connection> conn;
    VB::Form form;
    int panels = 0;
};

inline std::string providerName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Server" : "Jet"; }

}  // namespace seltest
