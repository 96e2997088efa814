// Pictures for the README: a finished "Rerun All Tests" in a server list, and
// the add-server dialog with its completion drop-down open. Run under Xvfb:
//   xvfb-run -s "-screen 0 1280x900x24" build/tests/servers/server_screenshots docs/images
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QScreen>
#include <QTest>

#include "app/AddServerDlg.h"
#include "servers/CTolvaneDoc.h"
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
    const std::vector<std::pair<const char*, const char*>> servers = {
        {"198.18.5.1", "80"}, {"198.18.5.1", "443"}, {"198.18.5.2", "25"}, {"198.18.5.3", "8080"},
        {"198.18.5.4", "110"}, {"198.18.5.1", "22"}, {"198.18.5.1", "4711"}};
    for (const auto& [name, port] : servers)
        doc.MutableServices().emplace_back(true, QString::fromUtf8(name), QString(), QString(), QString::fromUtf8(port));
    doc.MutableServices()[5].m_bEnabled = false;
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
