// The window program left idle with a 10,000-server list open: its CPU over ten
// seconds, on the offscreen platform, from /proc. Nothing is tested or sent.
//   build/bench/lab/window_idle_bench          (run_lab_bench.sh runs it too)
#include <signal.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <thread>

#include "bench/lab/Processes.h"
#include "servers/CTolvaneDoc.h"

using namespace labbench;

namespace {

double idleShare(const std::string& list, double settleMs, double measureMs) {
    Program p = start({TOLVANE_APP_PATH, list});
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(settleMs)));
    const double cpu0 = cpuNs(p.pid), t0 = nowMonoMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(measureMs)));
    const double cpu1 = cpuNs(p.pid), t1 = nowMonoMs();
    finish(p, SIGTERM);
    return 100.0 * (cpu1 - cpu0) / 1e6 / (t1 - t0);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir home;
    // A settings store of its own: the defaults, and nothing of the user's changed.
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", home.path().toLocal8Bit().constData(), 1);
    std::printf("\n11. The window program idle with a server list open (offscreen, 3 s to settle, 10 s measured)\n");
    for (const int servers : {10, 10000}) {
        const QString path = home.filePath(QStringLiteral("list-%1.srt").arg(servers));
        std::vector<CTCPService> rows;
        for (int i = 0; i < servers; ++i)
            rows.emplace_back(true, QStringLiteral("server-%1.lab").arg(i),
                              QStringLiteral("198.18.%1.%2").arg(i / 250).arg(i % 250 + 1), QStringLiteral("http"),
                              QStringLiteral("80"));
        if (!CTolvaneDoc::SaveRows(path, rows)) {
            std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
            return 1;
        }
        const double share = idleShare(path.toStdString(), 3000, 10000);
        std::printf("    %5d rows   %.2f %% of one core\n", servers, share);
    }
    return 0;
}
