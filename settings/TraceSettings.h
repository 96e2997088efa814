// The three trace settings: maximum hops, probes per hop and the reference time
// against which round-trip times are rated. Held as TraceRequest records, of
// which only hopCount, probesPerHop and referenceTimeMs mean anything here.
//
// Persisted as integers under "TraceSettings" ("MaxHops", "PingsPerHop",
// "SlowResponseTime") in the per-user settings store of "Marrowby"/"Tolvane".
// The application loads them once at start-up and saves them at normal exit;
// the settings dialog and the command line check user input against the ranges
// below. Stored values are not range-checked on load: an out-of-range value is
// used as it stands until the user next confirms the dialog. A reference time of
// 0 can therefore arrive, and whatever rates against it must not divide by it.
//
//     TraceRequest current = traceSettings::load();          // at start-up
//     traceSettings::save(current);                           // at exit
//     if (!traceSettings::kMaxHops.contains(v)) refuse(...);  // dialog, CLI
#pragma once

#include <QSettings>
#include <QString>
#include <memory>

#include "trace/TraceRequest.h"
#include "trace/TraceSettingRanges.h"

namespace traceSettings {

inline constexpr const char* kOrganisation = "Marrowby";
inline constexpr const char* kApplication = "Tolvane";
inline constexpr const char* kSection = "TraceSettings";
inline constexpr const char* kMaxHopsKey = "MaxHops";
inline constexpr const char* kPingsPerHopKey = "PingsPerHop";
inline constexpr const char* kSlowResponseTimeKey = "SlowResponseTime";

// The advanced probe options, in the same section: the first TTL of a trace
// (its TTLs run from it up to the maximum hops), the wait per probe for port
// tests and traces alike, the source address or device probes leave from
// (text: an IPv4 address or a device name; empty for the route's choice), and
// hop addresses without reverse lookups, and the fast trace.
inline constexpr const char* kFirstTtlKey = "FirstTtl";
inline constexpr const char* kProbeWaitKey = "ProbeWaitMs";
inline constexpr const char* kSourceKey = "Source";
inline constexpr const char* kNumericHopsKey = "NumericHops";
inline constexpr const char* kFastTraceKey = "FastTrace";  // every TTL's probes at once
// Which answer of a name with both kinds is taken: 0 the first IPv4 one (the
// default), 1 the first IPv6 one.
inline constexpr const char* kAddressFamilyKey = "AddressFamily";
// How many servers of a list are tested at once (1 to 64; 1: one after another).
inline constexpr const char* kParallelServersKey = "ParallelServers";
inline constexpr const char* kQuickTestKey = "QuickTest";  // port tests: one SYN, an answer final
inline constexpr const char* kMiddleboxesKey = "Middleboxes";  // traces: a client's SYN, what changed, who answered
inline constexpr const char* kKeepOneFlowKey = "KeepOneFlow";  // traces: one source port for every probe
// The ranges of all settings (kMaxHops, kProbesPerHop, kReferenceTimeMs,
// kFirstTtl, kProbeWaitMs) are in trace/TraceSettingRanges.h, which
// tolvane-probe checks its requests against.

// The source text as a request carries it: an IPv4 literal goes to
// sourceAddress, anything else non-empty to interfaceName.
void setSource(TraceRequest& request, const QString& text);
QString sourceText(const TraceRequest& request);
// Empty when text is empty, an IPv4 address of this machine or the name of one
// of its network devices; otherwise what to tell the user (the dialog and the
// command line say the same).
QString sourceProblem(const QString& text);

// The factory defaults: 30 hops, 3 probes per hop, 250 ms.
TraceRequest defaults();

// The application's settings store (native format, per user).
std::unique_ptr<QSettings> openStore();

// Reads the three values, each falling back to the matching value of fallback
// when absent or not an integer. Values are taken as stored, in or out of range;
// a negative stored value lands in the unsigned field as its 32-bit pattern and
// is written back as the same signed number.
TraceRequest load(QSettings& store, const TraceRequest& fallback = defaults());
TraceRequest load(const TraceRequest& fallback = defaults());

// The stored values a run takes as they stand: a command-line option given
// for one replaces it, and a port test takes neither hops nor probes per hop.
struct StoredUse {
    bool maxHops = true;
    bool probesPerHop = true;
    bool firstTtl = true;
    bool probeWait = true;
    bool serversAtOnce = true;
};
inline constexpr StoredUse kPortTestUse{false, false, false, true, true};
// Empty when every stored value in use lies in its range (a first TTL up to
// the maximum hops in force); otherwise what to tell the user about the first
// one that does not: its key and value, the file it came from and the range.
// The store's values are never range-checked on load, so a run checks them first.
QString storedValueProblem(const TraceRequest& settings, const StoredUse& use, const QString& file);
// The file of the settings store (openStore's).
QString storeFileName();

// Writes the three values in the order "MaxHops", "PingsPerHop",
// "SlowResponseTime" and flushes the store. False when the store reports an error.
bool save(QSettings& store, const TraceRequest& current);
bool save(const TraceRequest& current);

// Copies only the three settings into a request that a run is about to start with.
void applyTo(const TraceRequest& settings, TraceRequest& request);
// Copies the advanced options into a port test's request (wait, source) or a
// trace's (also the first TTL, the hop count that ends at the maximum hops, and
// numeric hops). Call after applyTo for a trace.
void applyProbeOptions(const TraceRequest& settings, TraceRequest& request, bool trace);
// A trace route to host on port alone, from TTL 1, with these settings and
// advanced options: what Start Trace and tolvane-cli trace run.
TraceRequest traceRouteRequest(const std::string& host, std::uint16_t port, const TraceRequest& settings);

}  // namespace traceSettings
