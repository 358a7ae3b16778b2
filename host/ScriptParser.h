#pragma once
// The statements of `kvhost run`: one statement a line, a small subset of
// Visual Basic. The parser reads the whole script first, so a syntax error
// stops it before anything runs.

#include "platform/Variant.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>
#include <vector>

namespace kvhost::script {

struct Expr;
using ExprPtr = std::shared_ptr<const Expr>;

// One step of a member chain: ".Name", ".Name(args)" or "(args)" (the
// default member). A null argument is a left-out one.
struct Step {
    QString name;  // empty: the default member
    std::vector<ExprPtr> args;
};

struct Expr {
    enum Kind { Literal, Name, Paren, Function, Chain };
    Kind kind = Literal;
    kv::Variant value;           // Literal
    QString name;                // Name (as written), Function
    std::vector<ExprPtr> args;   // Function
    ExprPtr base;                // Paren, Chain
    std::vector<Step> steps;     // Chain

    // A variable's bare name: the argument that a by-reference parameter
    // writes back into.
    bool isBareName() const { return kind == Name; }
};

struct Statement;
class Runner;

// A keyword statement: the words that start it and its arguments.
struct Command {
    const char* words;  // "Print", "On Error Resume Next", ...
    int minArgs;
    int maxArgs;
    bool nameArgument;  // the one argument is a variable's name (Trace)
    void (*run)(Runner& runner, const Statement& statement);
};

// The keyword statements, in the order the parser tries them.
const std::vector<Command>& commands();

// A function that an expression may call by name (CreateObject).
struct Function {
    const char* name;
    int minArgs;
    int maxArgs;
    kv::Variant (*call)(const QVector<kv::Variant>& args);
};
const std::vector<Function>& functions();
const Function* findFunction(const QString& name);

// An object a script finds by name without making it (Screen).
struct Global {
    const char* name;
    kv::Variant (*get)();
};
const std::vector<Global>& globals();

struct Statement {
    enum Kind { Keyword, Let, Set, Call };
    Kind kind = Keyword;
    int line = 0;
    const Command* command = nullptr;   // Keyword
    std::vector<ExprPtr> args;          // Keyword
    ExprPtr target;                     // Let, Set: a name or a chain; Call: a chain
    ExprPtr value;                      // Let, Set
};

class SyntaxError : public std::runtime_error {
public:
    SyntaxError(int line, const QString& detail);
    int line() const { return m_line; }
    const QString& detail() const { return m_detail; }
    // "Syntax error in line 3: ..."
    QString message() const;

private:
    int m_line;
    QString m_detail;
};

// Parses a whole script; raises SyntaxError.
std::vector<Statement> parse(const QString& source);

// Variables are named in any letter case.
inline QString foldName(const QString& name) { return name.toLower(); }

}  // namespace kvhost::script
