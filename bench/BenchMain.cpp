// Entry point of every benchmark program: a private home for the process, a
// QApplication on the offscreen platform and German regional settings, as in
// the tests.
#include "Timing.h"
#include "platform/object/Regional.h"
#include "support/TestSandbox.h"

#include <QApplication>
#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    kvtest::enterSandbox(argv[0]);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kv::setRegionalLocale(QLocale(QLocale::German, QLocale::Germany));
    // A smoke run gives the benchmarks without a fixed count the shortest
    // time; a flag given on the command line still wins.
    std::vector<char*> args(argv, argv + argc);
    char smokeTime[] = "--benchmark_min_time=0.001";
    if (benchtime::smokeRun()) args.insert(args.begin() + 1, smokeTime);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
