// SendKeys of a long text into a text box: what 20,000 keys cost next to
// 10,000 (side by side in one iteration, in turns; linear is 2, goal 2.5 or less),
// with nobody watching the box, with a Change handler that reads the text
// after every key, and into a multi-line box.
#include "platform/forms/Form.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/services/Services.h"

#include "Timing.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Types `keys` letters into a fresh text box on a shown form (or sets them
// as its Text, for the cost of laying the text out once); milliseconds.
double typeInto(int keys, bool watched, bool multiLine = false, bool setText = false) {
    VB::Form form;
    auto* box = new VB::TextBox(&form);
    box->setMultiLine(multiLine);
    qsizetype seen = 0;
    if (watched) QObject::connect(box, &VB::TextBox::Change, box, [&] { seen += box->Text().size(); });
    form.show();
    box->setFocus();
    QApplication::processEvents();
    QString text;
    text.reserve(keys);
    for (int i = 0; i < keys; ++i) text += QChar(u'a' + i % 26);
    const auto t0 = benchtime::Clock::now();
    if (setText) box->setText(text);
    else kv::SendKeys(text, true);
    const double ms = benchtime::msSince(t0);
    if (box->Text().size() != keys) std::abort();
    benchmark::DoNotOptimize(seen);
    return ms;
}

void sendKeysRatio(benchmark::State& state, bool watched, bool multiLine = false, bool setText = false) {
    enum { Small, Large };
    benchtime::Sides sides(2);
    for (auto _ : state) {
        sides.iterate([&](int side) {
            return typeInto(int((side == Large ? 2 : 1) * state.range(0)), watched, multiLine, setText);
        });
    }
    state.counters["ms_n"] = sides.medianMs(Small);
    state.counters["ms_2n"] = sides.medianMs(Large);
    if (setText) state.counters["ratio_2n_n"] = sides.ratio(Large, Small);  // a reference, no goal
    else benchtime::Goals(state).ratio("ratio_2n_n", sides.ratio(Large, Small), 2.5);
}

void BM_SendKeysIntoATextBox(benchmark::State& state) { sendKeysRatio(state, false); }
BENCHMARK(BM_SendKeysIntoATextBox)->Arg(10000)->Iterations(benchtime::iterations(3))->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SendKeysIntoAWatchedTextBox(benchmark::State& state) { sendKeysRatio(state, true); }
BENCHMARK(BM_SendKeysIntoAWatchedTextBox)->Arg(10000)->Iterations(benchtime::iterations(3))->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SendKeysIntoAMultiLineTextBox(benchmark::State& state) { sendKeysRatio(state, false, true); }
BENCHMARK(BM_SendKeysIntoAMultiLineTextBox)->Arg(10000)->Iterations(benchtime::iterations(3))->Unit(benchmark::kMillisecond)->UseRealTime();

// The same texts set at once: Qt's layout of one long wrapped paragraph is
// itself more than linear, which is what typing into a multi-line box has
// left above 2.
void BM_SetTextOfAMultiLineTextBox(benchmark::State& state) { sendKeysRatio(state, false, true, true); }
BENCHMARK(BM_SetTextOfAMultiLineTextBox)->Arg(10000)->Iterations(benchtime::iterations(3))->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
