#pragma once
// The built-ins of `kvhost run`: the keyword statements (Trace, Answer,
// Click, ...), the functions (CreateObject, MsgBox and the runtime's), the
// objects a script finds by name (Screen, Err) and the constants (vbOK,
// vbCrLf and those of the data layer's type libraries).

#include "host/ScriptParser.h"
#include "platform/object/Variant.h"

#include <QVector>

#include <vector>

namespace kvhost::script {

class Runner;

// A keyword statement and what runs it.
struct Command {
    KeywordSyntax syntax;
    void (*run)(Runner& runner, const Statement& statement);
};
// The keyword statements, in the order the parser tries them.
const std::vector<Command>& commands();

// A function that an expression may call by name: CreateObject, MsgBox and
// the runtime's functions.
struct Function {
    FunctionSyntax syntax;
    kv::Variant (*call)(Runner& runner, QVector<kv::Variant>& args);
};
const std::vector<Function>& functions();

// An object a script finds by name without making it (Screen, Err).
struct Global {
    const char* name;
    kv::Variant (*get)();
};
const std::vector<Global>& globals();

// The names and argument counts of the tables above, and the constants:
// what the parser knows of the built-ins.
const Vocabulary& vocabulary();

}  // namespace kvhost::script
