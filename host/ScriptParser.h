#pragma once
// The statements of `kvhost run`: Visual Basic statements without procedures
// of the script's own. The parser reads the whole script first, so a syntax
// error stops it before anything runs, and compiles the blocks (If, For, Do)
// into one flat list of steps with jumps: the runner takes one step per turn
// of the event loop.

#include "host/ScriptSyntax.h"
#include "platform/object/Variant.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace kvhost::script {

struct Expr;
using ExprPtr = std::shared_ptr<const Expr>;

// One step of a member chain: ".Name", ".Name(args)", "(args)" (the default
// member) or "!Name" (the default member with the text "Name"). A null
// argument is a left-out one; a named argument (name:=value) carries its name.
struct Step {
    QString name;  // empty: the default member
    std::vector<ExprPtr> args;
    QStringList argNames;  // per argument, empty when positional
};

// The operators, from the weakest binding to the strongest.
enum class Op {
    Imp,
    Eqv,
    Xor,
    Or,
    And,
    Not,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
    Like,
    Is,
    Concat,
    Add,
    Sub,
    Mod,
    IntDiv,
    Mul,
    Div,
    Neg,
    Pow,
};

struct Expr {
    enum Kind { Literal, Name, Paren, Function, Chain, Unary, Binary };
    Kind kind = Literal;
    kv::Variant value;          // Literal
    QString name;               // Name (as written), Function
    std::vector<ExprPtr> args;  // Function
    ExprPtr base;               // Paren, Chain, Unary, Binary (left)
    ExprPtr right;              // Binary
    Op op = Op::Add;            // Unary, Binary
    std::vector<Step> steps;    // Chain
    int function = -1;          // Function: its place in the vocabulary's functions

    // A variable's bare name: the argument that a by-reference parameter
    // writes back into.
    bool isBareName() const { return kind == Name; }
};

// The words a script may use besides its variables, given by the runtime's
// built-ins; the parser knows them by name and argument count only.

// A keyword statement: the words that start it and its arguments.
struct KeywordSyntax {
    const char* words;  // "Trace", "On Error Resume Next", ...
    int minArgs;
    int maxArgs;
    bool nameArgument;  // the one argument is a variable's name (Trace)
};

// A function that an expression may call by name.
struct FunctionSyntax {
    const char* name;
    int minArgs;
    int maxArgs;
};

struct Vocabulary {
    std::vector<KeywordSyntax> keywords;    // in the order the parser tries them
    std::vector<FunctionSyntax> functions;  // CreateObject, MsgBox and the runtime's functions
    std::vector<const char*> globals;       // objects found by name without a Dim (Screen, Err)
    // A constant by name in any letter case (vbOK, vbCrLf, adOpenStatic);
    // nullopt for any other word.
    std::optional<kv::Variant> (*constant)(const QString& name) = nullptr;
};

struct Statement {
    enum Kind {
        Keyword,
        Let,
        Set,
        Call,
        Print,
        Dim,
        Jump,          // to `jump`; with a condition only when it is `when`
        ForStart,      // target = value To limit Step step; past the end to `jump`
        ForNext,       // the next value, back to `jump` while in range
        ForEachStart,  // target over the items of value; none: to `jump`
        ForEachNext,
    };
    Kind kind = Keyword;
    int line = 0;
    QString text;                      // the statement as written, for errors
    int command = -1;                  // Keyword: its place in the vocabulary's keywords
    std::vector<ExprPtr> args;         // Keyword; Print: its items; Dim: the bounds (null: no array)
    QString separators;                // Print: ';' or ',' after each item, ' ' for none
    QStringList names;                 // Dim
    std::vector<kv::Variant> initial;  // Dim: each name's first value
    ExprPtr target;                    // Let, Set, For: a name or a chain; Call: a chain
    ExprPtr value;                     // Let, Set, For (start), For Each (the group); Jump: the condition
    ExprPtr limit, step;               // For
    bool when = true;                  // Jump
    int jump = -1;                     // Jump, loops: index of a statement
    int slot = 0;                      // loops: the loop's own state
};

struct Program {
    std::vector<Statement> statements;
    int loopSlots = 0;
};

// Parses a whole script with the words of `vocabulary`; raises SyntaxError.
Program parse(const QString& source, const Vocabulary& vocabulary);

}  // namespace kvhost::script
