#include "core/KVRegistry.h"

#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "platform/object/Text.h"
#include "platform/services/Services.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace KVHCore {

KV_REGISTER_CLASS(KVRegistry, "KVHCore.KVRegistry", "");

namespace {

const QString kShellFolders = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");

uint32_t readLittleEndian32(const QByteArray& data) {
    // At most four bytes; shorter data is padded with zeros.
    uint32_t value = 0;
    for (int i = 0; i < 4 && i < data.size(); ++i) value |= uint32_t(uint8_t(data[i])) << (8 * i);
    return value;
}

// Text of a value read through the ANSI interface: the data without its
// last byte (the terminating zero).
QString ansiTextWithoutLastByte(const QByteArray& data) {
    if (data.isEmpty()) kv::raiseRuntime(kv::rt::InvalidProcedureCall);
    return kv::fromAnsi(data.left(data.size() - 1));
}

// The desktop's own folder for a shell folder value that the store does not
// hold (a fresh store holds none): the XDG user folders, the user's
// applications and autostart entries, and the system-wide ones for the
// "Common" values. Empty when there is no such folder.
QString xdgFolder(const QString& valueName) {
    using SP = QStandardPaths;
    const auto user = [](SP::StandardLocation location) { return SP::writableLocation(location); };
    const auto systemWide = [](SP::StandardLocation location, const QString& below) {
        // The last of the standard locations is the system's own (e.g. /usr/share).
        const QStringList all = SP::standardLocations(location);
        return all.size() > 1 ? QDir(all.last()).filePath(below) : QString();
    };
    const auto configDirs = []() {
        const QStringList all = SP::standardLocations(SP::GenericConfigLocation);
        return all.size() > 1 ? all.last() : QStringLiteral("/etc/xdg");
    };
    // No desktop is shared by all users here: "Common Desktop" has no folder.
    if (valueName == u"Desktop") return user(SP::DesktopLocation);
    if (valueName == u"Favorites") return user(SP::HomeLocation);
    if (valueName == u"Start Menu" || valueName == u"Programs") return user(SP::ApplicationsLocation);
    if (valueName == u"Startup") return QDir(user(SP::GenericConfigLocation)).filePath(QStringLiteral("autostart"));
    if (valueName == u"AppData") return user(SP::GenericDataLocation);
    if (valueName == u"Common Start Menu" || valueName == u"Common Programs")
        return systemWide(SP::GenericDataLocation, QStringLiteral("applications"));
    if (valueName == u"Common Startup") return QDir(configDirs()).filePath(QStringLiteral("autostart"));
    return QString();
}

bool isRootKey(int hKey) { return uint32_t(hKey) >= uint32_t(kv::HKEY_CLASSES_ROOT) && uint32_t(hKey) <= 0x80000006u; }

bool isExpandText(const QString& text) {
    const qsizetype first = text.indexOf(QLatin1Char('%'));
    if (first < 0) return false;
    const qsizetype second = text.indexOf(QLatin1Char('%'), first + 1);
    return second >= first + 2;
}

}  // namespace

KVRegistry::KVRegistry(QObject* parent) : QObject(parent) {}

kv::RegistryStore& KVRegistry::store() const { return kv::RegistryStore::instance(); }

bool KVRegistry::convert(uint32_t type, const QByteArray& data, kv::Variant& out) {
    switch (type) {
    case kv::REG_SZ:
    case kv::REG_MULTI_SZ: out = kv::Variant(ansiTextWithoutLastByte(data)); return true;
    case kv::REG_EXPAND_SZ: {
        QString text = ansiTextWithoutLastByte(data);
        out = kv::Variant(ExpandEnvStr(text));
        return true;
    }
    case kv::REG_DWORD: out = kv::Variant(int32_t(readLittleEndian32(data))); return true;
    case kv::REG_DWORD_BIG_ENDIAN: return false;
    default: {
        QVector<kv::Variant> bytes;
        bytes.reserve(data.size() + 1);
        for (char c : data) bytes << kv::Variant(uint8_t(c));
        bytes << kv::Variant(uint8_t(0));
        out = kv::Variant::array(bytes, 0, kv::vbByte);
        return true;
    }
    }
}

int KVRegistry::GetRegValue(int hKey, QString& sName, kv::Variant& vValue) {
    uint32_t type = 0;
    uint32_t size = 0;
    int32_t status = store().queryValueEx(hKey, sName, &type, nullptr, &size);
    if (status != kv::ERROR_SUCCESS && status != kv::ERROR_MORE_DATA) return status;
    kv::RegValue value;
    status = store().queryValue(hKey, sName, &value);
    if (status != kv::ERROR_SUCCESS) return status;
    kv::Variant converted;
    if (!convert(value.type, value.data, converted)) {
        kv::MsgBox(QStringLiteral("Implement"), kv::vbOKOnly);
        return status;
    }
    vValue = converted;
    return status;
}

int32_t KVRegistry::refreshCache(int hKey, int& cacheKey, uint32_t& cacheLen, uint32_t kv::RegKeyInfo::*longest) {
    if (hKey == cacheKey && cacheLen != 0) return kv::ERROR_SUCCESS;
    kv::RegKeyInfo info;
    const int32_t status = store().queryInfoKey(hKey, &info);
    if (status != kv::ERROR_SUCCESS) return status;
    cacheKey = hKey;
    cacheLen = info.*longest;
    return status;
}

int32_t KVRegistry::refreshValueCache(int hKey) {
    return refreshCache(hKey, m_valueCacheKey, m_valueCacheLen, &kv::RegKeyInfo::maxValueNameLen);
}

int32_t KVRegistry::refreshKeyCache(int hKey) {
    return refreshCache(hKey, m_keyCacheKey, m_keyCacheLen, &kv::RegKeyInfo::maxSubKeyLen);
}

int KVRegistry::GetRegValueNext(int hKey, int& i, QString& sName, kv::Variant& vValue) {
    int32_t status = refreshValueCache(hKey);
    if (status != kv::ERROR_SUCCESS) return status;
    vValue = kv::Variant();
    if (i < 0) return kv::ERROR_NO_MORE_ITEMS;
    QString name;
    uint32_t cchName = m_valueCacheLen + 1;
    uint32_t type = 0;
    uint32_t size = 0;
    status = store().enumValue(hKey, uint32_t(i), &name, &cchName, &type, nullptr, &size);
    // No data buffer is passed, so "more data" means the name did not fit
    // (a longer name written since the cache was filled): report it as
    // GetRegNodeNext does, never as the unnamed value.
    if (status != kv::ERROR_SUCCESS) return status;
    sName = name.left(qsizetype(cchName));
    kv::RegValue value;
    status = store().enumValue(hKey, uint32_t(i), &name, &value);
    if (status != kv::ERROR_SUCCESS) return status;
    kv::Variant converted;
    if (!convert(value.type, value.data, converted)) {
        kv::MsgBox(QStringLiteral("implement"), kv::vbOKOnly);
        return status;
    }
    vValue = converted;
    return status;
}

int KVRegistry::GetRegNodeNext(int hKey, int& i, QString& sName) {
    int32_t status = refreshKeyCache(hKey);
    if (status != kv::ERROR_SUCCESS) return status;
    if (i < 0) return kv::ERROR_NO_MORE_ITEMS;
    QString name;
    uint32_t cchName = m_keyCacheLen + 1;
    status = store().enumKey(hKey, uint32_t(i), &name, &cchName);
    if (status == kv::ERROR_SUCCESS) sName = name.left(qsizetype(cchName));
    return status;
}

int KVRegistry::CreateRegValue(kv::Variant& vValueA, int hKeyA) {
    QString unnamed;
    return CreateRegValue(vValueA, hKeyA, unnamed);
}

int KVRegistry::CreateRegValue(kv::Variant& vValueA, int hKeyA, QString& sNameA) {
    const int type = vValueA.varType();
    if (type == kv::vbInteger || type == kv::vbLong) {
        const uint32_t v = uint32_t(vValueA.toLong());
        const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return store().setValueEx(hKeyA, sNameA, kv::REG_DWORD, bytes, 4);
    }
    if (type == kv::vbString) {
        const QString& text = vValueA.rawString();
        QByteArray data = kv::toAnsi(text);
        data.append('\0');
        return store().setValue(hKeyA, sNameA, isExpandText(text) ? kv::REG_EXPAND_SZ : kv::REG_SZ, data);
    }
    if (type == (kv::vbArray | kv::vbByte)) {
        const auto array = vValueA.arrayData();
        // An array without elements is the runtime's uninitialised array.
        if (!array || array->items.isEmpty()) kv::raiseRuntime(kv::rt::SubscriptOutOfRange);
        QByteArray data;
        data.reserve(array->items.size());
        for (const kv::Variant& b : array->items) data.append(char(b.isEmpty() ? 0 : b.toLong() & 0xFF));
        return store().setValue(hKeyA, sNameA, kv::REG_BINARY, data);
    }
    return kv::ERROR_INVALID_DATA;
}

int KVRegistry::CreateRegNode(int hKey, QString& sKeyNew, int& hKeyNew) {
    kv::Variant existed = kv::Variant::missing();
    return CreateRegNode(hKey, sKeyNew, hKeyNew, existed, int(kv::KEY_ALL_ACCESS));
}

int KVRegistry::CreateRegNode(int hKey, QString& sKeyNew, int& hKeyNew, kv::Variant& fExisted) {
    return CreateRegNode(hKey, sKeyNew, hKeyNew, fExisted, int(kv::KEY_ALL_ACCESS));
}

int KVRegistry::CreateRegNode(int hKey, QString& sKeyNew, int& hKeyNew, kv::Variant& fExisted, int afAccess) {
    kv::HKEY handle = 0;
    uint32_t disposition = 0;
    const int32_t status = store().createKey(hKey, sKeyNew, &handle, &disposition, uint32_t(afAccess));
    hKeyNew = handle;
    if (!fExisted.isMissing()) fExisted = kv::Variant(disposition == kv::REG_OPENED_EXISTING_KEY);
    return status;
}

int KVRegistry::DeleteOneRegNode(int hKeyRoot, QString& sKey) {
    // The store refuses a key with sub-keys itself (ERROR_ACCESS_DENIED).
    return store().deleteKey(hKeyRoot, sKey);
}

int KVRegistry::DeleteRegNodes(int hKeyRoot, QString& sKey) {
    int32_t status = store().deleteKey(hKeyRoot, sKey);
    if (status == kv::ERROR_SUCCESS) return status;
    // An empty name below a root key names the root itself, which is never
    // deleted: emptying it instead would take the whole hive with it.
    if (sKey.isEmpty() && isRootKey(hKeyRoot)) return status;
    kv::HKEY key = 0;
    status = store().openKey(hKeyRoot, sKey, &key, kv::KEY_ALL_ACCESS);
    if (status == kv::ERROR_SUCCESS) {
        while (status == kv::ERROR_SUCCESS) {
            QString name;
            uint32_t cchName = 260;
            status = store().enumKey(key, 0, &name, &cchName);
            if (status != kv::ERROR_SUCCESS) break;
            name = StrZToStr(name);
            status = DeleteRegNodes(key, name);
        }
        store().closeKey(key);
    }
    return store().deleteKey(hKeyRoot, sKey);
}

QString KVRegistry::GetRegStr(QString& sKey, QString& sItem, int hRoot) {
    kv::HKEY key = 0;
    if (store().openKey(hRoot, sKey, &key, kv::KEY_QUERY_VALUE) != kv::ERROR_SUCCESS) return QString();
    QString result;
    kv::RegValue value;
    if (store().queryValue(key, sItem, &value) == kv::ERROR_SUCCESS && !value.data.isEmpty())
        result = kv::fromAnsi(value.data.left(value.data.size() - 1));
    store().closeKey(key);
    return result;
}

int KVRegistry::GetRegInt(QString& sKey, QString& sItem, int hRoot) {
    kv::HKEY key = 0;
    if (store().openKey(hRoot, sKey, &key, kv::KEY_QUERY_VALUE) != kv::ERROR_SUCCESS) return 0;
    int result = 0;
    kv::RegValue value;
    // Data longer than four bytes gives its first four.
    if (store().queryValue(key, sItem, &value) == kv::ERROR_SUCCESS) result = int(readLittleEndian32(value.data));
    store().closeKey(key);
    return result;
}

QString KVRegistry::shellFolder(const char* valueName) {
    QString key = kShellFolders;
    QString item = QString::fromLatin1(valueName);
    QString folder = GetRegStr(key, item, kv::HKEY_CURRENT_USER);
    if (folder.isEmpty()) folder = kv::textPath(xdgFolder(item));
    return folder + QLatin1Char('\\');
}

QString KVRegistry::GetDesktop() { return shellFolder("Desktop"); }
QString KVRegistry::GetFavorites() { return shellFolder("Favorites"); }
QString KVRegistry::GetStartMenu() { return shellFolder("Start Menu"); }
QString KVRegistry::GetStartup() { return shellFolder("Startup"); }
QString KVRegistry::GetPrograms() { return shellFolder("Programs"); }
QString KVRegistry::GetAppData() { return shellFolder("AppData"); }
QString KVRegistry::GetCommonDesktop() { return shellFolder("Common Desktop"); }
QString KVRegistry::GetCommonStartMenu() { return shellFolder("Common Start Menu"); }
QString KVRegistry::GetCommonStartup() { return shellFolder("Common Startup"); }
QString KVRegistry::GetCommonPrograms() { return shellFolder("Common Programs"); }

QString KVRegistry::ExpandEnvStr(QString& sData) {
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString out;
    out.reserve(sData.size());
    qsizetype i = 0;
    while (i < sData.size()) {
        const qsizetype open = sData.indexOf(QLatin1Char('%'), i);
        if (open < 0) break;
        const qsizetype close = sData.indexOf(QLatin1Char('%'), open + 1);
        if (close < 0) break;
        out += sData.mid(i, open - i);
        const QString name = sData.mid(open + 1, close - open - 1);
        if (!name.isEmpty() && env.contains(name)) {
            out += env.value(name);
            i = close + 1;
        } else {
            // Not set: the text stays, and the closing "%" may open the next name.
            out += sData.mid(open, close - open);
            i = close;
        }
    }
    out += sData.mid(i);
    return out;
}

bool KVRegistry::IsNT() { return true; }

QString KVRegistry::StrZToStr(QString& s) {
    const qsizetype zero = s.indexOf(QChar(0));
    return zero < 0 ? s : s.left(zero);
}

}  // namespace KVHCore
