// The desktop shell service and its recording double.
#include "platform/services/Shell.h"
#include "platform/services/Services.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// Creates the parent folders first. The ASSERT inside this void helper returns only from the
// helper, so the calling test goes on even if the write fails.
void writeFile(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

// A desktop of our own before the system's: a viewer, the default for text
// files, and an editor that is not the default.
class Desktop : public ::testing::Test {
protected:
    // Saves the four XDG variables before overriding them so TearDown can put them back. Data and
    // config homes point into the temp folder, and config dirs points to a folder that does not
    // exist, so only our mimeapps.list decides the default. Both desktop entries claim text/plain,
    // and the list names the viewer as the default.
    void SetUp() override {
        for (int i = 0; i < 4; ++i) saved[i] = qgetenv(kNames[i]);
        qputenv("XDG_DATA_HOME", dir.file(QStringLiteral("data")).toUtf8());
        // The system's folders stay for the MIME database; ours come first.
        qputenv("XDG_CONFIG_HOME", dir.file(QStringLiteral("config")).toUtf8());
        qputenv("XDG_CONFIG_DIRS", dir.file(QStringLiteral("none")).toUtf8());
        writeFile(dir.file(QStringLiteral("data/applications/kv-viewer.desktop")),
                  QStringLiteral("[Desktop Entry]\nType=Application\nName=Betrachter\nExec=/opt/kv/viewer --nur-lesen %f\n"
                                 "Icon=/opt/kv/viewer.png\nMimeType=text/plain;\n"));
        writeFile(dir.file(QStringLiteral("data/applications/kv-editor.desktop")),
                  QStringLiteral("[Desktop Entry]\nType=Application\nName=Editor\nExec=\"/opt/kv/mein editor\" %U --neu\n"
                                 "MimeType=text/plain;\n"));
        writeFile(dir.file(QStringLiteral("config/mimeapps.list")),
                  QStringLiteral("[Default Applications]\ntext/plain=kv-viewer.desktop;\n"));
        // The name contains quotes, an ampersand, a semicolon and a dollar sign, so the tests can
        // check that it arrives as one argument and is never split or expanded.
        document = dir.file(QStringLiteral("Brief an \"Müller\" & Co; rm -rf $HOME.txt"));
        writeFile(document, QStringLiteral("Sehr geehrte Damen und Herren,\n"));
    }
    // A null saved value means the variable was unset, so it is unset again rather than set to
    // empty.
    void TearDown() override {
        for (int i = 0; i < 4; ++i) {
            if (saved[i].isNull()) qunsetenv(kNames[i]);
            else qputenv(kNames[i], saved[i]);
        }
    }
    // The order must match saved[], which is indexed in step with it.
    static constexpr const char* kNames[4] = {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"};
    kvtest::TempDir dir;
    QByteArray saved[4];
    QString document;
};

// Starts nothing; records what would be started.
class CapturingShell : public DesktopShell {
public:
    QString program;
    QStringList arguments;
    QString choice;  // the name of the program the user picks; "" cancels
    QStringList offered;

protected:
    // Records the program and arguments instead of launching anything, and reports success.
    bool start(const QString& p, const QStringList& args) override {
        program = p;
        arguments = args;
        return true;
    }
    // Appends every candidate's name and returns the index of choice in the whole list. indexOf
    // gives -1 when choice is absent, including the empty default, and the shell treats that as a
    // cancel. Because offered grows with each call, the test clears it before choosing.
    int chooseApplication(const QString&, const QVector<DesktopApplication>& candidates) override {
        for (const auto& app : candidates) offered << app.name;
        return int(offered.indexOf(choice));
    }
};

}  // namespace

// findProgram gives the Exec program of the default entry. open splits "--nur-lesen %f" into the
// option and then the whole path as one element. A missing file gives SE_ERR_FNF and no program; a
// binary file with an unknown suffix gives SE_ERR_NOASSOC.
TEST_F(Desktop, FindsAndStartsTheDefaultProgramWithTheFileAsOneArgument) {
    CapturingShell shell;
    EXPECT_EQ(shell.findProgram(textPath(document)), QStringLiteral("/opt/kv/viewer"));
    EXPECT_EQ(shell.open(textPath(document)), SE_OK);
    EXPECT_EQ(shell.program, QStringLiteral("/opt/kv/viewer"));
    EXPECT_EQ(shell.arguments, (QStringList{QStringLiteral("--nur-lesen"), document}));

    EXPECT_EQ(shell.open(textPath(dir.file(QStringLiteral("fehlt.txt")))), SE_ERR_FNF);
    EXPECT_EQ(shell.findProgram(textPath(dir.file(QStringLiteral("fehlt.txt")))), QString());
    const QString unknown = dir.file(QStringLiteral("daten.kvunbekannt"));
    writeFile(unknown, QString::fromLatin1(QByteArray(64, '\x01')));
    EXPECT_EQ(shell.open(textPath(unknown)), SE_ERR_NOASSOC);
}

// The first call cancels because choice is empty, so nothing starts, though the viewer was
// offered. Picking Editor keeps its quoted program path, which contains a blank, as one token, and
// puts the file in place of %U before "--neu".
TEST_F(Desktop, OpenWithOffersTheProgramsOfTheFileKind) {
    CapturingShell shell;
    EXPECT_FALSE(shell.openWith(textPath(document)));  // the user cancels
    EXPECT_TRUE(shell.program.isEmpty());
    EXPECT_TRUE(shell.offered.contains(QStringLiteral("Betrachter")));
    shell.offered.clear();
    shell.choice = QStringLiteral("Editor");
    ASSERT_TRUE(shell.openWith(textPath(document)));
    EXPECT_EQ(shell.program, QStringLiteral("/opt/kv/mein editor"));
    EXPECT_EQ(shell.arguments, (QStringList{document, QStringLiteral("--neu")}));
}

// %f, %U and %F become the file, an Exec with no field code gets the file appended, %i, %c and %k
// are dropped, %% becomes %, and escaped quotes inside a quoted argument are unescaped.
TEST(DesktopShellCommandLine, FieldCodesAndQuoting) {
    const QString file = QStringLiteral("/tmp/a \"b\" c.txt");
    struct Case {
        const char* exec;
        QStringList expected;
    };
    const Case cases[] = {
        {"viewer %f", {"viewer", file}},
        {"viewer", {"viewer", file}},
        {"\"/opt/mein programm\" --a %U", {"/opt/mein programm", "--a", file}},
        {"tool %i %c --x=100%% %k %F", {"tool", "--x=100%", file}},
        {"sh -c \"echo \\\"$1\\\"\" %f", {"sh", "-c", "echo \"$1\"", file}},
    };
    for (const Case& c : cases) EXPECT_EQ(DesktopShell::commandLine(QString::fromUtf8(c.exec), file), c.expected) << c.exec;
}

// The program is registered under "DOCX" and still found for ".docx". Backslashes in the path
// become slashes, and the name with blanks and quotes stays one argument.
TEST(RecordingShell, RecordsOneArgumentForANameWithBlanksAndQuotes) {
    RecordingShell shell;
    shell.setProgram(QStringLiteral("DOCX"), QStringLiteral("/usr/bin/lowriter"));
    const QString file = QStringLiteral("\\Dokumente\\Angebot \"Treppe\" Holzapfel.docx");
    EXPECT_EQ(shell.findProgram(file), QStringLiteral("/usr/bin/lowriter"));
    EXPECT_EQ(shell.open(file), SE_OK);
    EXPECT_EQ(shell.open(QStringLiteral("\\Dokumente\\Notiz.xyz")), SE_ERR_NOASSOC);
    EXPECT_FALSE(shell.openWith(QStringLiteral("\\Dokumente\\Notiz.xyz")));
    shell.setOpenWithProgram(QStringLiteral("/usr/bin/mousepad"));
    EXPECT_TRUE(shell.openWith(QStringLiteral("\\Dokumente\\Notiz.xyz")));
    EXPECT_FALSE(shell.programIcon(file).isNull());

    // The six calls are findProgram, open, the unassociated open, both openWith calls and
    // programIcon. Index 2 is the failed open, which records no arguments, and index 4 is the
    // successful openWith.
    ASSERT_EQ(shell.calls().size(), 6);
    const RecordingShell::Call& open = shell.calls()[1];
    EXPECT_EQ(open.verb, QStringLiteral("open"));
    EXPECT_EQ(open.program, QStringLiteral("/usr/bin/lowriter"));
    ASSERT_EQ(open.arguments.size(), 1);
    EXPECT_EQ(open.arguments[0], QStringLiteral("/Dokumente/Angebot \"Treppe\" Holzapfel.docx"));
    EXPECT_TRUE(shell.calls()[2].arguments.isEmpty());
    EXPECT_EQ(shell.calls()[4].arguments, QStringList{QStringLiteral("/Dokumente/Notiz.xyz")});
}

TEST(ShellRegistry, InstallsAndRestores) {
    // setShell returns the shell it replaces so it can be restored at the end. Passing nullptr
    // falls back to a DesktopShell, and the last line restores the previous shell so later tests
    // are unaffected.
    auto previous = setShell(std::make_unique<RecordingShell>());
    EXPECT_TRUE(dynamic_cast<RecordingShell*>(&shell()));
    setShell(nullptr);
    EXPECT_TRUE(dynamic_cast<DesktopShell*>(&shell()));
    setShell(std::move(previous));
}
