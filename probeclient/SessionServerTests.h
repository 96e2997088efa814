// A list's port tests through a ProbeHelperSession, for a front end that keeps
// one helper for its life (the watcher): each server is a run of its own under
// its own tag, up to atOnce of them in flight (every one, for a list of quick
// tests), and the helper's walk runs them side by side through its captures as
// the multi-request form (ProbeHelperBatch) would, without starting a helper
// for every list.
//
//   ProbeHelperSession helpers(findProbeHelper(), ProbeHelperSession::kQuietEnd, kMostServersAtOnce);
//   ServerTestSession session(requests, 16, serverTestsThroughSession(helpers));
//
// A run that fails (the helper could not start, ended under it, said what it
// should not) ends its server with the failure's text, as a lone run fails.
#pragma once

#include "probeclient/ProbeHelperSession.h"
#include "trace/ServerTestSession.h"

// helpers must outlive every session the runner serves.
ServerTestSession::Runner serverTestsThroughSession(ProbeHelperSession& helpers);
