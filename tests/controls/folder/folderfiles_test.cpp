// The address folder's files: path templates, the per-user roots, which
// program opens a file and opening it through the shell.
#include "controls/folder/FolderFiles_p.h"
#include "controls/folder/FolderStatements_p.h"
#include "controls/folder/Portfolio.h"

#include "platform/services/Services.h"
#include "platform/services/Shell.h"
#include "platform/services/TestDoubles.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kvBasCtl::folder;

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

struct ShellScope {
    ShellScope() : shell(new kv::RecordingShell) { previous = kv::setShell(std::unique_ptr<kv::ShellService>(shell)); }
    ~ShellScope() { kv::setShell(std::move(previous)); }
    kv::RecordingShell* shell;
    std::unique_ptr<kv::ShellService> previous;
};

QString touch(const QString& path, bool executable = false) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("Inhalt\n");
    f.close();
    if (executable) f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    return path;
}

}  // namespace

TEST(FolderFiles, DocumentPathFromTemplate) {
    struct Case {
        const char* pathTemplate;
        const char* name;
        const char* extension;
        const char* root;
        const char* documents;
        const char* expected;
    };
    const Case cases[] = {
        {"<DOCUPATH>\\Kunden", "Brief1", "doc", "R:", "D:\\Docs", "D:\\Docs\\Kunden\\Brief1.doc"},
        {"<ROOTPATH>\\Archiv\\", "Brief1", "doc", "R:", "D:\\Docs", "R:\\Archiv\\Brief1.doc"},
        {"<rootpath>\\Archiv", "Brief1", "doc", "R:", "D:\\Docs", "<rootpath>\\Archiv\\Brief1.doc"},
        {"", "Brief1", "doc", "R:", "D:\\Docs", "\\Brief1.doc"},
        {"<DOCUPATH>\\Kunden", "Brief1", "   ", "R:", "D:\\Docs", "D:\\Docs\\Kunden\\Brief1"},
        {"<ROOTPATH>\\<DOCUPATH>", "Brief", " pdf", "", "", "\\Brief. pdf"},
        // No settings: the placeholders go and the path starts after them.
        {"<DOCUPATH>\\Kunden", "Brief1", "doc", "", "", "\\Kunden\\Brief1.doc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(buildDocumentPath(QString::fromUtf8(c.pathTemplate), QString::fromUtf8(c.name),
                                    QString::fromUtf8(c.extension), QString::fromUtf8(c.root),
                                    QString::fromUtf8(c.documents)),
                  QString::fromUtf8(c.expected))
            << c.pathTemplate << " " << c.extension;
}

TEST(FolderFiles, SettingsStoreThatFailsGivesEmptyRoots) {
    // Without a connection the store cannot read: the value is "", never the
    // text that was passed in or an error.
    EXPECT_EQ(readUserSetting(nullptr, QStringLiteral("KVOffAnbindung"), QStringLiteral("RootPfad"),
                              QStringLiteral("x"), QStringLiteral("meier")),
              QString());
}

TEST(FolderFiles, ProgramFilesAreRecognised) {
    kvtest::TempDir dir;
    struct Case {
        const char* name;
        bool executable;
        bool program;
    };
    const Case cases[] = {
        {"Brief.txt", false, false},  {"Setup.exe", false, true}, {"start.sh", false, true},
        {"app.desktop", false, true}, {"Tool", true, true},       {"Angebot.pdf", false, false},
        {"BATCH.BAT", false, true},   {"fehlt.cmd", false, true},
    };
    for (const Case& c : cases) {
        const QString path = dir.file(QString::fromUtf8(c.name));
        if (QByteArray(c.name) != "fehlt.cmd") touch(path, c.executable);
        EXPECT_EQ(isProgramFile(path), c.program) << c.name;
    }
}

TEST(FolderFiles, FindsTheProgramButNotForAProgram) {
    ShellScope scope;
    scope.shell->setProgram(QStringLiteral("pdf"), QStringLiteral("/usr/bin/evince"));
    scope.shell->setProgram(QStringLiteral("exe"), QStringLiteral("/usr/bin/wine"));
    EXPECT_EQ(findAssociatedProgram(QStringLiteral("D:\\Docs\\Angebot.pdf")), QStringLiteral("/usr/bin/evince"));
    EXPECT_EQ(findAssociatedProgram(QStringLiteral("D:\\Docs\\Brief.odt")), QString());
    EXPECT_EQ(findAssociatedProgram(QStringLiteral("D:\\Docs\\Setup.exe")), QString());
    EXPECT_TRUE(associatedIcon(QStringLiteral("D:\\Docs\\Setup.exe")).isNull());
}

TEST(FolderFiles, OpensTheFileAsOneArgument) {
    kvtest::TempDir dir;
    ShellScope scope;
    kv::ServiceScope<kv::ScriptedMessageBox> box;
    scope.shell->setProgram(QStringLiteral("txt"), QStringLiteral("/usr/bin/gedit"));
    kvBasCtl::Portfolio folder;

    QString odd = touch(dir.file(QStringLiteral("Brief an \"Müller\" 'neu'; rm -rf x.txt")));
    EXPECT_TRUE(folder.Starte_DateiMitAnwendung(odd));
    ASSERT_EQ(scope.shell->calls().size(), 1);
    EXPECT_EQ(scope.shell->calls()[0].verb, QStringLiteral("open"));
    EXPECT_EQ(scope.shell->calls()[0].program, QStringLiteral("/usr/bin/gedit"));
    EXPECT_EQ(scope.shell->calls()[0].arguments, QStringList{odd});

    // No program for the kind: the user picks one.
    QString unknown = touch(dir.file(QStringLiteral("Skizze.xyz")));
    EXPECT_TRUE(folder.Starte_DateiMitAnwendung(unknown));
    EXPECT_EQ(scope.shell->calls().back().verb, QStringLiteral("openwith"));

    // Missing: False, nothing started.
    QString missing = dir.file(QStringLiteral("fehlt.txt"));
    const auto before = scope.shell->calls().size();
    EXPECT_FALSE(folder.Starte_DateiMitAnwendung(missing));
    EXPECT_EQ(scope.shell->calls().size(), before);
    EXPECT_EQ(missing, dir.file(QStringLiteral("fehlt.txt")));
    EXPECT_TRUE(box->shown().isEmpty());
}

TEST(FolderFiles, ProgramFileIsNotStarted) {
    kvtest::TempDir dir;
    ShellScope scope;
    kv::ServiceScope<kv::ScriptedMessageBox> box;
    scope.shell->setProgram(QStringLiteral("sh"), QStringLiteral("/bin/sh"));
    kvBasCtl::Portfolio folder;
    for (QString file :
         {touch(dir.file(QStringLiteral("install.sh"))), touch(dir.file(QStringLiteral("Werkzeug")), true),
          touch(dir.file(QStringLiteral("start.desktop")))}) {
        EXPECT_TRUE(folder.Starte_DateiMitAnwendung(file)) << file.toStdString();
    }
    EXPECT_TRUE(scope.shell->calls().isEmpty());
    ASSERT_EQ(box->shown().size(), 3);
    EXPECT_TRUE(box->shown()[0].prompt.contains(QStringLiteral("install.sh")));
    EXPECT_EQ(box->shown()[0].style, kv::vbOKOnly | kv::vbExclamation);
}

TEST(FolderStatements, ValuesFromOutsideStayLiterals) {
    const QString sql = documentsStatement(QStringLiteral("1' OR '1'='1"), QStringLiteral("RG'--"), QString(), -5);
    EXPECT_EQ(sql,
              QStringLiteral("Select '' As Stat, '' As BA,  Belegart, Belegnummer As Beleg, Belegdatum As Datum, "
                             "Auftragsnummer As Auftrag, '' As Betreff, InfoWertNetto As Netto, InfoWährung as Währung "
                             "From Belegindex Where Verursacher='1'' OR ''1''=''1' AND Belegart='RG''--' "
                             "ORDER BY Belegdatum DESC, Belegnummer DESC"));
    EXPECT_TRUE(
        correspondenceStatement(QStringLiteral("K"), QStringLiteral("O'Neil"), QStringLiteral("3'"),
                                QStringLiteral("Brief'e"), 0)
            .contains(QStringLiteral("AdressReferenz2 = 'O''Neil' AND (Schriftverkehr_Verknuepfung.AdressReferenz3 = "
                                     "'3''' Or")));
    EXPECT_EQ(
        documentHeadStatement(QStringLiteral("an"), QStringLiteral("24'0101")),
        QStringLiteral("Select Zustand, IhreAnfrage As Betreff From Angebotskopf Where Angebotsnummer='24''0101'"));
    EXPECT_EQ(
        documentHeadStatement(QStringLiteral("RG"), QStringLiteral("4711")),
        QStringLiteral("Select Zustand, Belegtyp, IhreBestellung As Betreff From Rechnungskopf Where Belegnummer=4711 "
                       "AND Status='A'"));
    EXPECT_EQ(documentHeadStatement(QStringLiteral("VN"), QStringLiteral("1")), QString());
}

TEST(FolderStatements, SortSuffixes) {
    struct Case {
        int key;
        const char* documents;
        const char* correspondence;
    };
    const Case cases[] = {
        {-5, " ORDER BY Belegdatum DESC, Belegnummer DESC", ""},
        {5, " ORDER BY Belegdatum, Belegnummer", ""},
        {2, " ORDER BY Belegart", ""},
        {-9, " ORDER BY InfoWährung DESC", ""},
        {3, "", " ORDER BY AnlageDatum, Betreff"},
        {-3, "", " ORDER BY AnlageDatum DESC, Betreff DESC"},
        {-4, " ORDER BY Belegnummer DESC", " ORDER BY Betreff DESC, AnlageDatum DESC"},
        {7, "", ""},
    };
    for (const Case& c : cases) {
        const QString docs = documentsStatement(QStringLiteral("1"), QStringLiteral("AN"), QString(), c.key);
        const QString corr =
            correspondenceStatement(QStringLiteral("K"), QStringLiteral("1"), QString(), QString(), c.key);
        EXPECT_TRUE(docs.endsWith(QStringLiteral("Belegart='AN'") + QString::fromUtf8(c.documents))) << c.key;
        EXPECT_TRUE(corr.endsWith(QStringLiteral("Betreff ") + QString::fromUtf8(c.correspondence))) << c.key;
    }
}
