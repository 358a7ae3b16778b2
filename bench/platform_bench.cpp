// Variant conversions, and the registry store against the same operations
// on raw prepared SQLite statements. "RegistryReadRatio" runs a registry
// read and a raw point read of the same value in one loop, in turns, and
// reports the cost of the one over the other, the median of the
// per-iteration ratios (the store aims at 2 or less), printed beside the aim
// with "met" or "MISSED".

#include "platform/object/Regional.h"
#include "platform/object/Variant.h"
#include "platform/services/RegistryStore.h"

#include "RawSqlite.h"
#include "Timing.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

using namespace kv;

namespace {

void german() { setRegionalLocale(QLocale(QLocale::German, QLocale::Germany)); }

// ------------------------------------------------------------ conversions

void BM_CStr_Long(benchmark::State& state) {
    german();
    const Variant v(int32_t(1234567));
    for (auto _ : state) benchmark::DoNotOptimize(CStr(v));
}
BENCHMARK(BM_CStr_Long);

void BM_CStr_Double(benchmark::State& state) {
    german();
    const Variant v(1234.5678);
    for (auto _ : state) benchmark::DoNotOptimize(CStr(v));
}
BENCHMARK(BM_CStr_Double);

void BM_CStr_Date(benchmark::State& state) {
    german();
    const Variant v = Variant::fromDateTime(QDateTime(QDate(2003, 5, 7), QTime(14, 5, 9)));
    for (auto _ : state) benchmark::DoNotOptimize(CStr(v));
}
BENCHMARK(BM_CStr_Date);

void BM_CLng_String(benchmark::State& state) {
    german();
    const Variant v(QStringLiteral("12345"));
    for (auto _ : state) benchmark::DoNotOptimize(CLng(v));
}
BENCHMARK(BM_CLng_String);

void BM_CLng_Double(benchmark::State& state) {
    const Variant v(2.5);
    for (auto _ : state) benchmark::DoNotOptimize(CLng(v));
}
BENCHMARK(BM_CLng_Double);

void BM_CDbl_String(benchmark::State& state) {
    german();
    const Variant v(QStringLiteral("1.234,56"));
    for (auto _ : state) benchmark::DoNotOptimize(CDbl(v));
}
BENCHMARK(BM_CDbl_String);

void BM_Format_Number(benchmark::State& state) {
    german();
    const Variant v(1234567.891);
    const QString pattern = QStringLiteral("#,##0.00");
    for (auto _ : state) benchmark::DoNotOptimize(Format(v, pattern));
}
BENCHMARK(BM_Format_Number);

void BM_Format_Date(benchmark::State& state) {
    german();
    const Variant v = Variant::fromDate(QDate(2003, 5, 7));
    const QString pattern = QStringLiteral("dd.mm.yyyy");
    for (auto _ : state) benchmark::DoNotOptimize(Format(v, pattern));
}
BENCHMARK(BM_Format_Date);

// ----------------------------------------------------------------- registry

const QString kApp = QStringLiteral("Bench");
const QString kSection = QStringLiteral("Windows\\frmMain1");
const QString kKey = QStringLiteral("Left");

// One store file with a realistic amount of other settings, the store on
// it, and a raw SQLite connection on the same file.
struct RegistryFixture {
    QTemporaryDir dir;
    QString file;
    std::unique_ptr<RegistryStore> store;
    HKEY key = 0;
    sqlite3* raw = nullptr;
    sqlite3_stmt* rawRead = nullptr;
    sqlite3_stmt* rawBegin = nullptr;
    sqlite3_stmt* rawWrite = nullptr;
    sqlite3_stmt* rawCommit = nullptr;
    int64_t keyId = 0;

    RegistryFixture() {
        file = dir.filePath(QStringLiteral("registry.db"));
        RegistryStore::setDefaultFile(file);
        store = std::make_unique<RegistryStore>(file);
        for (int app = 0; app < 20; ++app)
            for (int i = 0; i < 50; ++i)
                SaveSetting(QStringLiteral("App%1").arg(app), QStringLiteral("Section%1").arg(i % 5),
                            QStringLiteral("Key%1").arg(i), QStringLiteral("Value %1").arg(i));
        SaveSetting(kApp, kSection, kKey, QStringLiteral("1200"));
        if (store->openKey(HKEY_CURRENT_USER, settingsKeyPath(kApp, kSection), &key, KEY_ALL_ACCESS) != ERROR_SUCCESS)
            std::abort();

        sqlite3_open_v2(file.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        benchraw::exec(raw, "PRAGMA synchronous=NORMAL");
        benchraw::exec(raw, "CREATE TABLE IF NOT EXISTS rawkv(k TEXT PRIMARY KEY, v BLOB)");
        sqlite3_stmt* find = benchraw::prepare(raw, "SELECT id FROM regkey WHERE path = ?1", 0);
        const QByteArray path =
            QStringLiteral("HKEY_CURRENT_USER\\%1").arg(settingsKeyPath(kApp, kSection)).toUpper().toUtf8();
        sqlite3_bind_text(find, 1, path.constData(), int(path.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(find) != SQLITE_ROW) std::abort();
        keyId = sqlite3_column_int64(find, 0);
        sqlite3_finalize(find);
        rawRead = benchraw::prepare(raw, "SELECT data FROM regval WHERE key = ?1 AND fold = ?2");
        rawBegin = benchraw::prepare(raw, "BEGIN IMMEDIATE");
        rawWrite = benchraw::prepare(raw, "INSERT OR REPLACE INTO rawkv(k, v) VALUES(?1, ?2)");
        rawCommit = benchraw::prepare(raw, "COMMIT");
    }
    ~RegistryFixture() {
        for (sqlite3_stmt* s : {rawRead, rawBegin, rawWrite, rawCommit}) sqlite3_finalize(s);
        sqlite3_close_v2(raw);
        store->closeKey(key);
    }

    // The raw point read of the same value: bind, step, copy the bytes.
    QByteArray rawPointRead() {
        static const QByteArray fold = kKey.toUpper().toUtf8();
        sqlite3_bind_int64(rawRead, 1, keyId);
        sqlite3_bind_text(rawRead, 2, fold.constData(), int(fold.size()), SQLITE_STATIC);
        QByteArray out;
        if (sqlite3_step(rawRead) == SQLITE_ROW)
            out =
                QByteArray(static_cast<const char*>(sqlite3_column_blob(rawRead, 0)), sqlite3_column_bytes(rawRead, 0));
        sqlite3_reset(rawRead);
        return out;
    }

    void rawPointWrite(const QByteArray& k, const QByteArray& v) {
        sqlite3_step(rawBegin);
        sqlite3_reset(rawBegin);
        sqlite3_bind_text(rawWrite, 1, k.constData(), int(k.size()), SQLITE_STATIC);
        sqlite3_bind_blob(rawWrite, 2, v.constData(), int(v.size()), SQLITE_STATIC);
        sqlite3_step(rawWrite);
        sqlite3_reset(rawWrite);
        sqlite3_step(rawCommit);
        sqlite3_reset(rawCommit);
    }
};

RegistryFixture& fixture() {
    static RegistryFixture f;
    return f;
}

void BM_Raw_PointRead(benchmark::State& state) {
    RegistryFixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.rawPointRead());
}
BENCHMARK(BM_Raw_PointRead);

void BM_Registry_QueryStringByHandle(benchmark::State& state) {
    RegistryFixture& f = fixture();
    QString text;
    for (auto _ : state) {
        f.store->queryString(f.key, kKey, &text);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_Registry_QueryStringByHandle);

void BM_Registry_QueryValueByHandle(benchmark::State& state) {
    RegistryFixture& f = fixture();
    RegValue v;
    for (auto _ : state) {
        f.store->queryValue(f.key, kKey, &v);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_Registry_QueryValueByHandle);

void BM_Registry_GetSetting(benchmark::State& state) {
    fixture();
    for (auto _ : state) benchmark::DoNotOptimize(GetSetting(kApp, kSection, kKey));
}
BENCHMARK(BM_Registry_GetSetting);

// The reads in one loop, in small batches that take turns, so that all see
// the same machine state; each ratio is the median of the per-iteration
// ratios of the batches.
void BM_RegistryReadRatio(benchmark::State& state) {
    RegistryFixture& f = fixture();
    constexpr int kBatch = 50;
    enum { Raw, Handle, Setting };
    benchtime::Sides sides(3);
    QString text;
    for (auto _ : state) {
        sides.iterate([&](int side) {
            for (int i = 0; i < kBatch; ++i) {
                if (side == Raw) {
                    benchmark::DoNotOptimize(f.rawPointRead());
                } else if (side == Handle) {
                    f.store->queryString(f.key, kKey, &text);
                    benchmark::DoNotOptimize(text);
                } else {
                    benchmark::DoNotOptimize(GetSetting(kApp, kSection, kKey));
                }
            }
        });
    }
    benchtime::Goals goals(state);
    goals.ratio("handle_over_raw", sides.ratio(Handle, Raw), 2.0);
    goals.ratio("getsetting_over_raw", sides.ratio(Setting, Raw), 2.0);
}
BENCHMARK(BM_RegistryReadRatio);

void BM_Raw_PointWrite(benchmark::State& state) {
    RegistryFixture& f = fixture();
    int i = 0;
    const QByteArray k("Left");
    for (auto _ : state) f.rawPointWrite(k, QByteArray::number(i++ % 1000));
}
BENCHMARK(BM_Raw_PointWrite);

void BM_Registry_SetStringByHandle(benchmark::State& state) {
    RegistryFixture& f = fixture();
    int i = 0;
    for (auto _ : state) f.store->setString(f.key, kKey, QString::number(i++ % 1000));
}
BENCHMARK(BM_Registry_SetStringByHandle);

void BM_Registry_SaveSetting(benchmark::State& state) {
    fixture();
    int i = 0;
    for (auto _ : state) SaveSetting(kApp, kSection, kKey, QString::number(i++ % 1000));
}
BENCHMARK(BM_Registry_SaveSetting);

// A key of 10,000 values and 10,000 sub-keys, walked the way callers walk
// it: index 0, 1, 2, ... until ERROR_NO_MORE_ITEMS, each value asked twice
// (its size, then its data). One whole walk per iteration.
struct EnumerationFixture {
    QTemporaryDir dir;
    std::unique_ptr<RegistryStore> store;
    HKEY key = 0;
    static constexpr int kItems = 10000;

    EnumerationFixture() {
        store = std::make_unique<RegistryStore>(dir.filePath(QStringLiteral("enumeration.db")));
        if (store->createKey(HKEY_CURRENT_USER, QStringLiteral("Software\\Bench\\Many"), &key) != ERROR_SUCCESS)
            std::abort();
        for (int i = 0; i < kItems; ++i) {
            store->setString(key, QStringLiteral("Value%1").arg(i), QStringLiteral("Text %1").arg(i));
            HKEY sub = 0;
            store->createKey(key, QStringLiteral("Sub%1").arg(i), &sub);
            store->closeKey(sub);
        }
    }
};

EnumerationFixture& enumeration() {
    static EnumerationFixture f;
    return f;
}

void BM_Registry_EnumerateValues10000(benchmark::State& state) {
    EnumerationFixture& f = enumeration();
    QString name;
    uint8_t data[256];
    for (auto _ : state) {
        uint32_t i = 0;
        for (;; ++i) {
            uint32_t cch = 64, type = 0, size = 0;
            if (f.store->enumValue(f.key, i, &name, &cch, &type, nullptr, &size) != ERROR_SUCCESS) break;
            cch = 64;
            size = sizeof data;
            f.store->enumValue(f.key, i, &name, &cch, &type, data, &size);
        }
        if (i != uint32_t(EnumerationFixture::kItems)) state.SkipWithError("not every value enumerated");
    }
}
BENCHMARK(BM_Registry_EnumerateValues10000)->Unit(benchmark::kMillisecond);

void BM_Registry_EnumerateSubKeys10000(benchmark::State& state) {
    EnumerationFixture& f = enumeration();
    QString name;
    for (auto _ : state) {
        uint32_t i = 0;
        while (f.store->enumKey(f.key, i, &name) == ERROR_SUCCESS) ++i;
        if (i != uint32_t(EnumerationFixture::kItems)) state.SkipWithError("not every sub-key enumerated");
    }
}
BENCHMARK(BM_Registry_EnumerateSubKeys10000)->Unit(benchmark::kMillisecond);

}  // namespace
