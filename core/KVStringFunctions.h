#pragma once
// The text toolbox of the core library: date texts, character tests, a
// stateful tokenizer, character translation, splitting, SQL field names,
// "$(name)" variables, a reversible scrambler, path building, the process's
// command line, and the restriction-to-SQL compiler of the search forms.
//
// A global class: one hidden instance per thread
// (kv::globalInstance<KVStringFunctions>()); an object created explicitly has
// its own tokenizer and its own error list.

#include "core/KVComponentErrors.h"

#include "platform/object/Variant.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace KVHCore {

enum KVStringFunctionsErrEnum : int32_t {
    KVStringFunctionsErrIllegalField = int32_t(0x80041389u),
    KVStringFunctionsErrIllegalDatatype = int32_t(0x8004138Au),
    KVStringFunctionsErrWildcards = int32_t(0x8004138Bu),
    KVStringFunctionsErrSyntax = int32_t(0x8004138Cu),
};

class KVStringFunctions : public QObject {
    Q_OBJECT
    // what a left-out optional argument takes, also before the last one
    Q_CLASSINFO("Optional.Runden", "Rundenauf=0.01; Aufrunden=False")
public:
    explicit KVStringFunctions(QObject* parent = nullptr);
    ~KVStringFunctions() override;

    // --- Dates -------------------------------------------------------------
    // "yyyy/mm/dd hh:nn:ss" (German regional settings); dt is a day number.
    Q_INVOKABLE QString ConvertDateToFiletimeString(double dt);
    // Converts the caller's variable to a date (when it can) and returns it as
    // "yyyymmdd"; never raises (Empty when formatting fails).
    Q_INVOKABLE kv::Variant ConvertDateToSQL(kv::Variant& dt);
    // "TT.MM.JJJJ" -> "JJJJMMTT" and back; the empty masks give "".
    Q_INVOKABLE QString DreheDatumTMJnachJMT(QString& zwdate);
    Q_INVOKABLE QString DreheDatumJMTnachTMJ(QString& zwdate);

    // --- Characters --------------------------------------------------------
    Q_INVOKABLE bool IsAlpha(int asciivalue);
    Q_INVOKABLE bool IsNumber(int asciivalue);
    Q_INVOKABLE bool CharsInString(QString& Source, const QString& chars);

    // --- Text changes ------------------------------------------------------
    Q_INVOKABLE QString RemoveNewlines(const QString& str);
    Q_INVOKABLE kv::Variant ReplaceString(const QString& Source, const QString& old, const QString& replacement);
    Q_INVOKABLE QString BracketFieldname(const QString& orgname);
    Q_INVOKABLE QString ResolveVariables(const QString& stringwithvars, kv::Variant& variables);
    Q_INVOKABLE QString MakeVariable(const QString& name);

    // --- Tokenizer ---------------------------------------------------------
    Q_INVOKABLE QString GetToken(QString& sTarget, QString& sSeps);
    Q_INVOKABLE short StrBreak(QString& sTarget, short iStart, QString& sSeps);
    Q_INVOKABLE short StrSpan(QString& sTarget, short iStart, QString& sSeps);

    // --- Splitting ---------------------------------------------------------
    // splitfields receives a String array with positions 1 to n.
    Q_INVOKABLE int SplitString(kv::Variant& splitfields, const kv::Variant& Source, const QString& separators);
    QStringList splitString(const QString& source, const QString& separators) const;
    Q_INVOKABLE kv::Variant SplitCommandLine();
    Q_INVOKABLE kv::Variant SplitCommandLine(kv::Variant& MaxArgs);
    // The splitting rule on a given command-line text.
    static QStringList splitCommandLineText(const QString& commandLine, int maxArgs);
    // The process's arguments after the program name as one text; tests may
    // replace it.
    static QString commandLine();
    static void setCommandLine(const QString& text);
    Q_INVOKABLE void SplitText(const QString& inputtext, QString& firstlines, QString& remaininglines,
                               int mincharactersfirstline, int splitLimit);

    // --- Scrambler ---------------------------------------------------------
    // A reversible scrambling of short texts of the program's own making. It
    // hides nothing from anyone who tries: never use it for passwords or
    // other secrets.
    Q_INVOKABLE QString KVCode(QString& Text);
    Q_INVOKABLE QString KVDecode(QString& code);

    // --- Paths -------------------------------------------------------------
    // MakePath takes any number of arguments (late-bound: up to ten).
    Q_INVOKABLE QString MakePath(const kv::Variant& d1 = kv::Variant::missing(),
                                 const kv::Variant& d2 = kv::Variant::missing(),
                                 const kv::Variant& d3 = kv::Variant::missing(),
                                 const kv::Variant& d4 = kv::Variant::missing(),
                                 const kv::Variant& d5 = kv::Variant::missing(),
                                 const kv::Variant& d6 = kv::Variant::missing(),
                                 const kv::Variant& d7 = kv::Variant::missing(),
                                 const kv::Variant& d8 = kv::Variant::missing(),
                                 const kv::Variant& d9 = kv::Variant::missing(),
                                 const kv::Variant& d10 = kv::Variant::missing());
    QString makePath(const QStringList& dirs) const;
    Q_INVOKABLE QString MakeNameInSameDir(const QString& fullfilename, const QString& name);

    // --- Restriction-to-SQL compiler ---------------------------------------
    Q_INVOKABLE QString ConvertRestrictionToSQL(const QString& field, const kv::Variant& parsestring, int fieldtype);
    Q_INVOKABLE QString GetSQLDelimiter(const QString& field, int fieldtype);
    Q_INVOKABLE bool HasWildcards(const QString& Source, const QString& delimiter, bool& syntaxerror);
    Q_INVOKABLE kv::Variant SplitRelation(const QString& src, QString& relation);
    Q_INVOKABLE double Runden(double& zahl);
    Q_INVOKABLE double Runden(double& zahl, double& Rundenauf);
    Q_INVOKABLE double Runden(double& zahl, double& Rundenauf, bool& Aufrunden);

    // The compiler's own error list (created on first need; null before).
    std::shared_ptr<KVComponentErrors> errors() const { return m_errors; }

private:
    KVComponentErrors& errorList();
    [[noreturn]] void raiseRestrictionError(int32_t number, const QString& description);
    void appendValue(QString& out, QStringView value, int fieldtype, bool quoted, const QString& field);
    QString restrictionTerms(const QString& F, const QString& D, QStringView list, bool quoted, int fieldtype,
                             const QString& field);

    QString m_tokenText;
    int16_t m_tokenPos = 1;
    int16_t m_tokenLen = 0;
    std::shared_ptr<KVComponentErrors> m_errors;
};

}  // namespace KVHCore
