#include "core/CoreTestDoubles.h"
#include "core/KVFileFunctions.h"
#include "platform/services/TestDoubles.h"

#include "platform/object/Object.h"
#include "platform/services/Services.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace KVHCore;

namespace {

void touch(const QString& nativeFile) {
    QDir().mkpath(QFileInfo(nativeFile).absolutePath());
    QFile f(nativeFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

class FileFunctionsTest : public ::testing::Test {
protected:
    kvtest::TempDir dir;
    kv::ServiceScope<kv::SandboxFileSystem> files{dir.path()};
    CoreServiceScope<ScriptedFileDialogs> dialogs;
    KVFileFunctions ff;

    QString native(const QString& textPath) { return kv::nativePath(textPath); }
};

}  // namespace

TEST_F(FileFunctionsTest, CreatePathMakesEveryMissingLevel) {
    ff.CreatePath(QStringLiteral("C:\\Daten\\Kunden\\2003\\Mai"));
    EXPECT_TRUE(QDir(native(QStringLiteral("C:\\Daten\\Kunden\\2003\\Mai"))).exists());
    ff.CreatePath(QStringLiteral("C:\\Daten\\Kunden"));  // exists: nothing happens, nothing raised
    ff.CreatePath(QString());
    touch(native(QStringLiteral("C:\\Datei")));
    EXPECT_NO_THROW(ff.CreatePath(QStringLiteral("C:\\Datei\\Unter")));  // cannot be made: passed over
    EXPECT_FALSE(QDir(native(QStringLiteral("C:\\Datei\\Unter"))).exists());
}

TEST_F(FileFunctionsTest, GetFileNamesWithWindowsWildcards) {
    for (const char* name : {"b.TXT", "a.txt", "c.doc", ".versteckt.txt", "x.txt.bak"})
        touch(native(QStringLiteral("C:\\Daten\\") + QString::fromLatin1(name)));
    QDir().mkpath(native(QStringLiteral("C:\\Daten\\ordner.txt")));
    auto names = ff.getFileNames(QStringLiteral("C:\\Daten\\*.txt"));
    EXPECT_EQ(names->items(), (QStringList{"C:\\Daten\\a.txt", "C:\\Daten\\b.TXT"}));
    EXPECT_EQ(ff.getFileNames(QStringLiteral("C:\\Daten\\*.xls"))->Count(), 0);
    EXPECT_EQ(ff.getFileNames(QStringLiteral("C:\\Daten\\?.doc"))->items(), QStringList{"C:\\Daten\\c.doc"});

    // Without a folder part the names stay bare (relative to the current folder).
    const QString previous = QDir::currentPath();
    QDir::setCurrent(native(QStringLiteral("C:\\Daten")));
    auto bare = ff.getFileNames(QStringLiteral("*.doc"));
    QDir::setCurrent(previous);
    EXPECT_EQ(bare->items(), QStringList{"c.doc"});

    kv::ObjectRef o = kv::createObject(QStringLiteral("KVHCore.KVFileFunctions"));
    kv::Variant late = kv::callMethod(o.get(), QStringLiteral("GetFileNames"), {kv::Variant("C:\\Daten\\a.*")});
    ASSERT_TRUE(late.as<KVStringCollection>());
    EXPECT_EQ(late.as<KVStringCollection>()->Count(), 1);
}

TEST_F(FileFunctionsTest, SelectFileAsksTheDialogInOrder) {
    dialogs->answerFile(QStringLiteral("C:\\Daten"), QStringLiteral("x.txt"));
    EXPECT_EQ(ff.SelectFile(kv::Variant(int32_t(0)), kv::Variant(true), kv::Variant("Speichern unter"),
                            kv::Variant("x.txt"), kv::Variant("Text (*.txt)|*.txt"), kv::Variant(true)),
              QStringLiteral("C:\\Daten\\x.txt"));
    ASSERT_EQ(dialogs->fileRequests().size(), 1);
    const FileDialogRequest& r = dialogs->fileRequests()[0];
    EXPECT_TRUE(r.save);
    EXPECT_TRUE(r.mustExist);
    EXPECT_EQ(r.title, QStringLiteral("Speichern unter"));
    EXPECT_EQ(r.fileName, QStringLiteral("x.txt"));
    EXPECT_EQ(r.filter, QStringLiteral("Text (*.txt)|*.txt"));

    dialogs->cancelFile();
    EXPECT_EQ(ff.SelectFile(), QString());

    // choosedir: the folder browser with default flags and no start folder;
    // save, filename, filter and mustexist do not matter.
    dialogs->answerFolder(QStringLiteral("C:\\Ziel"));
    EXPECT_EQ(ff.SelectFile(kv::Variant(int32_t(0)), kv::Variant(true), kv::Variant("Ordner"), kv::Variant("x"),
                            kv::Variant("*.x"), kv::Variant(true), kv::Variant(true)),
              QStringLiteral("C:\\Ziel"));
    ASSERT_EQ(dialogs->folderRequests().size(), 1);
    EXPECT_EQ(dialogs->folderRequests()[0].flags, KVFileFunctions::kDefaultFolderFlags);
    EXPECT_EQ(dialogs->folderRequests()[0].startFolder, QString());
    EXPECT_EQ(dialogs->folderRequests()[0].title, QStringLiteral("Ordner"));
    EXPECT_EQ(dialogs->fileRequests().size(), 2);
}

TEST_F(FileFunctionsTest, SelectFolderWritesTheDefaultFlagsBack) {
    int flags = 0;
    dialogs->answerFolder(QStringLiteral("C:\\Daten"));
    EXPECT_EQ(ff.SelectFolder(kv::Variant(int32_t(0)), kv::Variant("Wählen"), kv::Variant("C:\\Start"), flags),
              QStringLiteral("C:\\Daten"));
    EXPECT_EQ(flags, 67);
    EXPECT_EQ(dialogs->folderRequests().back().startFolder, QStringLiteral("C:\\Start"));
    EXPECT_EQ(KVFileFunctions::startFolder(), QStringLiteral("C:\\Start"));

    flags = 1;
    EXPECT_EQ(ff.SelectFolder(kv::Variant(), kv::Variant(), kv::Variant(QString()), flags), QString());  // cancelled
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(dialogs->folderRequests().back().flags, 1);
    EXPECT_EQ(KVFileFunctions::startFolder(), QString());

    kv::ObjectRef o = kv::createObject(QStringLiteral("KVHCore.KVFileFunctions"));
    QVector<kv::Variant> args{kv::Variant(int32_t(0)), kv::Variant("t"), kv::Variant("C:\\x"), kv::Variant(int32_t(0))};
    kv::invoke(o.get(), QStringLiteral("SelectFolder"), kv::vbMethod, args);
    EXPECT_EQ(args[3].toLong(), 67);
}

TEST_F(FileFunctionsTest, ExeDir) {
    const QString exeDir = ff.ExeDir(0);
    EXPECT_EQ(exeDir, kv::textPath(QCoreApplication::applicationDirPath()));
    EXPECT_FALSE(exeDir.endsWith(QLatin1Char('\\')));
    EXPECT_EQ(ff.ExeDir(12345), QString());
}

// ---------------------------------------------------------------------------
// The real dialogs, answered with keys.

namespace {

// Runs `act` on the first modal file dialog that shows up; a dialog still
// open after five seconds is rejected so that a failing test cannot hang.
void whenDialogShows(std::function<void(QFileDialog*)> act) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            QTimer::singleShot(5000, d, [d] {
                ADD_FAILURE() << "the dialog did not close";
                d->reject();
            });
            act(d);
        }
    });
    poll->start();
}

}  // namespace

TEST(QtFileDialogsTest, TypedNameIsConfirmedWithEnterAndEscapeCancels) {
    kvtest::TempDir dir;
    touch(dir.file(QStringLiteral("x.txt")));
    QtFileDialogs dialogs;
    FileDialogRequest request;
    request.fileName = kv::textPath(dir.file(QStringLiteral("x.txt")));
    request.filter = QStringLiteral("Text (*.txt)|*.txt|Alle (*.*)|*.*");
    request.mustExist = true;
    whenDialogShows([](QFileDialog* d) {
        auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(edit);
        edit->setText(QStringLiteral("x.txt"));  // typed keys would open the completer's list
        QTest::keyClick(edit, Qt::Key_Return);
    });
    QString directory, name;
    ASSERT_TRUE(dialogs.selectFile(request, directory, name));
    EXPECT_EQ(directory, kv::textPath(QDir(dir.path()).canonicalPath()));
    EXPECT_EQ(name, QStringLiteral("x.txt"));

    // A file in the root folder: the directory is "" (no trailing "\"), so
    // that directory & "\" & name is the root path and no network path.
    FileDialogRequest root;
    root.save = true;
    root.fileName = QStringLiteral("\\kv-root-test.txt");
    whenDialogShows([](QFileDialog* d) {
        auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(edit);
        edit->setText(QStringLiteral("kv-root-test.txt"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    ASSERT_TRUE(dialogs.selectFile(root, directory, name));
    EXPECT_EQ(directory, QString());
    EXPECT_EQ(name, QStringLiteral("kv-root-test.txt"));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/kv-root-test.txt")));  // choosing writes nothing

    whenDialogShows([](QFileDialog* d) { QTest::keyClick(d, Qt::Key_Escape); });
    EXPECT_FALSE(dialogs.selectFile(request, directory, name));

    EXPECT_EQ(QtFileDialogs::qtFilters(QStringLiteral("Text (*.txt)|*.txt;*.log|Alle|*.*")),
              (QStringList{"Text (*.txt *.log)", "Alle (*)"}));
    EXPECT_EQ(QtFileDialogs::qtFilters(QStringLiteral("*.doc")), QStringList{"*.doc"});
}
