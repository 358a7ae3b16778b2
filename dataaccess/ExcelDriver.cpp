#include "dataaccess/ExcelDriver.h"

#include "platform/ado/AdoEnums.h"
#include "platform/ado/Command.h"
#include "platform/adox/Catalog.h"
#include "platform/object/ComError.h"
#include "platform/services/Services.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <freexl.h>

#include <mutex>

namespace KVBAdo {

using namespace ADODB;

namespace {

const QString kDriverSource = QStringLiteral("Microsoft OLE DB Provider for ODBC Drivers");

[[noreturn]] void driverError(const QString& text) {
    kv::raise(err::E_FAIL, kDriverSource, QStringLiteral("[Microsoft][ODBC Excel Driver] ") + text);
}

std::mutex& driverMutex() {
    static std::mutex m;
    return m;
}

QStringList& driverList() {
    static QStringList list = ExcelOdbcConnection::defaultDrivers();
    return list;
}

std::function<void(const QString&)>& queryTrace() {
    static std::function<void(const QString&)> trace;
    return trace;
}

// Closes a FreeXL handle when it goes out of scope.
class Workbook {
public:
    explicit Workbook(const QString& file) {
        const QByteArray path = QFile::encodeName(kv::nativePath(file));
        if (freexl_open(path.constData(), &m_handle) != FREEXL_OK) {
            if (m_handle) freexl_close(m_handle);
            m_handle = nullptr;
            driverError(QStringLiteral("Die Datei '%1' ist keine lesbare Excel-Arbeitsmappe.").arg(file));
        }
    }
    ~Workbook() {
        if (m_handle) freexl_close(m_handle);
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;
    const void* handle() const { return m_handle; }

    QStringList sheetNames() const {
        unsigned int count = 0;
        QStringList names;
        if (freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) return names;
        for (unsigned int i = 0; i < count; ++i) {
            const char* name = nullptr;
            if (freexl_get_worksheet_name(m_handle, static_cast<unsigned short>(i), &name) == FREEXL_OK && name)
                names << QString::fromUtf8(name);
            else
                names << QString();
        }
        return names;
    }

private:
    const void* m_handle = nullptr;
};

kv::Variant dateFromText(const char* text, int cellType) {
    const QString s = QString::fromUtf8(text ? text : "");
    QDateTime dt;
    if (cellType == FREEXL_CELL_DATE) {
        dt = QDateTime(QDate::fromString(s, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
    } else if (cellType == FREEXL_CELL_DATETIME) {
        dt = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    } else {
        // A time alone lies on the zero date, as the platform keeps times.
        const QTime t = QTime::fromString(s, QStringLiteral("HH:mm:ss"));
        if (t.isValid()) return kv::Variant::date(double(t.msecsSinceStartOfDay()) / 86400000.0);
    }
    if (!dt.isValid()) return kv::Variant(s);
    return kv::Variant::fromDateTime(dt);
}

kv::Variant cellValue(const void* handle, unsigned int row, unsigned short col) {
    FreeXL_CellValue cell;
    if (freexl_get_cell_value(handle, row, col, &cell) != FREEXL_OK) return kv::Variant::null();
    switch (cell.type) {
    case FREEXL_CELL_INT: return kv::Variant(double(cell.value.int_value));
    case FREEXL_CELL_DOUBLE: return kv::Variant(cell.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT: return kv::Variant(QString::fromUtf8(cell.value.text_value));
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME: return dateFromText(cell.value.text_value, cell.type);
    default: return kv::Variant::null();
    }
}

QString headerName(const kv::Variant& cell, int column) {
    QString name = cell.isNull() ? QString() : cell.toString().trimmed();
    if (name.isEmpty()) return QStringLiteral("F%1").arg(column + 1);
    name.replace(QLatin1Char('.'), QLatin1Char('#'));
    return name;
}

// "[name]" for the working database.
QString quoted(const QString& name) {
    QString inner = name;
    inner.replace(QLatin1String("]"), QLatin1String("]]"));
    return QLatin1Char('[') + inner + QLatin1Char(']');
}

QString declaredType(int adoType) {
    switch (adoType) {
    case adDouble: return QStringLiteral("DOUBLE");
    case adDate: return QStringLiteral("DATETIME");
    case adLongVarWChar: return QStringLiteral("LONGTEXT");
    default: return QStringLiteral("VARCHAR(255)");
    }
}

// The value of `key` (e.g. "Driver") in an ODBC connect string; braces
// around it are removed.
QString odbcValue(const QString& connectString, const QString& key) {
    int pos = 0;
    while (pos < connectString.size()) {
        int eq = connectString.indexOf(QLatin1Char('='), pos);
        if (eq < 0) break;
        const QString name = connectString.mid(pos, eq - pos).trimmed();
        int start = eq + 1;
        QString value;
        int next;
        if (start < connectString.size() && connectString.at(start) == QLatin1Char('{')) {
            const int close = connectString.indexOf(QLatin1Char('}'), start);
            value = close < 0 ? connectString.mid(start + 1) : connectString.mid(start + 1, close - start - 1);
            next = close < 0 ? int(connectString.size()) : connectString.indexOf(QLatin1Char(';'), close);
        } else {
            next = connectString.indexOf(QLatin1Char(';'), start);
            value = next < 0 ? connectString.mid(start) : connectString.mid(start, next - start);
        }
        if (name.compare(key, Qt::CaseInsensitive) == 0) return value;
        if (next < 0) break;
        pos = next + 1;
    }
    return QString();
}

struct SheetQuery {
    QString workbook;
    QString sheet;      // without the "$"
    QString condition;  // empty: all rows
};

// "SELECT * FROM `<workbook>`.`<sheet>$`[ WHERE <condition>]"
SheetQuery parseQuery(const QString& query) {
    static const QString head = QStringLiteral("SELECT * FROM `");
    SheetQuery q;
    if (!query.startsWith(head, Qt::CaseInsensitive))
        driverError(QStringLiteral("Die Abfrage wird nicht unterstützt: %1").arg(query));
    const int bookEnd = query.indexOf(QLatin1String("`.`"), int(head.size()));
    if (bookEnd < 0) driverError(QStringLiteral("Die Abfrage nennt keine Tabelle: %1").arg(query));
    q.workbook = query.mid(head.size(), bookEnd - head.size());
    const int sheetStart = bookEnd + 3;
    const int sheetEnd = query.indexOf(QLatin1Char('`'), sheetStart);
    if (sheetEnd < 0) driverError(QStringLiteral("Die Abfrage nennt keine Tabelle: %1").arg(query));
    q.sheet = query.mid(sheetStart, sheetEnd - sheetStart);
    if (!q.sheet.endsWith(QLatin1Char('$')))
        driverError(QStringLiteral("Die Tabelle '%1' ist kein ganzes Arbeitsblatt.").arg(q.sheet));
    q.sheet.chop(1);
    const QString rest = query.mid(sheetEnd + 1);
    static const QString where = QStringLiteral(" WHERE ");
    if (rest.trimmed().isEmpty()) return q;
    if (!rest.startsWith(where, Qt::CaseInsensitive))
        driverError(QStringLiteral("Die Abfrage wird nicht unterstützt: %1").arg(query));
    q.condition = rest.mid(where.size());
    return q;
}

}  // namespace

QStringList excelSheetNames(const QString& file) {
    Workbook book(file);
    return book.sheetNames();
}

ExcelSheet readExcelSheet(const QString& file, const QString& sheetName) {
    Workbook book(file);
    const QStringList names = book.sheetNames();
    int index = -1;
    for (int i = 0; i < names.size(); ++i) {
        if (names.at(i).compare(sheetName, Qt::CaseInsensitive) == 0) {
            index = i;
            break;
        }
    }
    if (index < 0)
        driverError(QStringLiteral("Das Arbeitsblatt '%1' ist in der Datei '%2' nicht vorhanden.").arg(sheetName, file));
    if (freexl_select_active_worksheet(book.handle(), static_cast<unsigned short>(index)) != FREEXL_OK)
        driverError(QStringLiteral("Das Arbeitsblatt '%1' kann nicht gelesen werden.").arg(sheetName));

    unsigned int rowCount = 0;
    unsigned short colCount = 0;
    if (freexl_worksheet_dimensions(book.handle(), &rowCount, &colCount) != FREEXL_OK)
        driverError(QStringLiteral("Das Arbeitsblatt '%1' kann nicht gelesen werden.").arg(sheetName));

    ExcelSheet sheet;
    sheet.name = names.at(index);
    if (rowCount == 0 || colCount == 0) {
        // An empty sheet reads as one text column without rows.
        sheet.columns << QStringLiteral("F1");
        sheet.types << adVarWChar;
        sheet.sizes << 255;
        return sheet;
    }

    QSet<QString> used;
    for (unsigned short c = 0; c < colCount; ++c) {
        QString name = headerName(cellValue(book.handle(), 0, c), c);
        if (used.contains(name.toUpper())) name += QString::number(c + 1);
        used.insert(name.toUpper());
        sheet.columns << name;
    }

    for (unsigned int r = 1; r < rowCount; ++r) {
        QVector<kv::Variant> row;
        row.reserve(colCount);
        bool any = false;
        for (unsigned short c = 0; c < colCount; ++c) {
            kv::Variant v = cellValue(book.handle(), r, c);
            if (v.isString() && v.rawString().isEmpty()) v = kv::Variant::null();
            any = any || !v.isNull();
            row << v;
        }
        if (any) sheet.rows << row;
    }

    // Column types from the values found.
    for (int c = 0; c < colCount; ++c) {
        bool numbers = true, dates = true, seen = false;
        int longest = 0;
        for (const auto& row : sheet.rows) {
            const kv::Variant& v = row.at(c);
            if (v.isNull()) continue;
            seen = true;
            if (v.varType() != kv::vbDouble) numbers = false;
            if (v.varType() != kv::vbDate) dates = false;
        }
        int type = adVarWChar;
        if (seen && numbers) type = adDouble;
        else if (seen && dates) type = adDate;
        if (type == adVarWChar) {
            for (auto& row : sheet.rows) {
                kv::Variant& v = row[c];
                if (v.isNull()) continue;
                if (!v.isString()) v = kv::Variant(v.toString());
                longest = std::max(longest, int(v.rawString().size()));
            }
            if (longest > 255) type = adLongVarWChar;
        }
        sheet.types << type;
        sheet.sizes << (type == adVarWChar ? 255 : type == adLongVarWChar ? 536870910 : 8);
    }
    return sheet;
}

// ---------------------------------------------------------------------------

struct ExcelOdbcConnection::Work {
    QTemporaryDir dir;
    std::shared_ptr<Connection> connection;
};

ExcelOdbcConnection::ExcelOdbcConnection() = default;

ExcelOdbcConnection::~ExcelOdbcConnection() {
    try {
        close();
    } catch (...) {
    }
}

QStringList ExcelOdbcConnection::defaultDrivers() {
    return {QStringLiteral("Microsoft Excel Driver (*.xls)"), QStringLiteral("Microsoft Excel-Treiber (*.xls)")};
}

QStringList ExcelOdbcConnection::installedDrivers() {
    std::lock_guard lock(driverMutex());
    return driverList();
}

void ExcelOdbcConnection::setInstalledDrivers(const QStringList& names) {
    std::lock_guard lock(driverMutex());
    driverList() = names;
}

void ExcelOdbcConnection::setQueryTrace(std::function<void(const QString&)> trace) {
    std::lock_guard lock(driverMutex());
    queryTrace() = std::move(trace);
}

void ExcelOdbcConnection::setConnectionString(const QString& connectString) {
    if (m_open) kv::raise(err::ObjectOpen, QStringLiteral("ADODB.Connection"));
    m_connectString = connectString;
}

void ExcelOdbcConnection::open(const QString&, const QString&) {
    if (m_open) kv::raise(err::ObjectOpen, QStringLiteral("ADODB.Connection"));
    const QString driver = odbcValue(m_connectString, QStringLiteral("Driver"));
    bool installed = false;
    for (const QString& name : installedDrivers())
        installed = installed || name.compare(driver, Qt::CaseInsensitive) == 0;
    if (!installed)
        kv::raise(err::E_FAIL, kDriverSource,
                  QStringLiteral("[Microsoft][ODBC Driver Manager] Der Datenquellenname wurde nicht gefunden, "
                                 "und es wurde kein Standardtreiber angegeben"));
    m_driver = driver;
    m_open = true;
}

void ExcelOdbcConnection::dropWork() {
    if (m_work && m_work->connection && m_work->connection->State() != adStateClosed) m_work->connection->Close();
    m_work.reset();
}

void ExcelOdbcConnection::close() {
    dropWork();
    m_open = false;
}

void ExcelOdbcConnection::openRecordset(Recordset& rs, const QString& query, int options) {
    if (!m_open) kv::raise(err::ObjectClosed, QStringLiteral("ADODB.Connection"));
    std::function<void(const QString&)> trace;
    {
        std::lock_guard lock(driverMutex());
        trace = queryTrace();
    }
    if (trace) trace(query);
    const SheetQuery q = parseQuery(query);
    dropWork();
    const ExcelSheet sheet = readExcelSheet(q.workbook, q.sheet);

    // The sheet's rows go into a working Jet file of their own, where the
    // query runs as the driver would run it.
    auto work = std::make_unique<Work>();
    if (!work->dir.isValid()) driverError(QStringLiteral("Es kann keine Arbeitsdatei angelegt werden."));
    ADOX::Catalog catalog;
    const QString file = work->dir.filePath(QStringLiteral("sheet.mdb"));
    const kv::Variant created =
        catalog.Create(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + file + QLatin1Char(';'));
    work->connection = std::dynamic_pointer_cast<Connection>(created.object());
    if (!work->connection) work->connection = catalog.ActiveConnection();
    catalog.setActiveConnection(std::shared_ptr<Connection>());
    Connection& conn = *work->connection;

    const QString table = quoted(q.sheet + QLatin1Char('$'));
    QStringList defs, marks;
    for (int c = 0; c < sheet.columns.size(); ++c) {
        defs << quoted(sheet.columns.at(c)) + QLatin1Char(' ') + declaredType(sheet.types.at(c));
        marks << QStringLiteral("?");
    }
    conn.Execute(QStringLiteral("CREATE TABLE ") + table + QStringLiteral(" (") + defs.join(QLatin1Char(',')) +
                 QLatin1Char(')'));

    if (!sheet.rows.isEmpty()) {
        Command insert;
        insert.setActiveConnection(work->connection);
        insert.setCommandText(QStringLiteral("INSERT INTO ") + table + QStringLiteral(" VALUES (") +
                              marks.join(QLatin1Char(',')) + QLatin1Char(')'));
        insert.setCommandType(adCmdText);
        insert.setPrepared(true);
        for (int c = 0; c < sheet.columns.size(); ++c)
            insert.Parameters()->Append(
                insert.createParameter(QString(), sheet.types.at(c), adParamInput, sheet.sizes.at(c)));
        conn.BeginTrans();
        try {
            int affected = 0;
            for (const auto& row : sheet.rows) {
                for (int c = 0; c < row.size(); ++c) insert.Parameters()->at(c)->setValue(row.at(c));
                insert.Execute(affected, kv::Variant::missing(), adExecuteNoRecords);
            }
            conn.CommitTrans();
        } catch (...) {
            conn.RollbackTrans();
            throw;
        }
    }

    QString sql = QStringLiteral("SELECT * FROM ") + table;
    if (!q.condition.isEmpty()) sql += QStringLiteral(" WHERE ") + q.condition;
    rs.Open(kv::Variant(sql), kv::Variant(kv::ObjectRef(work->connection)), rs.CursorType(), rs.LockType(), options);
    m_work = std::move(work);
}

}  // namespace KVBAdo
