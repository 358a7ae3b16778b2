#pragma once
// A fresh settings database per test, for both dialects, with helpers that
// put rows in directly (not through the class under test) and read them back.

#include "settings/SettingsDb.h"
#include "settings/KVSettings.h"

#include "platform/ado/Connection.h"

#include <gtest/gtest.h>

#include <memory>

namespace settingstest {

class SettingsFixture : public ::testing::TestWithParam<Dialect> {
protected:
    void SetUp() override {
        m_db = m_dbs.create(GetParam());
        m_conn = openConnection(m_db.connectString);
    }

    Dialect dialect() const { return GetParam(); }
    bool isJet() const { return GetParam() == Dialect::Jet; }

    std::shared_ptr<KVBSetting::KVSettings> settings(std::shared_ptr<ADODB::Connection> conn = nullptr) {
        auto s = std::make_shared<KVBSetting::KVSettings>();
        s->Init(0, conn ? conn : m_conn);
        return s;
    }

    static QString literal(const QString& text) {
        return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
    }

    // Adds the key row when missing and the user's value row (Null when
    // `isNull`).
    void put(const QString& section, const QString& key, const QString& user, const QString& value,
             const QString& desc = QStringLiteral("Beschreibung"), bool isNull = false) {
        if (count(QStringLiteral("SELECT COUNT(*) FROM Optionen WHERE Bereich=%1 AND Schluessel=%2")
                      .arg(literal(section), literal(key))) == 0) {
            m_conn->Execute(QStringLiteral("INSERT INTO Optionen (Bereich, Schluessel, Beschreibung) VALUES (%1, %2, %3)")
                                .arg(literal(section), literal(key), literal(desc)));
        }
        m_conn->Execute(QStringLiteral("INSERT INTO Optionswerte (id, Wert, Benutzer) SELECT id, %1, %2 FROM Optionen "
                                       "WHERE Bereich=%3 AND Schluessel=%4")
                            .arg(isNull ? QStringLiteral("NULL") : literal(value), literal(user), literal(section),
                                 literal(key)));
    }

    int count(const QString& sql) { return scalar(*m_conn, sql).toInt(); }

    // "Bereich|Schluessel|Beschreibung" of every key row.
    QStringList keyRows() {
        return rows(*m_conn, QStringLiteral("SELECT Bereich, Schluessel, Beschreibung FROM Optionen "
                                            "ORDER BY Bereich, Schluessel"));
    }
    // "Bereich|Schluessel|Benutzer|Wert" of every value row.
    QStringList valueRows() {
        return rows(*m_conn, QStringLiteral("SELECT Optionen.Bereich, Optionen.Schluessel, Optionswerte.Benutzer, "
                                            "Optionswerte.Wert FROM Optionen INNER JOIN Optionswerte ON "
                                            "Optionen.id = Optionswerte.id ORDER BY Optionen.Bereich, "
                                            "Optionen.Schluessel, Optionswerte.Benutzer"));
    }

    Databases m_dbs;
    Db m_db;
    std::shared_ptr<ADODB::Connection> m_conn;
};

inline std::string paramName(const ::testing::TestParamInfo<Dialect>& info) { return dialectName(info.param); }

}  // namespace settingstest
