// Two processes save the same keys for the same users at the same time.
// Afterwards there is one key row per section and key and one value row per
// key and user, each holding the last value one of the writers saved.

#include "settings/SettingsDb.h"


#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace settingstest;

class TwoWriters : public ::testing::TestWithParam<Dialect> {};

TEST_P(TwoWriters, NothingLostNothingDoubled) {
    Databases dbs;
    const Db db = dbs.create(GetParam());
    const QString startFile = dbs.folder() + "/start";
    const int rounds = 100;

    QProcess writers[2];
    for (int i = 0; i < 2; ++i) {
        writers[i].setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KV_SERVER_ROOT", dbs.serverFolder());
        writers[i].setProcessEnvironment(env);
        writers[i].start(QStringLiteral(SETTINGS_WRITER),
                         {db.connectString, QString::number(i + 1), QString::number(rounds), startFile});
        ASSERT_TRUE(writers[i].waitForStarted());
    }
    QFile(startFile).open(QIODevice::WriteOnly);
    for (auto& w : writers) {
        ASSERT_TRUE(w.waitForFinished(120000));
        EXPECT_EQ(w.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(w.exitCode(), 0);
    }

    auto conn = openConnection(db.connectString);
    EXPECT_EQ(rows(*conn, "SELECT Bereich, Schluessel, COUNT(*) FROM Optionen GROUP BY Bereich, Schluessel "
                          "ORDER BY Schluessel"),
              QStringList({"Parallel|Key0|1", "Parallel|Key1|1", "Parallel|Key2|1", "Parallel|Key3|1"}));
    const QStringList values =
        rows(*conn, "SELECT Optionen.Schluessel, Optionswerte.Benutzer, Optionswerte.Wert FROM Optionen "
                    "INNER JOIN Optionswerte ON Optionen.id = Optionswerte.id "
                    "ORDER BY Optionen.Schluessel, Optionswerte.Benutzer");
    ASSERT_EQ(values.size(), 8);
    const QString last = QStringLiteral("-r%1").arg(rounds - 1);
    for (int key = 0; key < 4; ++key) {
        for (int u = 0; u < 2; ++u) {
            const QStringList cells = values[key * 2 + u].split(u'|');
            EXPECT_EQ(cells[0], QStringLiteral("Key%1").arg(key));
            EXPECT_EQ(cells[1], u == 0 ? "anna" : "bert");
            EXPECT_TRUE(cells[2] == "w1" + last || cells[2] == "w2" + last) << qPrintable(cells[2]);
        }
    }
    EXPECT_EQ(scalar(*conn, "SELECT COUNT(*) FROM Optionswerte"), "8");
}

INSTANTIATE_TEST_SUITE_P(Dialects, TwoWriters, ::testing::Values(Dialect::Jet, Dialect::Server),
                         [](const auto& info) { return std::string(dialectName(info.param)); });
