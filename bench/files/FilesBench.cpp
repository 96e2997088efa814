// Load and save of a 10,000-server list through real files, the load of the
// shipped well-known list, and catalogue lookups against a small and the full
// table (a lookup's cost must not depend on the catalogue's size).
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <string>

#include "catalogue/PortCatalogue.h"
#include "servers/CTolvaneDoc.h"

namespace {

std::vector<CTCPService> tenThousandServers() {
    std::vector<CTCPService> rows;
    rows.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        const QString address = QStringLiteral("198.18.%1.%2").arg(i / 250).arg(i % 250 + 1);
        rows.push_back({i % 3 != 0, QStringLiteral("server-%1.lab.example").arg(i), address,
                        QStringLiteral("http-alt"), QStringLiteral("8080")});
    }
    return rows;
}

void BM_SaveTenThousandServers(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("big.srt");
    CTolvaneDoc doc;
    doc.MutableServices() = tenThousandServers();
    for (auto _ : state) {
        if (!doc.Save(path)) state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveTenThousandServers)->Unit(benchmark::kMillisecond);

void BM_LoadTenThousandServers(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("big.srt");
    if (!CTolvaneDoc::SaveRows(path, tenThousandServers())) state.SkipWithError("save failed");
    for (auto _ : state) {
        CTolvaneDoc doc;
        if (!doc.Load(path)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(doc.Services().data());
    }
}
BENCHMARK(BM_LoadTenThousandServers)->Unit(benchmark::kMillisecond);

const std::string kWellKnown = std::string(TOLVANE_SOURCE_DATA) + "/wellknownports.txt";

void BM_LoadWellKnownList(benchmark::State& state) {
    for (auto _ : state) {
        PortCatalogue cat;
        if (!cat.loadWellKnownPorts(kWellKnown)) state.SkipWithError("no wellknownports.txt");
        benchmark::DoNotOptimize(cat.portToName.size());
    }
}
BENCHMARK(BM_LoadWellKnownList)->Unit(benchmark::kMillisecond);

// Arg 0: a ten-entry table; arg 1: the full shipped list.
void BM_LookupPortToName(benchmark::State& state) {
    PortCatalogue cat;
    std::u16string key = u"8080";
    if (state.range(0) == 0) {
        catalogue::TextTable byPort, byName;
        catalogue::parseWellKnownList("a 8080/tcp\nb 1/tcp\nc 2/tcp\nd 3/tcp\ne 4/tcp\n"
                                      "f 5/tcp\ng 6/tcp\nh 7/tcp\ni 8/tcp\nj 9/tcp\n",
                                      byPort, byName);
        cat.portToName.publish(std::make_unique<catalogue::TextTable>(std::move(byPort)));
    } else {
        cat.loadWellKnownPorts(kWellKnown);
    }
    state.counters["entries"] = static_cast<double>(cat.portToName.size());
    std::u16string name;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cat.portToName.lookup(key, name));
    }
}
BENCHMARK(BM_LookupPortToName)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
