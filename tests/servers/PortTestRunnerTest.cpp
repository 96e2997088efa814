// The port-test runner without widgets: scripted events into the sessions it
// asks for, a recording view for what it shows. Each session's worker is held
// until the script lets it return, so "still running" and "ended" are steps of
// the script, not races.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Thread.h"
#include "servers/porttest/IPortTestView.h"
#include "servers/porttest/PortTestRunner.h"
#include "trace/GUITraceOutput.h"
#include "trace/RunSession.h"

namespace {

using porttest::PortTestRunner;
using porttest::Timer;

// Waits (bounded) until the script lets it go or a stop arrives.
class HeldWorker : public thread::Thread {
public:
    std::atomic<bool> released{false};

protected:
    void run() override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!released.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

bool WaitUntilReturned(const HeldWorker& worker) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (worker.isRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !worker.isRunning();
}

struct Row {
    bool checked = true;
    std::string host;
    results::ServerCells cells;
    std::string tip;
    std::uint64_t key = 0;  // given by the script's start and its insertions
};

class RecordingView : public porttest::IPortTestView {
public:
    std::vector<Row> rows;
    std::vector<std::string> messages;
    std::vector<int> positions;
    bool progressShown = false;
    bool stopCaption = false;
    bool walkTimer = false;
    std::vector<std::string> hostsTested;
    std::vector<std::string> userMessages;
    std::vector<HeldWorker*> workers;  // one per session made, in order
    std::vector<RunSession*> sessions;
    std::vector<std::unique_ptr<RunSession>> retired;

    ~RecordingView() override {
        for (HeldWorker* w : workers) w->released = true;
        for (HeldWorker* w : workers) WaitUntilReturned(*w);
    }

    int RowCount() const override { return static_cast<int>(rows.size()); }
    std::uint64_t KeyOf(int row) const override { return rows.at(row).key; }
    int RowOfKey(std::uint64_t key, int) const override {
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (rows[r].key == key) return static_cast<int>(r);
        return -1;
    }
    bool IsChecked(int row) const override { return rows.at(row).checked; }
    std::string HostOf(int row) const override { return rows.at(row).host; }
    results::ServerCells CellsOf(int row) const override { return rows.at(row).cells; }
    void ShowCells(int row, const results::ServerCells& cells) override {
        if (row < 0 || row >= RowCount()) return;
        rows[row].cells = cells;
        rows[row].tip = cells.reason;
    }
    void ShowStatusTip(int row, const std::string& tip) override { rows.at(row).tip = tip; }
    void ClearResultCells() override {
        for (Row& r : rows) r.cells.status = r.cells.rtt = r.cells.performance = r.tip = "";
    }
    void FollowRow(int, bool) override {}
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void ShowProgress(int) override { progressShown = true; }
    void SetProgress(int position) override { positions.push_back(position); }
    void HideProgress() override { progressShown = false; }
    void ShowStopCaption(bool stop) override { stopCaption = stop; }
    void ShowUserMessage(const std::string& text, int) override { userMessages.push_back(text); }
    void StartTimer(Timer t) override {
        if (t == Timer::Walk) walkTimer = true;
    }
    void StopTimer(Timer t) override {
        if (t == Timer::Walk) walkTimer = false;
    }
    std::unique_ptr<RunSession> MakeSession(TraceRequest request) override {
        hostsTested.push_back(request.host + ":" + std::to_string(request.firstPort));
        auto queue = std::make_unique<RunSession::EventQueue>();
        auto sink = std::make_unique<GUITraceOutput>(*queue);
        auto worker = std::make_unique<HeldWorker>();
        workers.push_back(worker.get());
        auto session = std::make_unique<RunSession>(std::move(queue), std::move(sink), std::move(worker));
        sessions.push_back(session.get());
        return session;
    }
    void Retire(std::unique_ptr<RunSession> session) override {
        session->requestStop();
        retired.push_back(std::move(session));
    }
    std::uint32_t ReferenceTimeMs() override { return 250; }
    results::CatalogueLookup PortNames() override { return {}; }
    results::CatalogueLookup PortNumbers() override { return {}; }
};

// One step of a script.
enum class Do { Single, Walk, Report, Release, Drain, Step, Stop, InsertAbove, EditElsewhere };

struct Step {
    Do what;
    int row = 0;                          // Single, InsertAbove, EditElsewhere
    std::vector<GUITraceEvent> events {};  // Report: into the newest session's queue
};

GUITraceEvent Started(std::uint16_t port) {
    GUITraceEvent e;
    e.kind = EventKind::TraceStarted;
    e.address = net::InetAddress(0xC6120501u, 0);  // 198.18.5.1
    e.port = port;
    return e;
}
GUITraceEvent Answer(std::int32_t kind, int probe, int rttMs) {
    GUITraceEvent e;
    e.kind = kind;
    e.rttMs = rttMs;
    e.probeIndex = probe;
    return e;
}
GUITraceEvent Finished() {
    GUITraceEvent e;
    e.kind = EventKind::TraceFinished;
    return e;
}
GUITraceEvent UserMessage() {
    GUITraceEvent e;
    e.kind = EventKind::UserMessage;
    e.text = "no capture";
    return e;
}
std::vector<GUITraceEvent> OpenTest(std::uint16_t port) {
    return {Started(port), Answer(EventKind::PortOpen, 0, 4), Answer(EventKind::PortOpen, 1, 6),
            Answer(EventKind::PortOpen, 2, 5), Finished()};
}

struct Case {
    const char* name;
    std::vector<Row> rows;
    std::vector<Step> script;
    // What the view shows at the end.
    std::vector<std::string> statuses;  // per row
    std::vector<std::string> messages;
    std::vector<int> positions;
    std::vector<std::string> hostsTested;
    bool stopCaption;
    bool progressShown;
    bool walking;
    bool sessionKept;  // the runner still holds a session
};

Row Server(const char* host, const char* port, bool checked = true) {
    Row r;
    r.checked = checked;
    r.host = host;
    r.cells.port = port;
    return r;
}

const std::string kConnecting80 = "Connecting to a on port [80]";

const Case kCases[] = {
    {"a single test: three answers, then the completion check ends it",
     {Server("a", "80")},
     {{Do::Single}, {Do::Report, 0, OpenTest(80)}, {Do::Drain}},
     {"Open"}, {kConnecting80, "Ready"}, {1, 2, 3}, {"a:80"}, false, false, false, true},
    {"a single test whose worker returned short of three results ends on the next tick",
     {Server("a", "80")},
     {{Do::Single}, {Do::Report, 0, {Started(80), Answer(EventKind::PortOpen, 0, 4)}}, {Do::Drain},
      {Do::Release}, {Do::Drain}},
     {"Open"}, {kConnecting80, "Ready"}, {1}, {"a:80"}, false, false, false, true},
    {"a stop during a single test: the session goes, the bar hides, \"Tests stopped\"",
     {Server("a", "80")},
     {{Do::Single}, {Do::Report, 0, {Started(80), Answer(EventKind::PortOpen, 0, 4)}}, {Do::Drain}, {Do::Stop}},
     {"Open"}, {kConnecting80, "Tests stopped"}, {1}, {"a:80"}, false, false, false, false},
    {"a port cell that names no port: \"Error\" and why, and no session",
     {Server("a", "no such port")},
     {{Do::Single}},
     {"Error"}, {}, {}, {}, false, false, false, false},
    {"a walk tests the checked rows only, in order, and ends on \"Ready\"",
     {Server("a", "80"), Server("b", "81", false), Server("c", "82")},
     {{Do::Walk}, {Do::Report, 0, OpenTest(80)}, {Do::Release}, {Do::Step},
      {Do::Report, 0, {Started(82), Answer(EventKind::PortClosed, 0, 3), Answer(EventKind::PortClosed, 1, 3),
                       Answer(EventKind::PortClosed, 2, 3), Finished()}},
      {Do::Release}, {Do::Step}},
     {"Open", "", "Closed"},
     // The last row's completion check says "Ready", and so does the walk's end.
     {kConnecting80, "Connecting to c on port [82]", "Ready", "Ready"}, {1, 2, 3, 4, 5, 6}, {"a:80", "c:82"},
     false, false, false, true},
    {"a walk step waits while the row's worker still runs",
     {Server("a", "80"), Server("c", "82")},
     {{Do::Walk}, {Do::Step}, {Do::Step}},
     {"", ""}, {}, {}, {"a:80"}, true, true, true, true},
    {"a stop during a walk: the next step tests no further row",
     {Server("a", "80"), Server("c", "82")},
     {{Do::Walk}, {Do::Report, 0, {Started(80)}}, {Do::Drain}, {Do::Stop}, {Do::Step}},
     {"", ""}, {kConnecting80, "Tests stopped", "Ready"}, {}, {"a:80"}, false, false, false, false},
    {"a walk whose rows all meet the capture problem says it once",
     {Server("a", "80"), Server("c", "82")},
     {{Do::Walk}, {Do::Report, 0, {UserMessage()}}, {Do::Drain}, {Do::Release}, {Do::Step},
      {Do::Report, 0, {UserMessage()}}, {Do::Drain}, {Do::Release}, {Do::Step}},
     // The last row's test, without a result, is still the walk's to stop at its end.
     {"", ""}, {"Tests stopped", "Ready"}, {}, {"a:80", "c:82"}, false, false, false, false},
    {"leftovers of a test that ended by itself finish its own row, not the next one's",
     {Server("a", "80"), Server("c", "82")},
     {{Do::Single, 0}, {Do::Report, 0, OpenTest(80)}, {Do::Release}, {Do::Single, 1}},
     {"Open", ""}, {}, {}, {"a:80", "c:82"}, false, true, false, true},
    {"a row inserted above the tested one: the events follow their row",
     {Server("a", "80"), Server("c", "82")},
     {{Do::Single, 1}, {Do::InsertAbove, 0}, {Do::Report, 0, OpenTest(82)}, {Do::Drain}},
     {"", "", "Open"}, {"Connecting to c on port [82]", "Ready"}, {1, 2, 3}, {"c:82"}, false, false, false, true},
    {"the tested row edited in another window: its events reach no row, the test still ends",
     {Server("a", "80")},
     {{Do::Single, 0}, {Do::EditElsewhere, 0}, {Do::Report, 0, OpenTest(80)}, {Do::Drain}},
     {""}, {"Ready"}, {1, 2, 3}, {"a:80"}, false, false, false, true},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PortTestRunnerScripts : public ::testing::TestWithParam<Case> {};

TEST_P(PortTestRunnerScripts, ShowWhatTheEventsSay) {
    const Case& c = GetParam();
    SCOPED_TRACE(c.name);
    RecordingView view;
    view.rows = c.rows;
    std::uint64_t keys = 0;
    for (Row& r : view.rows) r.key = ++keys;
    PortTestRunner runner(view);
    for (const Step& s : c.script) {
        switch (s.what) {
        case Do::Single:
            runner.BeginSingleTest();
            runner.TestRow(s.row);
            break;
        case Do::Walk: runner.RerunAll(); break;
        case Do::Report:
            ASSERT_FALSE(view.sessions.empty());
            for (const GUITraceEvent& e : s.events) view.sessions.back()->queue()->push(e);
            break;
        case Do::Release:
            ASSERT_FALSE(view.workers.empty());
            view.workers.back()->released = true;
            ASSERT_TRUE(WaitUntilReturned(*view.workers.back()));
            break;
        case Do::Drain: runner.DrainTick(); break;
        case Do::Step: runner.WalkStep(); break;
        case Do::Stop: runner.Stop(false); break;
        case Do::InsertAbove:
            view.rows.insert(view.rows.begin() + s.row, Server("new", "90"));
            view.rows[s.row].key = ++keys;
            runner.OnRowInserted(s.row);
            break;
        case Do::EditElsewhere:
            view.rows[s.row] = Server("a", "81");  // another version of the entry
            view.rows[s.row].key = ++keys;
            break;
        }
    }
    std::vector<std::string> statuses;
    for (const Row& r : view.rows) statuses.push_back(r.cells.status);
    EXPECT_EQ(statuses, c.statuses);
    // A port cell that names no port leaves its reason on the row and in the status bar.
    std::vector<std::string> messages = view.messages;
    if (!c.statuses.empty() && c.statuses[0] == "Error") {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], view.rows[0].cells.reason);
        EXPECT_FALSE(messages[0].empty());
        messages.clear();
    }
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(view.positions, c.positions);
    EXPECT_EQ(view.hostsTested, c.hostsTested);
    EXPECT_EQ(view.stopCaption, c.stopCaption);
    EXPECT_EQ(view.progressShown, c.progressShown);
    EXPECT_EQ(runner.IsWalking(), c.walking);
    EXPECT_EQ(view.walkTimer, c.walking);
    EXPECT_EQ(runner.Session() != nullptr, c.sessionKept);
    EXPECT_LE(view.userMessages.size(), 1u);
    for (const auto& retired : view.retired) EXPECT_TRUE(retired->isStopRequested());
}

INSTANTIATE_TEST_SUITE_P(Scripts, PortTestRunnerScripts, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return "case" + std::to_string(info.index);
                         });

}  // namespace
