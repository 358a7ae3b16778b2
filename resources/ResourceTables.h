#pragma once
// Reading the resource tables: tab-separated UTF-8 files ("id<TAB>text",
// lines starting with "#" are comments, \t \n \r \\ escaped), compiled in
// through Qt's resource system or brought by the host in a folder of its
// own. Shared by KVHRes and KVHMRes; header-only so that neither library
// depends on the other.

#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <QVector>

#include <cstdint>
#include <memory>
#include <mutex>

namespace KVResourceTables {

// The environment variable that names a folder whose tables replace the
// built-in ones (each table file found there replaces its built-in table).
inline constexpr const char* FolderVariable = "KV_RESOURCE_DIR";

inline QString unescape(const QString& field) {
    if (!field.contains(QLatin1Char('\\'))) return field;
    QString out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field.at(i);
        if (c != QLatin1Char('\\') || i + 1 == field.size()) {
            out += c;
            continue;
        }
        const QChar n = field.at(++i);
        if (n == QLatin1Char('t')) out += QLatin1Char('\t');
        else if (n == QLatin1Char('n')) out += QLatin1Char('\n');
        else if (n == QLatin1Char('r')) out += QLatin1Char('\r');
        else out += n;  // "\\" and any other escaped character stand for themselves
    }
    return out;
}

// The rows of a table file: the id and the remaining fields, unescaped.
// Lines without a numeric id are reported once and skipped; `ok` is false
// when the file cannot be read.
struct Row {
    int32_t id = 0;
    QStringList fields;
};

inline QVector<Row> readTable(const QString& path, bool* ok = nullptr) {
    QVector<Row> rows;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (ok) *ok = false;
        return rows;
    }
    if (ok) *ok = true;
    const QString all = QString::fromUtf8(file.readAll());
    int lineNumber = 0;
    for (QStringView line : QStringView(all).split(QLatin1Char('\n'))) {
        ++lineNumber;
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const auto parts = line.split(QLatin1Char('\t'));
        bool isNumber = false;
        const int32_t id = parts.at(0).trimmed().toInt(&isNumber);
        if (!isNumber || parts.size() < 2) {
            qWarning("%s:%d: line without an id and a text, skipped", qPrintable(path), lineNumber);
            continue;
        }
        Row row;
        row.id = id;
        for (qsizetype i = 1; i < parts.size(); ++i) row.fields << unescape(parts.at(i).toString());
        rows.push_back(std::move(row));
    }
    return rows;
}

// A table loaded once per process and again when another file is to be
// read (the host named a folder, or took it back). `Data` is built by
// `load(path)`; readers get a shared, immutable snapshot, so lookups on
// several threads need no further lock.
template <class Data>
class CachedTable {
public:
    using Loader = std::shared_ptr<const Data> (*)(const QString& path);
    explicit CachedTable(Loader loader) : m_loader(loader) {}

    std::shared_ptr<const Data> get(const QString& path) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_data || path != m_path) {
            m_data = m_loader(path);
            m_path = path;
        }
        return m_data;
    }

private:
    Loader m_loader;
    std::mutex m_mutex;
    QString m_path;
    std::shared_ptr<const Data> m_data;
};

// The folder of a library's host tables: the one the program set, else the
// environment variable's, else none. Each library keeps its own.
class HostFolder {
public:
    void set(const QString& folder) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_folder = folder;
    }
    QString get() const {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_folder.isEmpty()) return m_folder;
        }
        return qEnvironmentVariable(FolderVariable);
    }
    // The file to read for a table: the host's when its folder holds one,
    // else the built-in resource.
    QString tablePath(const QString& fileName, const QString& builtIn) const {
        const QString folder = get();
        if (!folder.isEmpty()) {
            const QString candidate = folder + QLatin1Char('/') + fileName;
            if (QFile::exists(candidate)) return candidate;
        }
        return builtIn;
    }

private:
    mutable std::mutex m_mutex;
    QString m_folder;
};

// A table of texts by id ("id<TAB>text" rows).
using TextTable = QHash<int32_t, QString>;

inline std::shared_ptr<const TextTable> loadTextTable(const QString& path) {
    auto table = std::make_shared<TextTable>();
    bool ok = false;
    const auto rows = readTable(path, &ok);
    if (!ok) qWarning("cannot read the resource table %s", qPrintable(path));
    table->reserve(rows.size());
    for (const auto& row : rows) table->insert(row.id, row.fields.at(0));
    return table;
}

}  // namespace KVResourceTables
