// Costs of the error reporting's hot paths: a text with placeholders, a
// module name, entering an error with and without its log line; the error
// dialog showing a long text without blanks beside the same length in words;
// the memory that showing and clearing a list of errors keeps per refill.

#include "errors/ErrorList.h"
#include "errors/KVError.h"
#include "errors/frmErroroutput.h"
#include "platform/object/Object.h"
#include "platform/object/Regional.h"
#include "resources/KVModResources.h"
#include "resources/KVResources.h"

#include "Modal.h"
#include "Timing.h"

#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_TextWithPlaceholders(benchmark::State& state) {
    auto& res = kv::globalInstance<KVHResources::KVResources>();
    const QVector<kv::Variant> args{QStringLiteral("RG"), int32_t(1), 5.5};
    for (auto _ : state) benchmark::DoNotOptimize(res.R(8001, args));
}
BENCHMARK(BM_TextWithPlaceholders);

void BM_ModuleName(benchmark::State& state) {
    auto& mods = kv::globalInstance<KVHModResources::KVModResources>();
    int id = 2;
    for (auto _ : state) {
        benchmark::DoNotOptimize(mods.M(id));
        id = id == 2305 ? 2 : id + 1;
    }
}
BENCHMARK(BM_ModuleName);

// Entering errors into a list of state.range(0) entries, then clearing it.
void BM_EnterErrorsWithoutLog(benchmark::State& state) {
    auto& err = kv::globalInstance<KVHError::KVError>();
    err.KVErrInitLogging(QString(), 0, KVHError::OPEN_APPEND);
    for (auto _ : state) {
        for (int i = 0; i < state.range(0); ++i) err.KVErr(int32_t(10055), kv::Variant::missing(), int32_t(2));
        err.KVClearError();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EnterErrorsWithoutLog)->Arg(10)->Arg(1000);

void BM_EnterErrorsWithLog(benchmark::State& state) {
    QTemporaryDir dir;
    auto& err = kv::globalInstance<KVHError::KVError>();
    err.KVErrInitLogging(dir.filePath(QStringLiteral("KV.Log")), 0, KVHError::OPEN_CREATE);
    for (auto _ : state) {
        err.KVErr(QStringLiteral("Speichern fehlgeschlagen"), int32_t(KVHError::ERR_WARNING),
                  QStringLiteral("frmBeleg.frm"));
        if (err.KVErrCount() >= 1000) err.KVClearError();
    }
    err.KVClearError();
    err.KVErrInitLogging(QString(), 0, KVHError::OPEN_APPEND);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnterErrorsWithLog);

void BM_GridRowAndLogLine(benchmark::State& state) {
    KVHError::KVErrDescription d;
    d.setError(int32_t(10055));
    d.setErrorSource(int32_t(2));
    d.setSysErrNumber(5);
    d.setSysErrSource(QStringLiteral("KVBAdo"));
    d.setSysErrDesc(QStringLiteral("Zeitüberschreitung"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(d.GetErrLine());
        benchmark::DoNotOptimize(d.GetLogErrLine());
    }
}
BENCHMARK(BM_GridRowAndLogLine);

// The error dialog up and painted, expanded with its grid, for one message
// of 300,000 characters: without a blank beside the same length in words
// (a word every 8 characters). Breaking the run only at word boundaries took
// seconds; broken anywhere it costs about what the words cost.
void BM_ErrorDialogLongTextWithoutBlanks(benchmark::State& state) {
    constexpr int kLength = 300000;
    const QString run(kLength, u'x');
    QString words(kLength, u'w');
    for (int i = 7; i < kLength; i += 8) words[i] = u' ';
    auto show = [](const QString& text) {
        auto errors = std::make_shared<kv::Collection>();
        auto entry = std::make_shared<KVHError::KVErrDescription>();
        entry->setError(text);
        entry->setSysErrNumber(5);
        entry->setSysErrDesc(text);
        KVHError::insertEntry(*errors, entry);
        KVHError::frmErroroutput dialog(nullptr, true);
        dialog.Initialize(errors, 0, true);
        dialog.load();
        dialog.button(3)->click();  // the grid too
        dialog.show();
        dialog.repaint();
        QApplication::processEvents();
        benchmark::DoNotOptimize(dialog.textBox()->document()->lineCount());
    };
    enum { Run, Words };
    benchtime::Sides sides(2);
    for (auto _ : state) sides.iterate([&](int side) { show(side == Run ? run : words); });
    state.counters["run_ms"] = sides.medianMs(Run);
    state.counters["words_ms"] = sides.medianMs(Words);
    benchtime::Goals(state).ratio("ratio", sides.ratio(Run, Words), 3.0);
}
BENCHMARK(BM_ErrorDialogLongTextWithoutBlanks)->Unit(benchmark::kMillisecond)->Iterations(benchtime::iterations(5));

// A list of 300 errors entered, shown in the error dialog (expanded with its
// grid, drawn, answered OK) and cleared, again and again, beside a plain Qt
// dialog of the same parts (text box, four buttons, a table of the same
// rows) made, shown modally, drawn and closed as often. Reported: the
// memory each refill of the dialog keeps once the first one is done, as the
// resident size of the process and as the heap of each side (flat: a few
// KiB at most, what a new window costs Qt over its first few dozen, on both
// sides).
void BM_ErrorListRefill(benchmark::State& state) {
    constexpr int kEntries = 300;
    auto& err = kv::globalInstance<KVHError::KVError>();
    err.KVErrInitLogging(QString(), 0, KVHError::OPEN_APPEND);
    auto message = [](int i) { return QStringLiteral("Beleg %1 konnte nicht gespeichert werden").arg(i); };
    enum { Plain, Dialog };
    benchtime::Sides sides(2);
    benchtime::Kept kept[2];
    int plainRows = 0, dialogRows = 0, refills = 0;
    double afterFirst = 0;
    for (auto _ : state) {
        sides.iterate([&](int side) {
            return kept[side].measure([&] {
                const auto t0 = benchtime::Clock::now();
                if (side == Plain) {
                    QDialog dialog;
                    dialog.setFixedSize(KVHError::frmErroroutput::expandedSize());
                    auto* text = new QPlainTextEdit(message(0), &dialog);
                    text->setGeometry(54, 2, 291, 99);
                    for (int b = 0; b < 4; ++b)
                        (new QPushButton(QStringLiteral("OK"), &dialog))->setGeometry(348, 2 + b * 26, 79, 21);
                    auto* grid = new QTableWidget(0, 6, &dialog);
                    grid->setGeometry(6, 114, 421, 133);
                    for (int i = 0; i < kEntries; ++i) {
                        KVHError::KVErrDescription entry;
                        entry.setError(message(i));
                        entry.setErrorType(int32_t(KVHError::ERR_WARNING));
                        const QStringList cells = entry.GetErrLine().split(QLatin1Char('\t'));
                        grid->insertRow(i);
                        for (int c = 0; c < 6 && c < cells.size(); ++c)
                            grid->setItem(i, c, new QTableWidgetItem(cells.at(c)));
                    }
                    benchui::whileModal([&] { dialog.exec(); },
                                        [&](QWidget*) {
                                            dialog.grab();
                                            plainRows = grid->rowCount();
                                            dialog.accept();
                                        });
                    return benchtime::msSince(t0);
                }
                for (int i = 0; i < kEntries; ++i)
                    err.KVErr(message(i), int32_t(KVHError::ERR_WARNING), QStringLiteral("frmBeleg.frm"));
                dialogRows = 0;
                benchui::whileModal([&] { err.KVErrShow(kv::Variant::missing(), int32_t(KVHError::ERR_WARNING)); },
                                    [&](QWidget* modal) {
                                        auto* dialog = qobject_cast<KVHError::frmErroroutput*>(modal);
                                        if (!dialog) {
                                            modal->close();  // another window: the rows do not match below
                                            return;
                                        }
                                        dialog->button(3)->click();  // the grid too
                                        dialog->grab();
                                        dialogRows = dialog->grid()->rowCount();
                                        dialog->button(0)->click();
                                    });
                const double ms = benchtime::msSince(t0);
                if (++refills == 1) afterFirst = benchtime::residentKiB();
                return ms;
            });
        });
    }
    if (refills > 1) state.counters["kept_KiB_per_refill"] = (benchtime::residentKiB() - afterFirst) / (refills - 1);
    if (dialogRows != plainRows || err.KVErrCount() != 0)
        state.SkipWithError("the dialog did not show and clear the list");
    state.counters["rows"] = dialogRows;
    state.counters["heap_KiB_per_refill"] = kept[Dialog].perRun();
    state.counters["plain_heap_KiB_per_refill"] = kept[Plain].perRun();
    state.counters["plain_ms"] = sides.medianMs(Plain);
    state.counters["dialog_ms"] = sides.medianMs(Dialog);
}
BENCHMARK(BM_ErrorListRefill)->Unit(benchmark::kMillisecond)->Iterations(benchtime::iterations(25));

}  // namespace
