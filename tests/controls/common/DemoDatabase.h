#pragma once
// The demo database on either provider, for the control tests: a Jet file
// or a database on a local server, both in a temporary folder.
#include "platform/ado/Connection.h"
#include "platform/demo/DemoDatabase.h"
#include "support/DbFixture.h"
#include "support/TestSupport.h"

#include <memory>
#include <string>

namespace kvtest {

class DemoDatabase {
public:
    explicit DemoDatabase(kvdemo::Dialect dialect) {
        if (dialect == kvdemo::Dialect::Jet) {
            connection = createJetDatabase(m_dir.file(QStringLiteral("demo.mdb")));
        } else {
            m_server = std::make_unique<ServerFixture>();
            connection = m_server->createDatabase(QStringLiteral("Demo"));
        }
        kvdemo::fillDemoDatabase(*connection);
    }
    std::shared_ptr<ADODB::Connection> connection;

private:
    TempDir m_dir;
    std::unique_ptr<ServerFixture> m_server;
};

inline std::string dialectName(const ::testing::TestParamInfo<kvdemo::Dialect>& info) {
    return info.param == kvdemo::Dialect::Jet ? "Jet" : "Server";
}

}  // namespace kvtest

// Instantiates a test suite parameterised by the dialect for both providers.
#define KV_BOTH_DIALECTS(Suite)                                                                         \
    INSTANTIATE_TEST_SUITE_P(BothProviders, Suite,                                                     \
                             ::testing::Values(kvdemo::Dialect::Jet, kvdemo::Dialect::Server), \
                             kvtest::dialectName)
