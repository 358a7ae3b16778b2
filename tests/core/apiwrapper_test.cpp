#include "core/CoreTestDoubles.h"
#include "core/KVAPIWrapper.h"

#include "platform/object/Object.h"
#include "platform/services/Services.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QSysInfo>

using namespace KVHCore;

namespace {

const char* kMounts =
    "sysfs /sys sysfs rw,nosuid 0 0\n"
    "/dev/sda1 / ext4 rw,relatime 0 0\n"
    "//fileserver/Daten /mnt/daten cifs rw,vers=3.0 0 0\n"
    "nas:/export/home /mnt/home nfs4 rw 0 0\n"
    "//fileserver/Mit\\040Blank /mnt/mit\\040blank cifs rw 0 0\n"
    "/dev/sdb1 /mnt/daten/lokal ext4 rw 0 0\n"
    "tmpfs /mnt/tmp tmpfs rw 0 0\n";

}  // namespace

TEST(APIWrapperTest, UncPathsFromTheMountTable) {
    const QString table = QString::fromLatin1(kMounts);
    struct {
        const char* path;
        const char* unc;  // "" = not on a network mount
    } cases[] = {
        {"/mnt/daten", "\\\\fileserver\\Daten"},
        {"/mnt/daten/", "\\\\fileserver\\Daten"},
        {"/mnt/daten/Kunden/a.doc", "\\\\fileserver\\Daten\\Kunden\\a.doc"},
        {"/mnt/home/kv", "\\\\nas\\export\\home\\kv"},
        {"/mnt/mit blank/x", "\\\\fileserver\\Mit Blank\\x"},
        {"/mnt/daten/lokal/x", ""},  // a local disk mounted inside the share
        {"/mnt/datenbank", ""},       // a prefix of the name is no mount
        {"/mnt/tmp/x", ""},
        {"/home/kv", ""},
        {"relative/path", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KVAPIWrapper::uncPathFrom(QString::fromUtf8(c.path), table), QString::fromUtf8(c.unc)) << c.path;
    }
}

TEST(APIWrapperTest, GetUNCPathReturnsTheArgumentWhenNothingApplies) {
    kvtest::TempDir dir;
    const QString mounts = dir.file(QStringLiteral("mounts"));
    QFile file(mounts);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kMounts);
    const QByteArray longShare = "//srv/" + QByteArray(260, 'x') + " /mnt/lang cifs rw 0 0\n";
    file.write(longShare);
    file.close();
    KVAPIWrapper::setMountTableFile(mounts);

    KVAPIWrapper api;
    kv::setDriveRoot(QLatin1Char('N'), QStringLiteral("/mnt/daten"));
    QString drive = QStringLiteral("N:");
    EXPECT_EQ(api.GetUNCPath(drive), QStringLiteral("\\\\fileserver\\Daten"));
    EXPECT_EQ(drive, QStringLiteral("N:"));
    kv::setDriveRoot(QLatin1Char('N'), QString());

    QString path = QStringLiteral("/mnt/home/kv");
    EXPECT_EQ(api.GetUNCPath(path), QStringLiteral("\\\\nas\\export\\home\\kv"));
    for (QString unchanged : {QStringLiteral("/home/kv"), QStringLiteral("Q:"), QString(), QStringLiteral("/mnt/lang")}) {
        EXPECT_EQ(api.GetUNCPath(unchanged), unchanged) << unchanged.toStdString();  // a longer name than 254 too
    }

    KVAPIWrapper::setMountTableFile(dir.file(QStringLiteral("missing")));
    EXPECT_EQ(api.GetUNCPath(path), path);
    KVAPIWrapper::setMountTableFile(QString());
}

TEST(APIWrapperTest, KeysNamesVersionAndCStrings) {
    CoreServiceScope<FakeKeyState> keys;
    KVAPIWrapper api;
    EXPECT_FALSE(api.ControlDown());
    EXPECT_FALSE(api.ShiftDown());
    keys->press(VK_CONTROL);
    EXPECT_TRUE(api.ControlDown());
    EXPECT_FALSE(api.ShiftDown());
    keys->release(VK_CONTROL);  // pressed and released before the call
    keys->press(VK_SHIFT);
    EXPECT_FALSE(api.ControlDown());
    EXPECT_TRUE(api.ShiftDown());

    EXPECT_EQ(api.ComputerName(), QSysInfo::machineHostName());
    EXPECT_FALSE(api.UserName().isEmpty());
    EXPECT_EQ(api.WinVersion(), Win_2000);
    EXPECT_NE(api.WinVersion(), Win_95);

    QString s = QString::fromLatin1("abc\0def", 7);
    EXPECT_EQ(api.C2BasicString(s), QStringLiteral("abc"));
    QString first = QString(QChar(0)) + QStringLiteral("x");
    EXPECT_EQ(api.C2BasicString(first), QString());
    QString none = QStringLiteral("abc");
    EXPECT_COM_ERROR(api.C2BasicString(none), kv::rt::InvalidProcedureCall);

    kv::ObjectRef o = kv::createObject(QStringLiteral("KVHCore.KVAPIWrapper"));
    EXPECT_EQ(kv::getProperty(o.get(), QStringLiteral("WinVersion")).toLong(), 5);
    EXPECT_TRUE(kv::callMethod(o.get(), QStringLiteral("ShiftDown")).toBool());
}

TEST(APIWrapperTest, QtKeyStateAnswersWithoutKeysHeld) {
    QtKeyState state;
    EXPECT_FALSE(state.isKeyDown(VK_CONTROL));
    EXPECT_FALSE(state.isKeyDown(0x41));
}
