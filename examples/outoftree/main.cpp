// A host outside the component tree: one class linked directly, others
// created by ProgID and called late-bound.
#include "platform/ComError.h"
#include "platform/Object.h"
#include "settings/KVSettings.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    try {
        // Linked: the class is made directly.
        auto settings = std::make_shared<KVBSetting::KVSettings>();
        out << "linked: " << settings->metaObject()->className() << Qt::endl;

        // By ProgID: the library is loaded through its manifest.
        kv::ObjectRef strings = kv::createObject(QStringLiteral("kvhcore.kvstringfunctions"));
        const kv::Variant sql = kv::callMethod(
            strings.get(), QStringLiteral("ConvertRestrictionToSQL"),
            {kv::Variant(QStringLiteral("Name")), kv::Variant(QStringLiteral("Meier;Huber")), kv::Variant(200)});
        out << "late-bound: " << sql.toString() << Qt::endl;

        kv::ObjectRef dictionary = kv::createObject(QStringLiteral("Scripting.Dictionary"));
        kv::callMethod(dictionary.get(), QStringLiteral("Add"), {kv::Variant(QStringLiteral("a")), kv::Variant(1)});
        out << "dictionary count: " << kv::getProperty(dictionary.get(), QStringLiteral("Count")).toString()
            << Qt::endl;
        return 0;
    } catch (const kv::ComError& e) {
        QTextStream(stderr) << e.toDisplayString() << Qt::endl;
        return 1;
    }
}
