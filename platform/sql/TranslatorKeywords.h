#pragma once
// The words the translator looks at: the keywords it rewrites or reads past,
// the functions it renames, the calls whose result has a type of its own.
// Every other word is a plain name.

#include <QStringView>

#include <cstdint>
#include <iterator>
#include <string>

namespace sql {

enum class Kw : uint8_t {
    None,
    Select,
    DistinctRow,
    Distinct,
    All,
    Top,
    True,
    False,
    Mod,
    IsNull,
    Left,
    Right,
    Date,
    Time,
    Format,
    LeftS,
    RightS,
    MidS,
    UCaseS,
    LCaseS,
    TrimS,
    StrS,
    Len,
    ScopeIdentity,
    GetUtcDate,
    Ceiling,
    DataLength,
    DateAdd,
    DateDiff,
    DatePart,
    DateName,
    Convert,
    SystemUser,
    CurrentUser,
    SessionUser,
    CurrentTimestamp,
    Clustered,
    NonClustered,
    RowGuidCol,
    TextImageOn,
    On,
    With,
};

namespace keywords {

struct Entry {
    const char* name;
    Kw kw;
};
inline constexpr Entry kTable[] = {
    {"SELECT", Kw::Select},
    {"DISTINCTROW", Kw::DistinctRow},
    {"DISTINCT", Kw::Distinct},
    {"ALL", Kw::All},
    {"TOP", Kw::Top},
    {"TRUE", Kw::True},
    {"FALSE", Kw::False},
    {"MOD", Kw::Mod},
    {"ISNULL", Kw::IsNull},
    {"LEFT", Kw::Left},
    {"RIGHT", Kw::Right},
    {"DATE", Kw::Date},
    {"TIME", Kw::Time},
    {"FORMAT", Kw::Format},
    {"LEFT$", Kw::LeftS},
    {"RIGHT$", Kw::RightS},
    {"MID$", Kw::MidS},
    {"UCASE$", Kw::UCaseS},
    {"LCASE$", Kw::LCaseS},
    {"TRIM$", Kw::TrimS},
    {"STR$", Kw::StrS},
    {"LEN", Kw::Len},
    {"SCOPE_IDENTITY", Kw::ScopeIdentity},
    {"GETUTCDATE", Kw::GetUtcDate},
    {"CEILING", Kw::Ceiling},
    {"DATALENGTH", Kw::DataLength},
    {"DATEADD", Kw::DateAdd},
    {"DATEDIFF", Kw::DateDiff},
    {"DATEPART", Kw::DatePart},
    {"DATENAME", Kw::DateName},
    {"CONVERT", Kw::Convert},
    {"SYSTEM_USER", Kw::SystemUser},
    {"CURRENT_USER", Kw::CurrentUser},
    {"SESSION_USER", Kw::SessionUser},
    {"CURRENT_TIMESTAMP", Kw::CurrentTimestamp},
    {"CLUSTERED", Kw::Clustered},
    {"NONCLUSTERED", Kw::NonClustered},
    {"ROWGUIDCOL", Kw::RowGuidCol},
    {"TEXTIMAGE_ON", Kw::TextImageOn},
    {"ON", Kw::On},
    {"WITH", Kw::With},
};
inline constexpr int kMaxLength = 17;

// The keywords grouped by length, with the first letters of each length, so
// that most words are turned away after looking at two characters.
struct Index {
    int begin[kMaxLength + 2] = {};
    uint32_t firstLetters[kMaxLength + 1] = {};
    Entry sorted[std::size(kTable)] = {};
    constexpr Index() {
        int k = 0;
        for (int len = 0; len <= kMaxLength; ++len) {
            begin[len] = k;
            for (const Entry& e : kTable)
                if (int(std::char_traits<char>::length(e.name)) == len) {
                    sorted[k++] = e;
                    firstLetters[len] |= 1u << (e.name[0] - 'A');
                }
        }
        begin[kMaxLength + 1] = k;
    }
};
inline constexpr Index kIndex;

Kw ofLength(QStringView w, qsizetype n, char16_t f);

}  // namespace keywords

// The keyword a word is, in any case; Kw::None for a name. Most words are
// turned away here, after looking at their length and first letter.
inline Kw keyword(QStringView w) {
    const qsizetype n = w.size();
    if (n < 2 || n > keywords::kMaxLength) return Kw::None;
    const char16_t f = w[0].unicode() & ~char16_t(0x20);  // upper case of an ASCII letter
    if (f < 'A' || f > 'Z' || w[0].unicode() >= 128 || !(keywords::kIndex.firstLetters[n] & (1u << (f - 'A'))))
        return Kw::None;
    return keywords::ofLength(w, n, f);
}

// Words that Jet statements translate (the rest are the server's).
inline bool jetKeyword(Kw k) {
    switch (k) {
    case Kw::Select:
    case Kw::True:
    case Kw::False:
    case Kw::Mod:
    case Kw::DistinctRow:
    case Kw::IsNull:
    case Kw::Left:
    case Kw::Right:
    case Kw::Date:
    case Kw::Time:
    case Kw::Format:
    case Kw::LeftS:
    case Kw::RightS:
    case Kw::MidS:
    case Kw::UCaseS:
    case Kw::LCaseS:
    case Kw::TrimS:
    case Kw::StrS: return true;
    default: return false;
    }
}

// The names SQLite knows the functions by, when followed by "("; nullptr
// for a function that keeps its name.
const char* jetFunction(Kw k);
const char* tsqlFunction(Kw k);

// Calls whose result has a type of its own.
struct TypedCall {
    const char* function;
    const char* type;
    bool jetOnly;
};
inline constexpr TypedCall kTypedCalls[] = {
    {"DATEADD", "DATETIME", false},  {"DATESERIAL", "DATETIME", true}, {"TIMESERIAL", "DATETIME", true},
    {"DATEVALUE", "DATETIME", true}, {"TIMEVALUE", "DATETIME", true},  {"CDATE", "DATETIME", true},
    {"CVDATE", "DATETIME", true},    {"NOW", "DATETIME", true},        {"DATE", "DATETIME", true},
    {"TIME", "DATETIME", true},      {"GETDATE", "DATETIME", false},   {"KV_DATE", "DATETIME", false},
    {"CCUR", "CURRENCY", true},      {"CSNG", "SINGLE", true},         {"CBYTE", "BYTE", true},
    {"CINT", "SMALLINT", true},      {"CLNG", "INTEGER", true},        {"CDBL", "DOUBLE", true},
    {"CBOOL", "BIT", true},
};

// Is the upper-case type name one of a text column?
bool isTextType(const QString& upper);

// Case-insensitive comparison with an ASCII word (what toLower() == word gives).
bool equalsAscii(QStringView s, const char* lower);

}  // namespace sql
