#include "platform/sql/TokenCursor.h"

namespace sql {

void TokenCursor::findMates() const {
    mates_.assign(size_t(std::max(0, to_ - from_)), -1);
    std::vector<int> open;
    for (int k = from_; k < to_; ++k) {
        if (t_[k].type == Tok::LParen) {
            open.push_back(k);
        } else if (t_[k].type == Tok::RParen && !open.empty()) {
            mates_[size_t(open.back() - from_)] = k;
            open.pop_back();
        }
    }
    matesKnown_ = true;
}

void TokenCursor::missingParenthesis() { statementError(QStringLiteral("Missing ')' in SQL statement.")); }

}  // namespace sql
