// One run's side of a session helper's conversation (HelperConversation), on
// the run's own thread: the lines the reader hands it go to its sink, its stop
// and acknowledgements go to the helper under its tag, and it fails as a lone
// helper's run fails (TraceRunFailure) when the helper ends under it, stops
// answering, or says what it should not.
//
//   TaggedRun run(conversation, tag, *pending, output, request.timeoutMs);
//   if (run.exchange() == TaggedRun::End::Ended && !run.deferred()) return;
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "probeclient/HelperConversation.h"
#include "trace/ITraceOutput.h"

class TaggedRun {
public:
    enum class End { Ended, Deferred };

    TaggedRun(HelperConversation& conversation, probe::Tag tag, PendingRun& pending, ITraceOutput& output,
              std::uint32_t probeTimeoutMs);

    // Returns how the helper ended the run; throws TraceRunFailure.
    End exchange();
    // The helper handed the request back untested, for a fresh helper.
    bool deferred() const { return deferred_; }

private:
    std::optional<End> handle(const std::string& line);
    void killHelper(std::string problem);
    [[noreturn]] void fail(const std::string& problem, bool quietly);

    HelperConversation& conversation_;
    const probe::Tag tag_;
    PendingRun& pending_;
    ITraceOutput& output_;
    const std::chrono::milliseconds silenceLimit_;
    bool stopSent_ = false;
    bool runBegun_ = false;
    bool walkOpen_ = false;
    bool deferred_ = false;
    bool killAsked_ = false;
    std::optional<std::string> failed_;
    std::optional<std::string> refused_;
};
