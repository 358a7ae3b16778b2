#pragma once
// Services of the core library that the platform layer does not offer: the
// state of the keyboard and the file and folder dialogs. Each is an
// interface with a Qt implementation and a test double, installed
// process-wide in `coreServices()` (before other threads use them).

#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <optional>
#include <set>

namespace KVHCore {

// Windows virtual-key codes the core library asks for.
enum VirtualKey : int { VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12 };

// ==================================================================== key state
class KeyStateService {
public:
    virtual ~KeyStateService() = default;
    // True while the key is down at the moment of the call.
    virtual bool isKeyDown(int virtualKey) = 0;
};

// The modifier keys as the window system reports them now.
class QtKeyState : public KeyStateService {
public:
    bool isKeyDown(int virtualKey) override;
};

// Test double: the keys a test holds down.
class FakeKeyState : public KeyStateService {
public:
    bool isKeyDown(int virtualKey) override { return m_down.count(virtualKey) > 0; }
    void press(int virtualKey) { m_down.insert(virtualKey); }
    void release(int virtualKey) { m_down.erase(virtualKey); }

private:
    std::set<int> m_down;
};

// ==================================================================== dialogs
struct FileDialogRequest {
    long long owner = 0;  // window handle, 0 = none
    bool save = false;
    QString title;
    QString fileName;
    // "Text (*.txt)|*.txt|All files (*.*)|*.*", or a bare pattern "*.txt".
    QString filter;
    bool mustExist = false;
};

struct FolderDialogRequest {
    long long owner = 0;
    QString title;        // "" = the dialog's own
    QString startFolder;  // "" = the dialog's default position
    int flags = 0;
};

class FileDialogService {
public:
    virtual ~FileDialogService() = default;
    // Modal; false when cancelled. directory and fileName as text paths
    // ("\" separators), the directory without a trailing "\".
    virtual bool selectFile(const FileDialogRequest& request, QString& directory, QString& fileName) = 0;
    // Modal; the chosen folder as a text path, "" when cancelled.
    virtual QString selectFolder(const FolderDialogRequest& request) = 0;
};

// QFileDialog, on the owner's window when the handle names one.
class QtFileDialogs : public FileDialogService {
public:
    bool selectFile(const FileDialogRequest& request, QString& directory, QString& fileName) override;
    QString selectFolder(const FolderDialogRequest& request) override;

    // Qt's filter list for a "description|pattern|..." filter.
    static QStringList qtFilters(const QString& filter);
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

// ==================================================================== registry of services
class CoreServices {
public:
    CoreServices();
    KeyStateService& keyState();
    FileDialogService& fileDialogs();
    // nullptr installs the real one; returns the one replaced.
    std::unique_ptr<KeyStateService> setKeyState(std::unique_ptr<KeyStateService> service);
    std::unique_ptr<FileDialogService> setFileDialogs(std::unique_ptr<FileDialogService> service);

private:
    std::unique_ptr<KeyStateService> m_keyState;
    std::unique_ptr<FileDialogService> m_fileDialogs;
};

CoreServices& coreServices();

// Installs a double for the lifetime of the scope:
//     CoreServiceScope<FakeKeyState> keys;  keys->press(VK_CONTROL);
template <class T>
class CoreServiceScope {
public:
    CoreServiceScope() {
        auto service = std::make_unique<T>();
        m_service = service.get();
        if constexpr (std::is_base_of_v<KeyStateService, T>) m_previousKeys = coreServices().setKeyState(std::move(service));
        else m_previousDialogs = coreServices().setFileDialogs(std::move(service));
    }
    ~CoreServiceScope() {
        if constexpr (std::is_base_of_v<KeyStateService, T>) coreServices().setKeyState(std::move(m_previousKeys));
        else coreServices().setFileDialogs(std::move(m_previousDialogs));
    }
    CoreServiceScope(const CoreServiceScope&) = delete;
    CoreServiceScope& operator=(const CoreServiceScope&) = delete;
    T* operator->() const { return m_service; }
    T& get() const { return *m_service; }

private:
    T* m_service = nullptr;
    std::unique_ptr<KeyStateService> m_previousKeys;
    std::unique_ptr<FileDialogService> m_previousDialogs;
};

}  // namespace KVHCore
