#pragma once
// The runtime of `kvhost run`: runs a parsed script's steps from the event
// loop, one per turn, with its variables, its loops and its late-bound calls.

#include "host/ScriptParser.h"
#include "platform/object/Variant.h"

#include <QString>
#include <QTextStream>

namespace kvhost::script {

// The running script as its built-in statements and functions see it.
class Runner {
public:
    virtual kv::Variant eval(const ExprPtr& e) = 0;
    // A value where the script needs one (Print, Let): an object's default
    // value.
    kv::Variant evalValue(const ExprPtr& e);
    virtual void trace(const ExprPtr& name) = 0;
    virtual void setResumeNext(bool on) = 0;
    // Answer: a button for message boxes, a text for input boxes.
    virtual void setAnswer(const kv::Variant& answer) = 0;
    virtual QString inputBox(const QString& prompt, const QString& title, const QString& defaultText) = 0;

protected:
    ~Runner() = default;
};

// What the runtime's text of an error leaves out: the ProgID of a 429, the
// member of a 438, the argument of a 13 or 5. The first note of a statement
// counts; an error that ends the script prints it below the error.
void note(const QString& text);

// The class of an object value; raises 424 for a value that is no object and
// 91 for Nothing.
const QMetaObject* metaOf(const kv::Variant& v);

// Runs `program` (see runScript); returns the exit code.
int run(Program program, QTextStream& out, QTextStream& err);

}  // namespace kvhost::script
