#pragma once
// The registry: a hierarchical store of typed values under the predefined
// root keys, kept per user in one SQLite file, with an interface shaped like
// the Win32 registry functions (status codes instead of exceptions, key
// handles, values read and written as bytes in the form the ANSI functions
// use), and the language runtime's GetSetting/SaveSetting/GetAllSettings/
// DeleteSetting on top of it.
//
// File: $KV_REGISTRY_FILE, else $XDG_CONFIG_HOME/kvcomponents/registry.db,
// else ~/.config/kvcomponents/registry.db. RegistryStore::setDefaultFile
// moves it (tests).
//
// Storage: WAL journal and a busy timeout; every write is one transaction,
// so several threads and processes may read and write at once, and a
// process that dies mid-write leaves every committed value readable.
// Key and value names compare without regard to case (character by
// character upper case); the name's own letter case is kept as first given.
//
// Values of the text types (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) are kept as
// Unicode; the byte interface (queryValueEx, setValueEx, enumValue) hands
// them out and takes them in the ANSI code page, terminating zero included,
// as RegQueryValueExA/RegSetValueExA do. The text interface (queryString,
// setString) keeps every character; half of a surrogate pair, which has no
// stored form, it refuses (ERROR_INVALID_PARAMETER) rather than keep "?".

#include "platform/object/Export.h"

#include "platform/object/Variant.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace kv KV_PUBLIC {

// A key handle as a 32-bit Long, like the language's hKey values.
using HKEY = int32_t;

constexpr HKEY HKEY_CLASSES_ROOT = HKEY(0x80000000u);
constexpr HKEY HKEY_CURRENT_USER = HKEY(0x80000001u);
constexpr HKEY HKEY_LOCAL_MACHINE = HKEY(0x80000002u);
constexpr HKEY HKEY_USERS = HKEY(0x80000003u);
constexpr HKEY HKEY_PERFORMANCE_DATA = HKEY(0x80000004u);  // not kept: ERROR_INVALID_HANDLE
constexpr HKEY HKEY_CURRENT_CONFIG = HKEY(0x80000005u);
constexpr HKEY HKEY_DYN_DATA = HKEY(0x80000006u);  // not kept: ERROR_INVALID_HANDLE

// Value types.
enum RegType : uint32_t {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_DWORD_BIG_ENDIAN = 5,
    REG_LINK = 6,
    REG_MULTI_SZ = 7,
    REG_QWORD = 11,
};
inline bool isRegTextType(uint32_t type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Status codes of the registry functions.
enum RegStatus : int32_t {
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_INVALID_DATA = 13,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_BAD_PATHNAME = 161,
    ERROR_MORE_DATA = 234,
    ERROR_NO_MORE_ITEMS = 259,
    ERROR_BADDB = 1009,             // the store's file cannot be opened or is damaged
    ERROR_BADKEY = 1010,            // a key name that cannot be a key (empty part, too long)
    ERROR_CANTOPEN = 1011,
    ERROR_CANTREAD = 1012,
    ERROR_CANTWRITE = 1013,
    ERROR_REGISTRY_IO_FAILED = 1016,  // a storage failure while reading or writing
    ERROR_KEY_DELETED = 1018,       // the handle's key was deleted meanwhile
};

// Access rights of a key handle.
enum RegAccess : uint32_t {
    KEY_QUERY_VALUE = 0x0001,
    KEY_SET_VALUE = 0x0002,
    KEY_CREATE_SUB_KEY = 0x0004,
    KEY_ENUMERATE_SUB_KEYS = 0x0008,
    KEY_NOTIFY = 0x0010,
    KEY_CREATE_LINK = 0x0020,
    KEY_READ = 0x20019,
    KEY_WRITE = 0x20006,
    KEY_EXECUTE = 0x20019,
    KEY_ALL_ACCESS = 0xF003F,
};

// RegCreateKeyEx's disposition.
enum RegDisposition : uint32_t { REG_CREATED_NEW_KEY = 1, REG_OPENED_EXISTING_KEY = 2 };

// RegQueryInfoKey's answers (lengths in characters without terminating zero,
// the longest value data in bytes as the ANSI functions count it).
struct RegKeyInfo {
    uint32_t subKeys = 0;
    uint32_t maxSubKeyLen = 0;
    uint32_t values = 0;
    uint32_t maxValueNameLen = 0;
    uint32_t maxValueLen = 0;
};

// One value as read: its type and data (ANSI form for the text types).
struct RegValue {
    uint32_t type = REG_NONE;
    QByteArray data;
};

class RegistryStore {
public:
    // The process-wide store on the default file (opened on first use).
    static RegistryStore& instance();
    // The default file as the environment names it.
    static QString defaultFilePath();
    // Moves the process-wide store to `path` (empty: back to the default).
    // Handles opened on the previous file become invalid.
    static void setDefaultFile(const QString& path);

    // A store on its own file (created on first use, with its folder).
    explicit RegistryStore(const QString& file);
    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    QString filePath() const;
    // ERROR_SUCCESS when the file is open (or opens now), else ERROR_BADDB.
    int32_t status();

    // ---- keys (RegOpenKeyEx, RegCreateKeyEx, RegCloseKey, RegDeleteKey)
    // `subKey` may name several levels separated by "\"; "" opens a new
    // handle on `parent` itself. A leading "\" gives ERROR_BAD_PATHNAME.
    int32_t openKey(HKEY parent, const QString& subKey, HKEY* result, uint32_t access = KEY_READ);
    int32_t createKey(HKEY parent, const QString& subKey, HKEY* result, uint32_t* disposition = nullptr,
                      uint32_t access = KEY_ALL_ACCESS);
    // Predefined roots are never closed (ERROR_SUCCESS).
    int32_t closeKey(HKEY key);
    // Deletes `subKey` below `parent`; a key with sub-keys stays
    // (ERROR_ACCESS_DENIED), as RegDeleteKey on NT. Its values go with it.
    int32_t deleteKey(HKEY parent, const QString& subKey);
    // Deletes `subKey` with everything below it (RegDeleteTree); "" deletes
    // the sub-keys and values of `parent` itself.
    int32_t deleteTree(HKEY parent, const QString& subKey);

    // ---- values, byte form (RegQueryValueEx, RegSetValueEx, RegDeleteValue)
    // `name` "" is the key's unnamed default value. Win32 buffer rules: with
    // `data` null only the size is answered; a buffer smaller than the data
    // gives ERROR_MORE_DATA and the needed size in *cbData.
    int32_t queryValueEx(HKEY key, const QString& name, uint32_t* type, uint8_t* data, uint32_t* cbData);
    int32_t queryValue(HKEY key, const QString& name, RegValue* value);
    int32_t setValueEx(HKEY key, const QString& name, uint32_t type, const uint8_t* data, uint32_t cbData);
    int32_t setValue(HKEY key, const QString& name, uint32_t type, const QByteArray& data);
    int32_t deleteValue(HKEY key, const QString& name);

    // ---- values, text form (all characters kept)
    // A value of another type is read as: REG_DWORD its decimal text,
    // anything else its bytes in the ANSI code page up to the first zero.
    int32_t queryString(HKEY key, const QString& name, QString* text, uint32_t* type = nullptr);
    int32_t setString(HKEY key, const QString& name, const QString& text, uint32_t type = REG_SZ);
    int32_t queryDword(HKEY key, const QString& name, uint32_t* value);
    int32_t setDword(HKEY key, const QString& name, uint32_t value);

    // ---- enumeration (RegEnumValue, RegEnumKeyEx, RegQueryInfoKey)
    // Values in the order they were first written, sub-keys by name without
    // case. `cchName` in: buffer size in characters including the zero
    // (nullptr: no limit); out: the name's length. A name that does not fit
    // gives ERROR_MORE_DATA. After the last item: ERROR_NO_MORE_ITEMS.
    int32_t enumValue(HKEY key, uint32_t index, QString* name, uint32_t* cchName, uint32_t* type,
                      uint8_t* data, uint32_t* cbData);
    int32_t enumValue(HKEY key, uint32_t index, QString* name, RegValue* value);
    int32_t enumKey(HKEY key, uint32_t index, QString* name, uint32_t* cchName = nullptr);
    int32_t queryInfoKey(HKEY key, RegKeyInfo* info);

    // ---- by key path, in one step (no handle): `keyPath` below the root
    // `root` ("" = the root itself). The write creates the missing keys and
    // sets the value in one transaction.
    int32_t queryStringAt(HKEY root, const QString& keyPath, const QString& name, QString* text,
                          uint32_t* type = nullptr);
    int32_t setStringAt(HKEY root, const QString& keyPath, const QString& name, const QString& text,
                        uint32_t type = REG_SZ);
    // Every value of a key as text (rules of queryString), in value order.
    int32_t readStrings(HKEY key, QStringList* names, QStringList* texts);

    // Convenience: the names of all sub-keys / values of a key.
    QStringList subKeyNames(HKEY key);
    QStringList valueNames(HKEY key);

private:
    friend struct RegistryStoreTesting;  // platform/services/RegistryStoreTesting.h
    int openHandleCount() const;
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The runtime's per-user settings, under HKEY_CURRENT_USER
// "Software\VB and VBA Program Settings\<app>\<section>", REG_SZ values.
// `section` may hold "\" to go several levels deep.
//
// GetSetting: the stored text, or `defaultValue` when there is none.
QString GetSetting(const QString& appName, const QString& section, const QString& key,
                   const QString& defaultValue = QString());
// SaveSetting: an empty app name or section raises 5; a failed write raises 5,
// half of a surrogate pair in a text 5 that names it.
void SaveSetting(const QString& appName, const QString& section, const QString& key, const QString& setting);
// GetAllSettings: a 2-D array (0 To n-1, 0 To 1) of key and value (both
// String), or Empty when the section does not exist or holds no value.
Variant GetAllSettings(const QString& appName, const QString& section);
// DeleteSetting(app): the application's whole tree; (app, section): the
// section with everything below it; (app, section, key): one value. A
// missing application, section or key raises 5.
void DeleteSetting(const QString& appName);
void DeleteSetting(const QString& appName, const QString& section);
void DeleteSetting(const QString& appName, const QString& section, const QString& key);
// The same with the runtime's optional arguments (Missing = left out).
void DeleteSetting(const QString& appName, const Variant& section, const Variant& key);

// The key path the four functions use for an application ("" = the root of
// all applications' settings).
QString settingsKeyPath(const QString& appName, const QString& section = QString());

}  // namespace kv
