#pragma once
// Small questions about the machine and the user: whether Ctrl or Shift is
// down, the network name behind a path on a network mount, the computer and
// user names, the Windows version family, and C strings.

#include <QObject>
#include <QString>

#include <cstdint>

namespace KVHCore {

enum kvWindowVersion : int32_t {
    Win_Unknown = 0,
    Win_95 = 1,
    Win_98 = 2,
    Win_NT351 = 3,
    Win_NT40 = 4,
    Win_2000 = 5,
    Win_Me = 6,
};

class KVAPIWrapper : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString ComputerName READ ComputerName)
    Q_PROPERTY(QString UserName READ UserName)
    Q_PROPERTY(int WinVersion READ WinVersion)
public:
    explicit KVAPIWrapper(QObject* parent = nullptr);

    Q_INVOKABLE bool ControlDown();
    Q_INVOKABLE bool ShiftDown();
    // The remote name of a path on a network mount (cifs "//srv/share" as
    // "\\srv\share", nfs "srv:/export" as "\\srv\export"), followed by the
    // rest of the path; any other path, or a result longer than 254
    // characters, gives the argument unchanged.
    Q_INVOKABLE QString GetUNCPath(QString& strDriveLetter);
    QString ComputerName() const;
    QString UserName() const;
    // The text before the first NUL; a text without NUL raises 5.
    Q_INVOKABLE QString C2BasicString(QString& str);
    // Always the newest family the enumeration knows (Win_2000), never Win_95.
    int WinVersion() const { return Win_2000; }

    // The mount table read by GetUNCPath (default "/proc/self/mounts").
    static void setMountTableFile(const QString& path);
    // The rule on a given path and mount-table text (native paths).
    static QString uncPathFrom(const QString& nativePath, const QString& mountTable);
};

}  // namespace KVHCore
