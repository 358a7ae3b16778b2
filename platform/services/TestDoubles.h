#pragma once
// Test doubles of the runtime's services (platform/services/Services.h), for tests of
// the components and of hosts: a scripted message box, a recording key
// sender, manual timers, a fixed clock, a fake screen and a sandbox file
// system. Install one with kv::ServiceScope:
//     kv::ServiceScope<kv::ScriptedMessageBox> box(QVector<int>{kv::vbYes});
// Also scripted file and folder dialogs (platform/services/FileDialogs.h), installed
// with kv::setFileDialogs.

#include "platform/object/Export.h"
#include "platform/services/FileDialogs.h"
#include "platform/services/Services.h"

namespace kv KV_PUBLIC {

// Test double: answers from a script, records every box.
class ScriptedMessageBox : public MessageBoxService {
public:
    struct Shown {
        QString prompt;
        int style = 0;
        QString title;
        int answer = 0;
    };
    explicit ScriptedMessageBox(QVector<int> answers = {});
    void addAnswer(int answer) { m_answers.append(answer); }
    // When the script is used up: the style's default button.
    int show(const QString& prompt, int style, const QString& title) override;
    const QVector<Shown>& shown() const { return m_shown; }
    QStringList prompts() const;
    int remainingAnswers() const { return int(m_answers.size()); }
    void clear() { m_shown.clear(); m_answers.clear(); }

private:
    QVector<int> m_answers;
    QVector<Shown> m_shown;
};

// Test double: records and does not press anything (still validates).
class RecordingKeySender : public KeySender {
public:
    struct Sent {
        QString keys;
        bool wait = false;
    };
    void send(const QString& keys, bool wait) override;
    void sendVirtualKeys(int vk1, int vk2, int vk3) override;
    const QVector<Sent>& sent() const { return m_sent; }
    QStringList strings() const;
    const QVector<QVector<int>>& virtualKeys() const { return m_virtualKeys; }
    void clear() { m_sent.clear(); m_virtualKeys.clear(); }

private:
    QVector<Sent> m_sent;
    QVector<QVector<int>> m_virtualKeys;
};

// Test double: nothing ticks by itself; the test fires timers.
class ManualTimerService : public TimerService {
public:
    struct Timer {
        int id = 0;
        int interval = 0;
        Callback callback;
    };
    int create(int intervalMs, Callback callback) override;
    bool kill(int id) override;
    // Creation fails (returns 0) while set.
    void setRefuseCreation(bool refuse) { m_refuse = refuse; }
    // Fires one timer once; false when it is not running.
    bool fire(int id);
    // Advances the fake time: every running timer ticks once per full
    // interval passed (in due order).
    void advance(int ms);
    bool isRunning(int id) const;
    int intervalOf(int id) const;  // 0 when not running
    int activeCount() const { return int(m_timers.size()); }
    int createdCount() const { return m_created; }
    QVector<int> ids() const;

private:
    QVector<Timer> m_timers;
    QHash<int, int64_t> m_due;
    int64_t m_now = 0;
    int m_nextId = 1;
    int m_created = 0;
    bool m_refuse = false;
};

// Test double with a settable time.
class FixedClock : public Clock {
public:
    explicit FixedClock(QDateTime time = QDateTime(QDate(2003, 5, 7), QTime(12, 0)));
    QDateTime currentDateTime() const override { return m_time; }
    void setTime(const QDateTime& time) { m_time = time; }
    void advanceSeconds(double seconds);
    // Does not wait: the time moves on by `ms`.
    void sleep(int ms) override { advanceSeconds(ms / 1000.0); }

private:
    QDateTime m_time;
};

// Test double: fixed twips (15 unless set), records the pointer and counts
// DoEvents; `processEvents` makes DoEvents process events as well.
class FakeScreen : public ScreenService {
public:
    explicit FakeScreen(double twipsX = 15, double twipsY = 15) : m_x(twipsX), m_y(twipsY) {}
    double twipsPerPixelX() const override { return m_x; }
    double twipsPerPixelY() const override { return m_y; }
    int mousePointer() const override { return m_pointer; }
    void setMousePointer(int pointer) override;
    void doEvents() override;
    const QVector<int>& pointerHistory() const { return m_history; }
    int doEventsCount() const { return m_doEvents; }
    void setProcessEvents(bool on) { m_process = on; }

private:
    double m_x, m_y;
    int m_pointer = vbDefault;
    QVector<int> m_history;
    int m_doEvents = 0;
    bool m_process = false;
};

// Test double: the real file system below a sandbox folder. Every drive
// letter maps into "<root>/<letter>", special folders live below
// "<root>/special", GetTempName is predictable ("rad00001.tmp", ...).
// Drive mappings are restored when it ends.
class SandboxFileSystem : public LocalFileSystem {
public:
    explicit SandboxFileSystem(const QString& nativeRoot);
    ~SandboxFileSystem() override;
    QString root() const { return m_root; }
    QString GetTempName() override;

protected:
    QString specialFolderNative(int folder) override;

private:
    QString m_root;
    int m_tempCounter = 0;
    QHash<QChar, QString> m_previousRoots;
};

// Test double: answers from a script, records every request. With the
// script used up, every dialog is cancelled.
class ScriptedFileDialogs : public FileDialogService {
public:
    void answerFile(const QString& directory, const QString& fileName) { m_files.push_back({true, directory, fileName}); }
    void cancelFile() { m_files.push_back({false, QString(), QString()}); }
    void answerFolder(const QString& folder) { m_folders.push_back(folder); }

    bool selectFile(const FileDialogRequest& request, QString& directory, QString& fileName) override;
    QString selectFolder(const FolderDialogRequest& request) override;

    const QVector<FileDialogRequest>& fileRequests() const { return m_fileRequests; }
    const QVector<FolderDialogRequest>& folderRequests() const { return m_folderRequests; }

private:
    struct FileAnswer {
        bool ok;
        QString directory;
        QString fileName;
    };
    QVector<FileAnswer> m_files;
    QStringList m_folders;
    QVector<FileDialogRequest> m_fileRequests;
    QVector<FolderDialogRequest> m_folderRequests;
};

}  // namespace kv
