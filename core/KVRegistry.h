#pragma once
// Direct access to the registry: single values of the common types,
// enumeration of values and sub-keys, creating and deleting keys, text and
// number values by key path, the current user's shell folders, and
// environment expansion. Registry failures come back as Win32 status codes
// (0 success, 2 not found, 5 access denied, 13 invalid data, 234 more data,
// 259 no more items); runtime errors are raised.

#include "platform/object/Variant.h"
#include "platform/services/RegistryStore.h"

#include <QObject>
#include <QString>

#include <cstdint>

namespace KVHCore {

class KVRegistry : public QObject {
    Q_OBJECT
public:
    explicit KVRegistry(QObject* parent = nullptr);

    Q_INVOKABLE int GetRegValue(int hKey, QString& sName, kv::Variant& vValue);
    // Without sNameA the key's unnamed default value is written.
    Q_INVOKABLE int CreateRegValue(kv::Variant& vValueA, int hKeyA);
    Q_INVOKABLE int CreateRegValue(kv::Variant& vValueA, int hKeyA, QString& sNameA);
    // i is not advanced: count it up from 0 until the status is 259.
    Q_INVOKABLE int GetRegValueNext(int hKey, int& i, QString& sName, kv::Variant& vValue);
    Q_INVOKABLE int GetRegNodeNext(int hKey, int& i, QString& sName);
    // hKeyNew receives an open handle the caller closes; fExisted (when not
    // left out) tells whether the key was there before.
    Q_INVOKABLE int CreateRegNode(int hKey, QString& sKeyNew, int& hKeyNew);
    Q_INVOKABLE int CreateRegNode(int hKey, QString& sKeyNew, int& hKeyNew, kv::Variant& fExisted);
    Q_INVOKABLE int CreateRegNode(int hKey, QString& sKeyNew, int& hKeyNew, kv::Variant& fExisted, int afAccess);
    // Deletes a key without sub-keys; a key with sub-keys stays (5).
    Q_INVOKABLE int DeleteOneRegNode(int hKeyRoot, QString& sKey);
    // Deletes a key with everything below it.
    Q_INVOKABLE int DeleteRegNodes(int hKeyRoot, QString& sKey);
    // "" / 0 for anything missing.
    Q_INVOKABLE QString GetRegStr(QString& sKey, QString& sItem, int hRoot = kv::HKEY_CURRENT_USER);
    Q_INVOKABLE int GetRegInt(QString& sKey, QString& sItem, int hRoot = kv::HKEY_CURRENT_USER);

    // The current user's shell folders, each with a trailing "\".
    Q_INVOKABLE QString GetDesktop();
    Q_INVOKABLE QString GetFavorites();
    Q_INVOKABLE QString GetStartMenu();
    Q_INVOKABLE QString GetStartup();
    Q_INVOKABLE QString GetPrograms();
    Q_INVOKABLE QString GetAppData();
    Q_INVOKABLE QString GetCommonDesktop();
    Q_INVOKABLE QString GetCommonStartMenu();
    Q_INVOKABLE QString GetCommonStartup();
    Q_INVOKABLE QString GetCommonPrograms();

    // %NAME% replaced by the environment variable; unset ones stay.
    Q_INVOKABLE QString ExpandEnvStr(QString& sData);
    Q_INVOKABLE bool IsNT();
    Q_INVOKABLE QString StrZToStr(QString& s);

private:
    kv::RegistryStore& store() const;
    QString shellFolder(const char* valueName);
    // The value as the caller receives it; false for REG_DWORD_BIG_ENDIAN.
    bool convert(uint32_t type, const QByteArray& data, kv::Variant& out);
    // The enumeration caches: refreshed for another handle or a length of 0.
    int32_t refreshCache(int hKey, int& cacheKey, uint32_t& cacheLen, uint32_t kv::RegKeyInfo::*longest);
    int32_t refreshValueCache(int hKey);
    int32_t refreshKeyCache(int hKey);

    int m_valueCacheKey = 0;
    uint32_t m_valueCacheLen = 0;
    int m_keyCacheKey = 0;
    uint32_t m_keyCacheLen = 0;
};

}  // namespace KVHCore
