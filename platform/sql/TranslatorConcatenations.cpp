#include "platform/sql/TranslatorPasses.h"

#include <algorithm>

namespace sql {

// Jet's "&" joins the texts of its operands (Null as "", Null when all are
// Null, numbers and dates as CStr shows them) below arithmetic and above
// comparisons: "a & b + 1 & c" is kv_concat(a, b + 1, c).
std::vector<int> markConcatenations(const StatementReader& r, Marks& marks) {
    const TokenCursor& tok = r.tok;
    const int from = r.from, to = r.to;
    std::vector<int> concatOps;
    for (int i = from; i < to; ++i) {
        if (!r.ampersandOp(i) || std::binary_search(concatOps.begin(), concatOps.end(), i)) continue;
        const int begin = r.operandStart(i);
        int amp = i, end = i;
        std::vector<int> ops;
        while (r.ampersandOp(amp)) {
            ops.push_back(amp);
            end = r.operandEnd(amp + 1);
            if (end < 0) break;
            amp = tok.next(end);
        }
        if (begin == i || end < 0) continue;  // an operand is missing: SQLite reports the error
        marks.addRange(begin, end, "kv_concat(", ")");
        // an operand computing a date shows as one (a lone date column or literal is marked elsewhere)
        for (size_t n = 0; n <= ops.size(); ++n) {
            const int first = n == 0 ? begin : tok.next(ops[n - 1] + 1);
            const int stop = n == ops.size() ? end : tok.previous(ops[n]) + 1;
            if (tok.next(first + 1) < stop && !r.plainColumn(first, stop) && r.givesDate(first, stop))
                marks.addRange(first, stop, "kv_date(", ")");
        }
        concatOps.insert(concatOps.end(), ops.begin(), ops.end());
        std::sort(concatOps.begin(), concatOps.end());
    }
    return concatOps;
}

}  // namespace sql
