#include "host/Script.h"

#include "host/ScriptBuiltins.h"
#include "host/ScriptParser.h"
#include "host/ScriptRuntime.h"

#include "platform/object/Text.h"

#include <QStringDecoder>

namespace kvhost {

QString scriptText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    return utf8.hasError() ? kv::fromAnsi(bytes) : text;
}

int runScript(const QString& source, QTextStream& out, QTextStream& err) {
    script::Program program;
    try {
        program = script::parse(source, script::vocabulary());
    } catch (const script::SyntaxError& e) {
        err << e.message() << Qt::endl;
        return 2;
    }
    return script::run(std::move(program), out, err);
}

}  // namespace kvhost
