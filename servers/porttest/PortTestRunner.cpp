// Which test runs when: a single test, the walk over the checked rows (one
// at a time, or several servers at once), its steps, stops and end, and the
// rows coming and going under it. What the events show: PortTestEvents.cpp.
#include "servers/porttest/PortTestRunner.h"

#include "results/PortText.h"
#include "servers/porttest/IPortTestView.h"
#include "trace/TraceRequest.h"

namespace porttest {

namespace {
constexpr int kStepsPerTest = 3;  // a test sends three probes, one progress step each
const std::string kReadyText = "Ready";
}  // namespace

PortTestRunner::PortTestRunner(IPortTestView& view) : m_view(view) {}

// A test still in flight winds down on its own, as after Abandon().
PortTestRunner::~PortTestRunner() {
    RetireTest();
    RetireWalkAtOnce();
}

void PortTestRunner::BeginSingleTest() {
    m_userMessageShown = false;
    m_progressDone = 0;
    m_progressTotal = kStepsPerTest;
    m_view.ShowProgress(kStepsPerTest);
    m_countProgress = true;
}

void PortTestRunner::TestRow(int row) {
    m_currentRow = row;
    StartPortTest(row);
}

void PortTestRunner::TestServer(int row, const std::string& host, std::uint32_t port, bool withReference) {
    m_currentRow = row;
    TraceRequest request = portTestRequest(host, port);
    request.lastPort = 0;
    if (withReference) request.referenceTimeMs = m_view.ReferenceTimeMs();
    StartTest(request);
}

void PortTestRunner::StartPortTest(int row) {
    if (m_walkAtOnce) Stop(false);
    // A test still running gives way; the traces in the pane run on beside it.
    if (m_test.session && m_test.session->isRunning()) {
        Stop(false);
        m_view.StopTimer(Timer::Drain);
    }
    const std::optional<std::uint16_t> port = PortOfRow(row);
    if (!port) {
        // A single test ends here; a walk's next step moves on to the next row.
        if (!m_walking) {
            HideProgress();
            m_view.ShowStopCaption(false);
        }
        return;
    }
    TraceRequest request = portTestRequest(m_view.HostOf(row), *port);
    request.lastPort = 0;
    StartTest(request);
}

void PortTestRunner::StartTest(const TraceRequest& request) {
    // What the previous test left queued belongs to its own row: the last
    // events of a test that ended by itself finish that row; a stopped or
    // still running test's are dropped with its session. None of them reaches
    // the row about to be tested.
    if (m_test.session && !m_test.session->isStopRequested() && m_test.session->hasEnded()) DrainTest(true);
    RetireTest();

    m_test.row = m_currentRow;
    m_test.key = m_view.KeyOf(m_test.row);
    m_test.rules = results::ServerRow(m_view.CellsOf(m_test.row), m_view.PortNames());
    m_view.NoteTestResult(m_test.row, m_test.rules, nullptr);
    m_test.session = m_view.MakeSession(request);
    m_test.number = ++m_testCount;
    m_view.StartTimer(Timer::Drain);
    if (m_test.session) m_test.session->start();
}

void PortTestRunner::RetireTest() {
    if (m_test.session) m_view.Retire(std::move(m_test.session));
}

void PortTestRunner::Stop(bool rerunIfIdle) {
    if (m_walkAtOnce) {
        m_stopWalk = true;
        RetireWalkAtOnce();
        m_view.ShowStopCaption(false);
        m_view.ShowMessage("Tests stopped");
        HideProgress();
    } else if (m_test.session && !m_test.session->isStopRequested()) {
        m_stopWalk = true;
        // The worker stops at its next stop test, on its own; its events go with it.
        RetireTest();
        m_view.ShowStopCaption(false);
        m_view.ShowMessage("Tests stopped");
        HideProgress();
    } else if (rerunIfIdle) {
        RerunAll();
    }
}

void PortTestRunner::Close() {
    m_view.StopTimer(Timer::Drain);
    m_view.StopTimer(Timer::Walk);
    m_walking = false;
    Stop(false);
}

void PortTestRunner::Abandon() {
    RetireTest();
    RetireWalkAtOnce();
}

void PortTestRunner::StandAside() {
    Stop(false);
    m_view.StopTimer(Timer::Drain);
    HideProgress();
}

void PortTestRunner::Acknowledge(int test) {
    if (m_test.session && m_test.number == test) m_test.session->acknowledge();
}

void PortTestRunner::RerunAll() {
    const int count = m_view.RowCount();
    if (count == 0) return;
    m_view.ClearResultCells();
    m_test.rules.clearResults();
    Stop(false);
    int checked = 0;
    for (int r = 0; r < count; ++r) checked += m_view.IsChecked(r) ? 1 : 0;
    m_progressTotal = kStepsPerTest * checked;
    m_progressDone = 0;
    m_userMessageShown = false;
    m_view.ShowProgress(m_progressTotal);
    m_countProgress = true;
    m_stopWalk = false;
    m_view.ShowStopCaption(true);
    m_view.StartTimer(Timer::Walk);
    m_walking = true;

    if (m_view.ServersAtOnce() > 1) {
        StartWalkAtOnce();
        return;
    }
    m_currentRow = 0;
    while (m_currentRow < count && !m_view.IsChecked(m_currentRow)) ++m_currentRow;
    m_view.FollowRow(m_currentRow, true);
    if (m_currentRow < count) StartPortTest(m_currentRow);
}

void PortTestRunner::RetireWalkAtOnce() {
    ServersAtOnceWalk::retire(std::move(m_walkAtOnce),
                              [this](std::unique_ptr<ServerTestSession> s) { m_view.RetireServersAtOnce(std::move(s)); });
}

void PortTestRunner::StartWalkAtOnce() {
    std::vector<ServersAtOnceWalk::Row> rows;
    std::vector<TraceRequest> requests;
    for (int r = 0; r < m_view.RowCount(); ++r) {
        if (!m_view.IsChecked(r)) continue;
        const std::optional<std::uint16_t> port = PortOfRow(r);  // a port text that names none: "Error", no test
        if (!port) continue;
        ServersAtOnceWalk::Row row;
        row.key = m_view.KeyOf(r);
        row.row = r;
        row.request = portTestRequest(m_view.HostOf(r), *port);
        row.request.lastPort = 0;
        row.rules = results::ServerRow(m_view.CellsOf(r), m_view.PortNames());
        requests.push_back(row.request);
        rows.push_back(std::move(row));
    }
    // The walk's step ends it once every row's test has ended.
    m_currentRow = m_view.RowCount();
    if (rows.empty()) return;
    m_walkAtOnce = std::make_unique<ServersAtOnceWalk>(std::move(rows), m_view.MakeServersAtOnceSession(std::move(requests)),
                                                       [this] { return m_view.ReferenceTimeMs(); });
    m_test.number = ++m_testCount;
    m_view.StartTimer(Timer::Drain);
    m_walkAtOnce->start();
}

void PortTestRunner::HideProgress() {
    m_view.HideProgress();
    m_countProgress = false;
}

void PortTestRunner::DrainTick() {
    if (m_walkAtOnce) {
        DrainWalkAtOnce();
        return;
    }
    // An engine message or a host that does not resolve ends a test with fewer
    // than three results, so no completion check ever matches. The worker's end
    // is read before the drain: once it has returned, everything it reported is
    // queued, and the drain below shows all of it. A walk tidies up at its own end.
    const bool ended = m_test.session && m_test.session->hasEnded();
    DrainTest();
    if (ended) ShowWhyTestEnded();
    if (ended && !m_walking && m_test.session && !m_test.session->isStopRequested()) CompleteTest();
}

void PortTestRunner::WalkStep() {
    m_view.StopTimer(Timer::Walk);
    if (m_walkAtOnce) {
        // The rows fill as their tests end; the walk ends with the last of them.
        const bool ended = m_walkAtOnce->hasEnded();
        DrainWalkAtOnce();
        if (!ended) {
            m_view.StartTimer(Timer::Walk);
            return;
        }
        m_walkAtOnce.reset();
    }
    if (m_test.session && m_test.session->isRunning()) {
        m_view.StartTimer(Timer::Walk);
        return;
    }
    DrainTest();
    ShowWhyTestEnded();
    const int count = m_view.RowCount();
    m_currentRow += 1;
    while (m_currentRow < count && !m_view.IsChecked(m_currentRow)) m_currentRow += 1;
    if (m_currentRow < count && !m_stopWalk) {
        m_view.FollowRow(m_currentRow, false);
        StartPortTest(m_currentRow);
        m_view.StartTimer(Timer::Walk);
        return;
    }
    Stop(false);
    m_walking = false;
    m_currentRow = 0;
    HideProgress();
    m_view.ShowStopCaption(false);
    m_view.ShowMessage(kReadyText);
}

void PortTestRunner::OnRowInserted(int row) {
    // A test's events find their entry by its key; the walk one at a time goes
    // on below the row it tested.
    if (m_currentRow >= row && m_walking) ++m_currentRow;
}

void PortTestRunner::OnRowRemoved(int row) {
    if (m_walking && m_currentRow >= row) --m_currentRow;
}

std::optional<std::uint16_t> PortTestRunner::PortOfRow(int row) {
    const results::ServerCells cells = m_view.CellsOf(row);
    const results::PortChoice choice = results::portOfRow(cells.port, m_view.PortNumbers());
    if (choice) return choice.port;
    // Never probed on some other port: the row says why it was not probed at all.
    results::ServerRow refused(cells);
    refused.fail(choice.problem);
    m_view.ShowCells(row, refused.cells());
    m_view.ShowMessage(choice.problem);
    return std::nullopt;
}

}  // namespace porttest
