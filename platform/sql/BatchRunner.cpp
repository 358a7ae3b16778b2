// The batch runner as the runner of a connection's commands (CommandRunner.h).

#include "platform/sql/Batch.h"
#include "platform/sql/CommandRunner.h"
#include "platform/sql/ServerStatements.h"

namespace sql {

namespace {

class BatchRunner final : public CommandRunner {
public:
    ExecResult runBatch(Database& db, const QString& text, std::vector<Token> tokens, std::vector<ParamValue>& params,
                        bool wantRows) const override {
        return sql::runBatch(db, text, std::move(tokens), params, wantRows);
    }
    ExecResult callProcedure(Database& db, const QString& name, std::vector<ParamValue>& params, bool byName,
                             bool wantRows) const override {
        return sql::callProcedure(db, name, params, byName, wantRows);
    }
    std::optional<ExecResult> runSystemProcedure(Database& db, const QString& name, std::vector<ParamValue>& params,
                                                 bool byName) const override {
        return sql::runSystemProcedure(db, name, params, byName);
    }
    bool namesSystemProcedure(const QString& name) const override { return sql::namesSystemProcedure(name); }
    bool isOnePlainStatement(Database& db, const QString& text, const std::vector<Token>& tokens) const override {
        return sql::isOnePlainStatement(db, text, tokens);
    }
};

}  // namespace

const CommandRunner& batchRunner() {
    static const BatchRunner runner;
    return runner;
}

}  // namespace sql
