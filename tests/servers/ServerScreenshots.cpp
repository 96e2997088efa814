// Pictures for the README: a finished "Rerun All Tests" in a server list, and
// the add-server dialog with its completion drop-down open. Run under Xvfb:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/tests/servers/server_screenshots docs/images
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QScreen>
#include <QTest>

#include "servers/CTolvaneDoc.h"
#include "servers/view/AddServerDlg.h"
#include "servers/view/CTolvaneView.h"
#include "tests/servers/ViewTestHost.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);

    ViewTestHost host;
    enginetest::ManualClock clock;
    host.clock = &clock;
    CTolvaneDoc doc;
    // As the add dialog stored them; the host's scripted network answers by address.
    struct Server {
        const char* address;
        const char* service;
        const char* port;
    };
    const std::vector<Server> servers = {
        {"198.18.5.1", "http", "80"},      {"198.18.5.1", "https", "443"}, {"198.18.5.2", "smtp", "25"},
        {"198.18.5.3", "http-alt", "8080"}, {"198.18.5.4", "pop3", "110"},  {"198.18.5.1", "ssh", "22"},
        {"198.18.5.1", "lab-svc", "4711"}};
    for (const Server& s : servers)
        doc.MutableServices().emplace_back(true, QString::fromUtf8(s.address), QString::fromUtf8(s.address),
                                           QString::fromUtf8(s.service), QString::fromUtf8(s.port));
    doc.MutableServices()[5].m_bEnabled = false;
    // Each port test's SYN/ACKs: every open port here is on 198.18.5.1, one path away.
    host.rtts = {12, 18, 15};

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Marrowby Tolvane"));
    auto* view = new CTolvaneView(doc, host, &window);
    view->OnInitialUpdate();
    window.setCentralWidget(view);
    window.resize(920, 330);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;
    view->RerunAllTests();
    for (int i = 0; i < 3000 && view->IsTestBusy(); ++i) QTest::qWait(20);
    view->OnTimer(CTolvaneView::kDrainTimer);
    QTest::qWait(200);
    window.grab().save(out + QStringLiteral("/rerun-all-tests.png"));
    window.hide();

    QStringList suggestions;
    for (const char* s : {"http   [ 80 ]", "https   [ 443 ]", "http-alt   [ 8080 ]", "http-mgmt   [ 280 ]",
                          "http-rpc-epmap   [ 593 ]", "hostname   [ 101 ]", "hosts2-ns   [ 81 ]", "hp-alarm-mgr   [ 383 ]",
                          "hp-collector   [ 381 ]", "hp-managed-node   [ 382 ]", "smtp   [ 25 ]", "ssh   [ 22 ]"})
        suggestions << QString::fromUtf8(s);
    AddServerDlg dlg(suggestions);
    dlg.m_host = QStringLiteral("server.lab");
    dlg.move(200, 200);
    dlg.show();
    if (!QTest::qWaitForWindowExposed(&dlg)) return 1;
    dlg.activateWindow();
    dlg.PortEdit()->setFocus();
    QTest::keyClicks(dlg.PortEdit(), QStringLiteral("h"));
    QTest::keyClick(dlg.PortEdit(), Qt::Key_Down);
    QTest::keyClick(dlg.PortEdit(), Qt::Key_Down);
    QTest::qWait(400);
    const QRect area = dlg.frameGeometry().united(dlg.PortCompleter().List()->frameGeometry()).adjusted(-8, -8, 8, 8);
    QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .save(out + QStringLiteral("/add-server-dialog.png"));
    return 0;
}
