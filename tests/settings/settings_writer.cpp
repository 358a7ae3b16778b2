// Helper of the two-process test: saves the same keys for the same users
// over and over. Arguments: connect string, writer id, rounds, start file.
// Waits until the start file exists, so that both writers start together.
// Exit code 0 when every save succeeded.

#include "settings/KVSettings.h"

#include "platform/ado/Connection.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: settings_writer CONNECT ID ROUNDS STARTFILE\n");
        return 2;
    }
    const QString connectString = args[1];
    const QString id = args[2];
    const int rounds = args[3].toInt();
    while (!QFile::exists(args[4])) QThread::msleep(1);

    try {
        auto connection = std::make_shared<ADODB::Connection>();
        connection->Open(connectString);
        auto settings = std::make_shared<KVBSetting::KVSettings>();
        settings->Init(0, connection);
        for (int round = 0; round < rounds; ++round) {
            for (int key = 0; key < 4; ++key) {
                for (const char* user : {"anna", "bert"}) {
                    settings->SaveSetting(QStringLiteral("Parallel"), QStringLiteral("Key%1").arg(key),
                                          QStringLiteral("w%1-r%2").arg(id).arg(round), QString::fromLatin1(user),
                                          QStringLiteral("von %1").arg(id));
                }
            }
        }
    } catch (const kv::ComError& e) {
        std::fprintf(stderr, "writer %s: %s\n", qPrintable(id), e.what());
        return 1;
    }
    return 0;
}
