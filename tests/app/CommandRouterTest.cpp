// The routing chain with fake targets: which of view, frame and application
// runs a command, and what the command shows, for each state of the view.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "app/CommandRouter.h"
#include "shell/Resource.h"

namespace {

// Handles the commands of its table; the flag is what its update handler says.
class FakeTarget : public ICommandTarget {
public:
    std::map<int, bool> enabled;
    std::map<int, QString> texts;
    std::vector<int> ran;

    bool OnCommand(int id) override {
        if (!enabled.contains(id)) return false;
        ran.push_back(id);
        return true;
    }
    bool OnUpdateCommand(int id, CCmdUI& ui) override {
        if (!enabled.contains(id)) return false;
        ui.Enable(enabled[id]);
        if (texts.contains(id)) ui.SetText(texts[id]);
        return true;
    }
};

enum class ViewState { None, Idle, Testing };
enum class Runner { Nobody, View, Frame, App };

struct Case {
    int id;
    ViewState view;
    bool enabled;
    Runner runs;
    const char* text = "";
};

constexpr int kUnknown = 4711;

// The server list's rules in small: with a test in progress Add Server waits,
// Copy goes on; the trace pane's Stop says what it will do.
FakeTarget MakeView(ViewState state) {
    FakeTarget v;
    v.enabled = {{ids::kAddServer, state == ViewState::Idle}, {ids::kEditCopy, true}, {ids::kTraceStop, true},
                 {ids::kTraceDelete, true}};
    v.texts = {{ids::kTraceStop, state == ViewState::Testing ? "Stop" : "Rerun"}};
    return v;
}

const Case kCases[] = {
    // A view command: only with a view, and only as its rules allow.
    {ids::kAddServer, ViewState::None, false, Runner::Nobody},
    {ids::kAddServer, ViewState::Idle, true, Runner::View},
    {ids::kAddServer, ViewState::Testing, false, Runner::Nobody},
    {ids::kEditCopy, ViewState::Testing, true, Runner::View},
    // The view speaks first where the frame also has a handler.
    {ids::kTraceDelete, ViewState::Idle, true, Runner::View},
    {ids::kTraceDelete, ViewState::None, true, Runner::Frame},
    // Frame commands, whatever the view's state.
    {ids::kTraceSettings, ViewState::None, true, Runner::Frame},
    {ids::kTraceSettings, ViewState::Testing, true, Runner::Frame},
    // The frame's Save needs a document window.
    {ids::kFileSave, ViewState::None, false, Runner::Nobody},
    {ids::kFileSave, ViewState::Idle, true, Runner::Frame},
    // The application's, past view and frame.
    {ids::kFileNew, ViewState::Testing, true, Runner::App},
    {ids::kAppAbout, ViewState::None, true, Runner::App},
    // A text set by the handler comes with the state.
    {ids::kTraceStop, ViewState::Testing, true, Runner::View, "Stop"},
    {ids::kTraceStop, ViewState::Idle, true, Runner::View, "Rerun"},
    // Nobody's command shows disabled and runs nowhere.
    {kUnknown, ViewState::Idle, false, Runner::Nobody},
};

class CommandRouting : public ::testing::TestWithParam<Case> {};

TEST_P(CommandRouting, TheFirstHandlerInTheChainDecidesAndRuns) {
    const Case& c = GetParam();
    FakeTarget view = MakeView(c.view);
    FakeTarget frame;
    frame.enabled = {{ids::kTraceSettings, true}, {ids::kTraceDelete, true}, {ids::kFileSave, c.view != ViewState::None}};
    FakeTarget app;
    app.enabled = {{ids::kFileNew, true}, {ids::kAppAbout, true}};
    CommandRouter router([&]() -> ICommandTarget* { return c.view == ViewState::None ? nullptr : &view; },
                         [&]() -> ICommandTarget* { return &frame; }, [&]() -> ICommandTarget* { return &app; });

    const CCmdUI ui = router.Query(c.id);
    EXPECT_EQ(ui.enabled, c.enabled);
    EXPECT_EQ(ui.text, QString::fromUtf8(c.text));
    EXPECT_EQ(router.Route(c.id), c.runs != Runner::Nobody);

    const std::vector<int> once{c.id};
    EXPECT_EQ(view.ran, c.runs == Runner::View ? once : std::vector<int>{});
    EXPECT_EQ(frame.ran, c.runs == Runner::Frame ? once : std::vector<int>{});
    EXPECT_EQ(app.ran, c.runs == Runner::App ? once : std::vector<int>{});
}

INSTANTIATE_TEST_SUITE_P(Chain, CommandRouting, ::testing::ValuesIn(kCases));

// Without an application object (a frame made alone) the chain ends at the frame.
TEST(CommandRoutingAlone, NoApplicationLeavesItsCommandsDisabled) {
    FakeTarget frame;
    frame.enabled = {{ids::kTraceSettings, true}};
    CommandRouter router([] { return nullptr; }, [&]() -> ICommandTarget* { return &frame; }, [] { return nullptr; });
    EXPECT_FALSE(router.Query(ids::kFileNew).enabled);
    EXPECT_FALSE(router.Route(ids::kFileNew));
    EXPECT_TRUE(router.Route(ids::kTraceSettings));
}

// A trace with the focus takes Copy and Export before the view; what it does
// not handle goes on down the chain, and without the focus it is not asked.
TEST(CommandRoutingFocus, TheFocusedPaneSpeaksFirst) {
    FakeTarget trace;
    trace.enabled = {{ids::kEditCopy, true}, {ids::kFileExport, false}};
    FakeTarget view = MakeView(ViewState::Idle);
    view.enabled[ids::kFileExport] = true;
    FakeTarget frame;
    bool focused = true;
    CommandRouter router([&]() -> ICommandTarget* { return &view; }, [&]() -> ICommandTarget* { return &frame; },
                         [] { return nullptr; }, [&]() -> ICommandTarget* { return focused ? &trace : nullptr; });
    EXPECT_TRUE(router.Route(ids::kEditCopy));
    EXPECT_FALSE(router.Query(ids::kFileExport).enabled) << "an empty trace has nothing to export";
    EXPECT_TRUE(router.Route(ids::kAddServer));
    EXPECT_EQ(trace.ran, std::vector<int>{ids::kEditCopy});
    EXPECT_EQ(view.ran, std::vector<int>{ids::kAddServer});
    focused = false;
    EXPECT_TRUE(router.Route(ids::kFileExport));
    EXPECT_EQ(view.ran, (std::vector<int>{ids::kAddServer, ids::kFileExport}));
}

}  // namespace
