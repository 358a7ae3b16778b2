#pragma once
// The services of the forms runtime and the scripting runtime that the
// components use: message box, key sending, timers, clock, screen, files
// and the property bag of controls.
//
// Each service is an interface with the real implementation. `kv::services()`
// holds the one instance of each that the process uses; a host (or a test)
// puts an implementation of its own in its place, e.g. a class of its own
// derived from kv::MessageBoxService:
//     kv::services().setMessageBox(std::make_unique<MyMessageBox>());
// and `kv::ServiceScope` (or services().resetToDefaults()) puts the real
// ones back. Install them before other threads use the services.
//
// Paths: texts keep "\" as separator, as the components build them;
// `nativePath` converts at the file-system boundary ("\" -> "/", a drive
// letter "X:" to the folder mapped for it, by default the root "/").

#include "platform/object/Export.h"

#include "platform/object/Variant.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

class QWidget;

namespace kv KV_PUBLIC {

// ==================================================================== message box
// Style values: buttons in the low four bits, icon, default button.
enum MsgBoxStyle : int {
    vbOKOnly = 0,
    vbOKCancel = 1,
    vbAbortRetryIgnore = 2,
    vbYesNoCancel = 3,
    vbYesNo = 4,
    vbRetryCancel = 5,
    vbCritical = 16,
    vbQuestion = 32,
    vbExclamation = 48,
    vbInformation = 64,
    vbDefaultButton1 = 0,
    vbDefaultButton2 = 0x100,
    vbDefaultButton3 = 0x200,
    vbDefaultButton4 = 0x300,
    vbApplicationModal = 0,
    vbSystemModal = 0x1000,
};
// Answers.
enum MsgBoxResult : int { vbOK = 1, vbCancel = 2, vbAbort = 3, vbRetry = 4, vbIgnore = 5, vbYes = 6, vbNo = 7 };

// The answers of a style's buttons, left to right (vbYesNoCancel: 6, 7, 2).
QVector<int> msgBoxButtons(int style);
// The answer of the style's default button (0x100 picks the second, ...;
// a default past the last button falls back to the first).
int msgBoxDefaultAnswer(int style);
// The answer when the user closes the box without a button (Escape, the
// close box): Cancel when there is a Cancel button, OK for vbOKOnly, else 0
// (the box cannot be closed that way).
int msgBoxEscapeAnswer(int style);

class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    // Shows the box modally and returns the answer (1..7). An empty title
    // shows the application's title.
    virtual int show(const QString& prompt, int style, const QString& title) = 0;
};

// A modal QMessageBox over the active window, button texts in the regional
// settings' language (German: "OK", "Abbrechen", "&Ja", "&Nein", ...).
class QtMessageBox : public MessageBoxService {
public:
    int show(const QString& prompt, int style, const QString& title) override;
};

// MsgBox(prompt, buttons, title) through the installed service.
int MsgBox(const QString& prompt, int buttons = vbOKOnly, const QString& title = QString());
// The application's title for boxes without one ("KVHost" when unset).
QString applicationTitle();

// ==================================================================== key sending
// One keystroke of a SendKeys string.
struct KeyStroke {
    int key = 0;                    // Qt::Key
    Qt::KeyboardModifiers modifiers;
    QString text;                   // the character the key types ("" for control keys)
    friend bool operator==(const KeyStroke& a, const KeyStroke& b) {
        return a.key == b.key && a.modifiers == b.modifiers && a.text == b.text;
    }
};

// Parses the runtime's SendKeys syntax: plain characters, "~" (Enter),
// "+" Shift, "^" Ctrl, "%" Alt (for the next key or a "( )" group),
// "{NAME}" and "{NAME n}" (repeat) with the runtime's key names (TAB, ENTER,
// ESC, F1..F16, BACKSPACE/BS/BKSP, DEL/DELETE, INS/INSERT, HOME, END, PGUP,
// PGDN, UP, DOWN, LEFT, RIGHT, ...; letter case ignored), and "{+}", "{^}",
// "{%}", "{~}", "{(}", "{)}", "{{}", "{}}", "{[}", "{]}" for the characters
// themselves. A character beyond the basic plane (a surrogate pair) is one
// keystroke that types it. A malformed string, an unknown name or half of a
// surrogate pair raises 5.
QVector<KeyStroke> parseSendKeys(const QString& keys);

// The Qt key of a Windows virtual-key code (0..255; 0 or unknown gives 0).
int qtKeyFromVirtualKey(int virtualKey);

class KeySender {
public:
    virtual ~KeySender() = default;
    // Sends the keystrokes to the focused widget. wait = false posts them
    // (delivered when the event loop runs, each to the widget that has the
    // focus at that moment); wait = true delivers them now and processes
    // the events they cause before returning. Raises 5 for a bad string.
    virtual void send(const QString& keys, bool wait) = 0;
    // Presses up to three Windows virtual keys as one combination (earlier
    // nonzero codes held down while the later ones are pressed; 0 = none),
    // like the key-sending library's _SendKey: (16, 9, 0) is Shift+Tab.
    virtual void sendVirtualKeys(int vk1, int vk2, int vk3) = 0;
};

class QtKeySender : public KeySender {
public:
    void send(const QString& keys, bool wait) override;
    void sendVirtualKeys(int vk1, int vk2, int vk3) override;
    // Delivers keystrokes to the current focus widget (or active window)
    // now, shortcuts and mnemonics included.
    static void deliver(const QVector<KeyStroke>& strokes);
};

// SendKeys keys[, wait] through the installed service.
void SendKeys(const QString& keys, bool wait = false);

// While the key sender delivers a run of keystrokes that only type
// characters, one after the other without returning to the event loop, a
// control may hold back what only the end result needs and finish it once
// (a text box lays its line out once instead of after every key). The run
// ends before a stroke that does more than type (Enter, Tab, Ctrl or Alt
// with a key, ...) and when the delivery ends; `done` runs then, at once when
// no run is on. `done` must not throw.
bool sendingKeys();
void whenKeysSent(std::function<void()> done);

// ==================================================================== timers
// Windowless timers on the calling thread's event loop: ticks arrive while
// that thread processes events.
class TimerService {
public:
    using Callback = std::function<void()>;
    virtual ~TimerService() = default;
    // Starts a periodic timer; the result is its id, 0 when refused
    // (interval <= 0, no event loop object, or the double says no).
    virtual int create(int intervalMs, Callback callback) = 0;
    // Stops it; false for an unknown id. A callback may kill its own timer.
    virtual bool kill(int id) = 0;
};

class QtTimerService : public TimerService {
public:
    int create(int intervalMs, Callback callback) override;
    bool kill(int id) override;
    // Timers running on the calling thread.
    int activeCount() const;
};

// ==================================================================== clock
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime currentDateTime() const = 0;  // local time
    double now() const;      // Now: day number with time of day
    double today() const;    // Date: day number, whole
    double timer() const;    // Timer: seconds since midnight (1/100 s)
    // Sleep(ms): waits that long without processing events.
    virtual void sleep(int ms);
};

class SystemClock : public Clock {
public:
    QDateTime currentDateTime() const override;
};

double Now();
double Today();
double Timer();
// Sleep through the installed clock; a negative time counts as 0.
void Sleep(int ms);

// ==================================================================== screen
enum MousePointer : int {
    vbDefault = 0,
    vbArrow = 1,
    vbCrosshair = 2,
    vbIbeam = 3,
    vbSizePointer = 5,
    vbSizeNESW = 6,
    vbSizeNS = 7,
    vbSizeNWSE = 8,
    vbSizeWE = 9,
    vbUpArrow = 10,
    vbHourglass = 11,
    vbNoDrop = 12,
    vbArrowHourglass = 13,
    vbArrowQuestion = 14,
    vbSizeAll = 15,
    vbCustom = 99,
};

class ScreenService {
public:
    virtual ~ScreenService() = default;
    // Twips per pixel from the logical DPI (1440 / dpi; 15 at 96 dpi).
    virtual double twipsPerPixelX() const = 0;
    virtual double twipsPerPixelY() const = 0;
    // Screen.MousePointer: 0 default, 11 hourglass, ...
    virtual int mousePointer() const = 0;
    virtual void setMousePointer(int pointer) = 0;
    // DoEvents: processes the pending events.
    virtual void doEvents() = 0;
};

// The primary screen; the mouse pointer is the application's override
// cursor (one level, replaced on every change, removed by 0).
class QtScreen : public ScreenService {
public:
    ~QtScreen() override;
    double twipsPerPixelX() const override;
    double twipsPerPixelY() const override;
    int mousePointer() const override { return m_pointer; }
    void setMousePointer(int pointer) override;
    void doEvents() override;

private:
    int m_pointer = vbDefault;
    bool m_overridden = false;
};

void DoEvents();
double TwipsPerPixelX();
double TwipsPerPixelY();

// ==================================================================== files
// Text paths -> native paths.
QString nativePath(const QString& path);
// Native paths -> text paths ("/" -> "\").
QString textPath(const QString& nativePath);
// Maps a drive letter to a native folder ("" removes the mapping; unmapped
// letters go to "/").
void setDriveRoot(QChar drive, const QString& nativeFolder);
void clearDriveRoots();

// File attributes as Dir and the file system object use them.
enum FileAttribute : int {
    vbNormal = 0,
    vbReadOnly = 1,
    vbHidden = 2,
    vbSystem = 4,
    vbVolume = 8,
    vbDirectory = 16,
    vbArchive = 32,
};
// OpenTextFile modes and formats.
enum IOMode : int { ForReading = 1, ForWriting = 2, ForAppending = 8 };
enum Tristate : int { TristateUseDefault = -2, TristateTrue = -1, TristateFalse = 0 };
enum SpecialFolder : int { WindowsFolder = 0, SystemFolder = 1, TemporaryFolder = 2 };

// An open text file (the scripting runtime's TextStream). ANSI files are
// read and written in Windows-1252, Unicode files in UTF-16LE with a byte
// order mark. Lines end in CR LF when written; CR LF, LF and CR end a line
// when read. Reading past the end raises 62; writing a stream opened for
// reading (or reading one opened for writing) raises 54.
class TextStream {
public:
    virtual ~TextStream() = default;
    virtual QString ReadAll() = 0;
    virtual QString ReadLine() = 0;
    virtual QString Read(int characters) = 0;
    virtual void SkipLine() = 0;
    virtual bool AtEndOfStream() = 0;
    virtual int Line() const = 0;
    virtual void Write(const QString& text) = 0;
    virtual void WriteLine(const QString& text = QString()) = 0;
    virtual void WriteBlankLines(int lines) = 0;
    // Flushes and closes; later calls raise 52. Also done by the destructor.
    virtual void Close() = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    virtual bool FileExists(const QString& path) = 0;
    virtual bool FolderExists(const QString& path) = 0;
    // GetFile(path).Size; 53 when there is no such file.
    virtual int64_t FileSize(const QString& path) = 0;
    // FileDateTime / GetFile(path).DateLastModified as a day number; 53.
    virtual double FileDateTime(const QString& path) = 0;
    // The file name may hold wildcards; nothing matched: 53; a read-only
    // file without force: 70.
    virtual void DeleteFile(const QString& filePath, bool force = false) = 0;
    // Deletes a folder with its content; 76 when missing.
    virtual void DeleteFolder(const QString& folderPath, bool force = false) = 0;
    // Source may hold wildcards; a destination ending in "\" is a folder.
    // Missing source 53, missing destination folder 76, existing target
    // without overwrite 58, write refused 70.
    virtual void CopyFile(const QString& source, const QString& destination, bool overwrite = true) = 0;
    // Moves/renames a file; 53 missing source, 58 existing target.
    virtual void MoveFile(const QString& source, const QString& destination) = 0;
    // Existing folder 58, missing parent 76.
    virtual void CreateFolder(const QString& path) = 0;
    // The folder's text path (special folders: 0 Windows, 1 System, 2 Temp).
    virtual QString GetSpecialFolder(int folder) = 0;
    // "rad" + five hexadecimal digits + ".tmp"; the file is not created.
    virtual QString GetTempName() = 0;

    // Opens a text file. ForReading of a missing file: 53 (76 when the
    // folder is missing); create = false and a missing file for writing or
    // appending: 53. format: TristateTrue Unicode, else ANSI (an existing
    // Unicode file is recognised by its byte order mark when read).
    virtual std::unique_ptr<TextStream> OpenTextFile(const QString& path, int ioMode = ForReading,
                                                     bool create = false, int format = TristateFalse) = 0;
    virtual std::unique_ptr<TextStream> CreateTextFile(const QString& path, bool overwrite = true,
                                                       bool unicode = false) = 0;

    // Dir(pattern[, attributes]) starts a listing of the matching names
    // (no folder part) sorted without case and returns the first, "" when
    // none; Dir() returns the next, "" at the end; Dir() before any
    // Dir(pattern), or after the listing ended, raises 5. A pattern ending
    // in "\" lists the whole folder; a missing folder gives "". Names
    // beginning with "." count as hidden (vbHidden). vbDirectory adds
    // folders (also "." and ".."). The listing is per thread.
    virtual QString Dir(const QString& pattern, int attributes = vbNormal) = 0;
    virtual QString Dir() = 0;

    // Path texts (no file-system access), the scripting runtime's rules.
    static QString GetParentFolderName(const QString& path);
    static QString GetFileName(const QString& path);
    static QString GetBaseName(const QString& path);
    static QString GetExtensionName(const QString& path);
    static QString BuildPath(const QString& path, const QString& name);
};

// The real file system. Drive letters go through the drive map; a path whose
// letter case differs from the file on disk is found as Windows would find
// it (the exact name wins).
class LocalFileSystem : public FileSystem {
public:
    LocalFileSystem();
    ~LocalFileSystem() override;
    bool FileExists(const QString& path) override;
    bool FolderExists(const QString& path) override;
    int64_t FileSize(const QString& path) override;
    double FileDateTime(const QString& path) override;
    void DeleteFile(const QString& filePath, bool force = false) override;
    void DeleteFolder(const QString& folderPath, bool force = false) override;
    void CopyFile(const QString& source, const QString& destination, bool overwrite = true) override;
    void MoveFile(const QString& source, const QString& destination) override;
    void CreateFolder(const QString& path) override;
    QString GetSpecialFolder(int folder) override;
    QString GetTempName() override;
    std::unique_ptr<TextStream> OpenTextFile(const QString& path, int ioMode = ForReading, bool create = false,
                                             int format = TristateFalse) override;
    std::unique_ptr<TextStream> CreateTextFile(const QString& path, bool overwrite = true,
                                               bool unicode = false) override;
    QString Dir(const QString& pattern, int attributes = vbNormal) override;
    QString Dir() override;

    // The native path of an existing file or folder, found without regard to
    // letter case where the exact name does not exist; for a missing one the
    // plain nativePath.
    static QString resolve(const QString& path);

protected:
    // Special folders as native paths; a sandbox overrides them.
    virtual QString specialFolderNative(int folder);
};

// Dir through the installed service.
QString Dir(const QString& pattern, int attributes = vbNormal);
QString Dir();

// ==================================================================== property bag
// The property bag of a control on a host form: named values with defaults.
// WriteProperty stores nothing for a value equal to its default (and drops
// a value stored before); ReadProperty gives the default for a name that is
// not stored (without a default: error 327). Names compare without case.
// Contents: a stable text format, UTF-8, one "name = type:value" line per
// property in the order first written, so that host forms can save it.
class PropertyBag : public QObject {
    Q_OBJECT
    Q_PROPERTY(QByteArray Contents READ contents WRITE setContents)
public:
    explicit PropertyBag(QObject* parent = nullptr);

    Q_INVOKABLE kv::Variant ReadProperty(const QString& name,
                                         const kv::Variant& defaultValue = kv::Variant::missing()) const;
    // Objects cannot be stored (330).
    Q_INVOKABLE void WriteProperty(const QString& name, const kv::Variant& value,
                                   const kv::Variant& defaultValue = kv::Variant::missing());

    bool contains(const QString& name) const;
    QStringList names() const;
    int count() const { return int(m_names.size()); }
    void clear();

    QByteArray contents() const;
    // Replaces everything with the parsed contents; malformed contents raise
    // 5 and leave the bag as it was.
    void setContents(const QByteArray& contents);
    static std::shared_ptr<PropertyBag> fromContents(const QByteArray& contents);

private:
    QStringList m_names;                  // original names, in order
    QHash<QString, Variant> m_values;     // by folded name
};

// ==================================================================== registry of services
// Every service, one line each: interface, accessor, setter, the real
// implementation. Adding a service is a line here (and its real class).
#define KV_SERVICES(X)                                            \
    X(MessageBoxService, messageBox, setMessageBox, QtMessageBox) \
    X(KeySender, keys, setKeySender, QtKeySender)                 \
    X(TimerService, timers, setTimers, QtTimerService)            \
    X(Clock, clock, setClock, SystemClock)                        \
    X(ScreenService, screen, setScreen, QtScreen)                 \
    X(FileSystem, files, setFiles, LocalFileSystem)

class Services {
public:
#define KV_SERVICE_ACCESS(Interface, get, set, Real) \
    Interface& get();                               \
    std::unique_ptr<Interface> set(std::unique_ptr<Interface> service);
    // Each setter installs a service (nullptr: the real one) and returns the
    // one it replaces.
    KV_SERVICES(KV_SERVICE_ACCESS)
#undef KV_SERVICE_ACCESS

    // Installs the real services again.
    void resetToDefaults();

private:
#define KV_SERVICE_SLOT(Interface, get, set, Real) std::unique_ptr<Interface> m_##get;
    KV_SERVICES(KV_SERVICE_SLOT)
#undef KV_SERVICE_SLOT
};

Services& services();

// Installs a service through the matching setter (nullptr: the real one);
// returns the one it replaces. serviceBase() picks the interface a class
// implements (only declared, for ServiceBaseOf).
#define KV_SERVICE_INSTALL(Interface, get, set, Real)                               \
    std::unique_ptr<Interface> installService(std::unique_ptr<Interface> service); \
    Interface* serviceBase(Interface*);
KV_SERVICES(KV_SERVICE_INSTALL)
#undef KV_SERVICE_INSTALL

template <class T>
using ServiceBaseOf = std::remove_pointer_t<decltype(serviceBase(static_cast<T*>(nullptr)))>;

// Installs a service for the lifetime of the scope and restores the previous
// one afterwards (MyMessageBox: a class derived from kv::MessageBoxService):
//     kv::ServiceScope<MyMessageBox> box(constructor arguments);
//     ... box->... ...
template <class T>
class ServiceScope {
public:
    template <class... Args>
    explicit ServiceScope(Args&&... args) {
        auto service = std::make_unique<T>(std::forward<Args>(args)...);
        m_service = service.get();
        m_previous = installService(std::unique_ptr<ServiceBaseOf<T>>(std::move(service)));
    }
    ~ServiceScope() { installService(std::move(m_previous)); }
    ServiceScope(const ServiceScope&) = delete;
    ServiceScope& operator=(const ServiceScope&) = delete;
    T* operator->() const { return m_service; }
    T& get() const { return *m_service; }

private:
    T* m_service = nullptr;
    std::unique_ptr<ServiceBaseOf<T>> m_previous;
};

}  // namespace kv
