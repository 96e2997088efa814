// A host for server list views under test: a real trace pane in a real main
// window, a real catalogue read from small files, the status-bar calls kept as
// state, and runs carried out in this process against a scripted packet
// interface whose answers depend on the destination address:
//   198.18.5.1 open, .2 closed, .3 silent (each probe times out), .4 the
//   network says "no route"; any other destination answers open. Names ending
//   in ".invalid" do not resolve: the run fails as the resolver's refusal makes
//   it fail, without asking the resolver.
// A ManualClock (optional) makes every wait instant and every round trip exact.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <fstream>
#include <vector>

#include "catalogue/PortCatalogue.h"
#include "net/SocketException.h"
#include "servers/view/IServerViewHost.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/PortTextCases.h"
#include "traceview/COutputWnd.h"

class ViewTestHost : public IServerViewHost {
public:
    ViewTestHost() {
        m_frame.resize(900, 700);
        m_pane = new COutputWnd(&m_frame);
        m_frame.addDockWidget(Qt::BottomDockWidgetArea, m_pane);
        WriteCatalogue();
        m_settings.hopCount = 4;
        m_settings.probesPerHop = 3;
        m_settings.referenceTimeMs = 250;
    }

    // Status bar, as the view left it.
    QString message;
    bool progressShown = false;
    int progressTotal = -1;
    int progressPosition = 0;
    std::vector<int> positions;  // every position set, in order

    bool active = true;                 // the view counts as the active one
    enginetest::ManualClock* clock = nullptr;
    std::vector<std::uint32_t> rtts;    // per SYN for open answers when not empty ("0" means silent)
    bool sendFails = false;             // every send raises, as on a capture that could not open
    std::atomic<int> runs{0};
    bool captureFails = false;          // every run meets a capture that cannot open or send
    // When not empty: a port test reports an open answer per entry by itself, each
    // timed by the kernel in µs as given (the scripted interface has no kernel clock).
    std::vector<std::uint32_t> kernelRttsUs;

    void SetMessageText(const QString& text) override { message = text; }
    void EnablePaneProgressBar(int total) override {
        progressShown = true;
        progressTotal = total;
    }
    void DisablePaneProgressBar() override {
        progressShown = false;
        progressTotal = -1;
    }
    void SetPaneProgress(int position) override {
        progressPosition = position;
        positions.push_back(position);
    }
    COutputWnd* GetTracePane() override { return m_pane; }
    bool IsActiveView(const QWidget*) override { return active; }
    const PortCatalogue* GetCatalogue() override { return &m_catalogue; }
    TraceRequest GetTraceSettings() override { return m_settings; }
    std::unique_ptr<TraceRunner> MakeRunner() override {
        runs++;
        if (!kernelRttsUs.empty()) return std::make_unique<KernelTimedAnswers>(kernelRttsUs);
        enginetest::ManualClock* c = clock;
        const std::vector<std::uint32_t> script = rtts;
        const bool failing = sendFails;
        const bool noCapture = captureFails;
        return std::make_unique<UnresolvedNames>(std::make_unique<InProcessTraceRunner>([c, script, failing, noCapture] {
            enginetest::ScriptedPacketInterface::Script s;
            s.responder = Responder(script);
            s.sendFails = failing || noCapture;
            s.openFails = noCapture;
            return std::make_unique<enginetest::ScriptedPacketInterface>(c, s);
        }));
    }

    // The same scripted network for a walk with several servers at once, through one interface.
    ServerTestSession::Runner MakeServerTestsRunner() override {
        runs++;
        enginetest::ManualClock* c = clock;
        const std::vector<std::uint32_t> script = rtts;
        const bool noCapture = captureFails || sendFails;
        return [c, script, noCapture](std::vector<TraceRequest>& requests, ServerTestSinks& sinks, std::size_t n) {
            // Names that nobody knows end their server as the resolver's refusal does; the rest run.
            UnresolvedSkipped known(sinks);
            std::vector<TraceRequest> resolvable;
            for (std::size_t i = 0; i < requests.size(); ++i) {
                if (requests[i].host.ends_with(".invalid")) {
                    sinks.serverEnded(i, "Host not found: " + requests[i].host);
                } else {
                    known.indexes.push_back(i);
                    resolvable.push_back(requests[i]);
                }
            }
            runServerTests(resolvable, known, n, [c, script, noCapture] {
                enginetest::ScriptedPacketInterface::Script s;
                s.responder = Responder(script);
                s.sendFails = s.openFails = noCapture;
                return std::make_unique<enginetest::ScriptedPacketInterface>(c, s);
            });
        };
    }

    TraceRequest& Settings() { return m_settings; }
    PortCatalogue& Catalogue() { return m_catalogue; }
    QMainWindow& Frame() { return m_frame; }

private:
    // The sinks of the servers that were run, by their index in the whole list.
    struct UnresolvedSkipped : ServerTestSinks {
        explicit UnresolvedSkipped(ServerTestSinks& all) : all(all) {}
        ITraceOutput& server(std::size_t i) override { return all.server(indexes.at(i)); }
        void serverEnded(std::size_t i, const std::string& failure) override { all.serverEnded(indexes.at(i), failure); }
        bool isStopRequested() override { return all.isStopRequested(); }
        int stopDescriptor() override { return all.stopDescriptor(); }
        ServerTestSinks& all;
        std::vector<std::size_t> indexes;
    };

    // What the engine's name look-up raises for a name nobody knows.
    class UnresolvedNames : public TraceRunner {
    public:
        explicit UnresolvedNames(std::unique_ptr<TraceRunner> next) : m_next(std::move(next)) {}
        void run(TraceRequest& request, ITraceOutput& output) override {
            const std::string suffix = ".invalid";
            const std::string& host = request.host;
            if (host.size() >= suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0)
                throw net::SocketException("InetAddress::hostToAddr", 11001);
            m_next->run(request, output);
        }

    private:
        std::unique_ptr<TraceRunner> m_next;
    };

    // A port test whose answers come with the kernel's µs times.
    class KernelTimedAnswers : public TraceRunner {
    public:
        explicit KernelTimedAnswers(std::vector<std::uint32_t> us) : m_us(std::move(us)) {}
        void run(TraceRequest& request, ITraceOutput& output) override {
            const net::InetAddress destination = resolveDestination(request);
            output.traceStarted(destination, request.startFlag, 1, 0);
            output.hopStarted(request.firstTtl);
            for (std::uint32_t k = 0; k < m_us.size(); ++k) {
                output.probeRoundTrip(k, m_us[k]);
                output.destinationReply(destination, k, m_us[k] / 1000, true);
            }
            output.traceFinished(destination);
        }

    private:
        std::vector<std::uint32_t> m_us;
    };

    static enginetest::Responder Responder(std::vector<std::uint32_t> script) {
        auto syns = std::make_shared<std::size_t>(0);
        return [script, syns](const ProbePacket& sent) -> std::vector<enginetest::ScriptedReply> {
            if (!sent.tcp().syn()) return {};
            const std::uint32_t dest = sent.ip().destination().get();
            const std::uint32_t ttl = sent.ip().timeToLive().get();
            if (ttl < 100) {  // a trace route: routers 198.18.1.1, .2.1 before the server
                if (ttl <= 2) return {{3, enginetest::icmpError(sent, 11, enginetest::ip("198.18.1.1") + (ttl - 1) * 256)}};
            }
            switch (dest & 0xFF) {
            case 2: return {{4, enginetest::tcpReply(sent, 0x14)}};
            case 3: return {};
            case 4: return {{2, enginetest::icmpError(sent, 3, dest, 0)}};
            default: break;
            }
            std::uint32_t rtt = 5;
            if (!script.empty()) {
                rtt = script[std::min(*syns, script.size() - 1)];
                ++*syns;
                if (rtt == 0) return {};
            }
            return {{rtt, enginetest::tcpReply(sent, 0x12)}};
        };
    }

    void WriteCatalogue() {
        const std::string wellKnown = m_dir.filePath(QStringLiteral("wellknownports.txt")).toStdString();
        std::ofstream(wellKnown) << porttext_cases::kWellKnownList;
        const std::string suggestions = m_dir.filePath(QStringLiteral("windowsports.txt")).toStdString();
        std::ofstream(suggestions) << "lab-svc   [ 4711 ]\nhttp   [ 80 ]\nsmtp   [ 25 ]\n";
        m_catalogue.loadWellKnownPorts(wellKnown);
        m_catalogue.loadWindowsPorts(suggestions);
    }

    QTemporaryDir m_dir;
    QMainWindow m_frame;
    COutputWnd* m_pane = nullptr;  // owned by m_frame
    PortCatalogue m_catalogue;
    TraceRequest m_settings;
};
