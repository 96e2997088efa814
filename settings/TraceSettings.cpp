#include "settings/TraceSettings.h"

#include <cstdint>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

namespace traceSettings {
namespace {

// The store keeps 32-bit signed integers, as the dialog edits them; the record's
// fields are unsigned. A value moves between the two as the same 32-bit pattern.
std::uint32_t readValue(QSettings& store, const char* key, std::uint32_t fallback) {
    const QVariant value = store.value(QLatin1String(key));
    if (!value.isValid()) return fallback;
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? static_cast<std::uint32_t>(number) : fallback;
}

void writeValue(QSettings& store, const char* key, std::uint32_t value) {
    store.setValue(QLatin1String(key), static_cast<int>(static_cast<std::int32_t>(value)));
}

}  // namespace

TraceRequest defaults() {
    TraceRequest r;
    r.hopCount = kMaxHops.defaultValue;
    r.probesPerHop = kProbesPerHop.defaultValue;
    r.referenceTimeMs = kReferenceTimeMs.defaultValue;
    r.firstTtl = kFirstTtl.defaultValue;
    r.timeoutMs = kProbeWaitMs.defaultValue;
    r.serversAtOnce = kServersAtOnce.defaultValue;
    return r;
}

void setSource(TraceRequest& request, const QString& text) {
    const QString trimmed = text.trimmed();
    request.sourceAddress.clear();
    request.interfaceName.clear();
    if (trimmed.isEmpty()) return;
    in_addr address{};
    const std::string narrow = trimmed.toStdString();
    if (::inet_pton(AF_INET, narrow.c_str(), &address) == 1)
        request.sourceAddress = narrow;
    else
        request.interfaceName = narrow;
}

QString sourceProblem(const QString& text) {
    if (text.isEmpty()) return {};
    const std::string narrow = text.toStdString();
    in_addr wanted{};
    if (::inet_pton(AF_INET, narrow.c_str(), &wanted) == 1) {
        bool ours = false;
        ifaddrs* all = nullptr;
        if (::getifaddrs(&all) == 0) {
            for (const ifaddrs* a = all; a && !ours; a = a->ifa_next)
                if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET)
                    ours = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr == wanted.s_addr;
            ::freeifaddrs(all);
        }
        if (ours) return {};
        return QStringLiteral("%1 is not an address of this machine. Enter one of its IPv4 addresses, the name of a "
                              "network device, or nothing for the route's choice.").arg(text);
    }
    if (narrow.size() < IF_NAMESIZE && ::if_nametoindex(narrow.c_str()) != 0) return {};
    return QStringLiteral("There is no network device named %1. Enter an IPv4 address of this machine, the name of "
                          "a network device, or nothing for the route's choice.").arg(text);
}

QString sourceText(const TraceRequest& request) {
    return QString::fromStdString(request.sourceAddress.empty() ? request.interfaceName : request.sourceAddress);
}

std::unique_ptr<QSettings> openStore() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QLatin1String(kOrganisation), QLatin1String(kApplication));
}

TraceRequest load(QSettings& store, const TraceRequest& fallback) {
    TraceRequest r = fallback;
    store.beginGroup(QLatin1String(kSection));
    r.hopCount = readValue(store, kMaxHopsKey, fallback.hopCount);
    r.probesPerHop = readValue(store, kPingsPerHopKey, fallback.probesPerHop);
    r.referenceTimeMs = readValue(store, kSlowResponseTimeKey, fallback.referenceTimeMs);
    r.firstTtl = readValue(store, kFirstTtlKey, fallback.firstTtl);
    r.timeoutMs = readValue(store, kProbeWaitKey, fallback.timeoutMs);
    setSource(r, store.value(QLatin1String(kSourceKey), sourceText(fallback)).toString());
    r.numericHops = store.value(QLatin1String(kNumericHopsKey), fallback.numericHops).toBool();
    r.fastTrace = store.value(QLatin1String(kFastTraceKey), fallback.fastTrace).toBool();
    // Only the two preferences are kept; any other stored value reads as the default.
    r.family = readValue(store, kAddressFamilyKey, static_cast<std::uint32_t>(fallback.family)) == 1
                   ? net::FamilyChoice::PreferIpv6
                   : net::FamilyChoice::PreferIpv4;
    r.serversAtOnce = readValue(store, kParallelServersKey, fallback.serversAtOnce);
    r.quickTest = store.value(QLatin1String(kQuickTestKey), fallback.quickTest).toBool();
    r.middleboxes = store.value(QLatin1String(kMiddleboxesKey), fallback.middleboxes).toBool();
    r.keepOneFlow = store.value(QLatin1String(kKeepOneFlowKey), fallback.keepOneFlow).toBool();
    store.endGroup();
    return r;
}

QString storeFileName() { return openStore()->fileName(); }

QString storedValueProblem(const TraceRequest& settings, const StoredUse& use, const QString& file) {
    // A negative stored value lands in the unsigned field as its 32-bit pattern.
    const auto signedValue = [](std::uint32_t v) { return static_cast<std::int32_t>(v); };
    const auto outside = [&](const char* key, std::uint32_t value, Range range) {
        return QStringLiteral("The stored setting %1=%2 in %3 is out of range: enter an integer between %4 and %5.")
            .arg(QLatin1String(key))
            .arg(signedValue(value))
            .arg(file)
            .arg(range.min)
            .arg(range.max);
    };
    const struct {
        bool used;
        const char* key;
        std::uint32_t value;
        Range range;
    } checks[] = {
        {use.maxHops, kMaxHopsKey, settings.hopCount, kMaxHops.range},
        {use.probesPerHop, kPingsPerHopKey, settings.probesPerHop, kProbesPerHop.range},
        {use.firstTtl, kFirstTtlKey, settings.firstTtl, kFirstTtl.range},
        {use.probeWait, kProbeWaitKey, settings.timeoutMs, kProbeWaitMs.range},
        {use.serversAtOnce, kParallelServersKey, settings.serversAtOnce, kServersAtOnce.range},
    };
    for (const auto& c : checks)
        if (c.used && !c.range.contains(signedValue(c.value))) return outside(c.key, c.value, c.range);
    // The TTLs run from the first up to the maximum hops in force, stored or given.
    if (use.firstTtl && kMaxHops.contains(signedValue(settings.hopCount)) && settings.firstTtl > settings.hopCount)
        return outside(kFirstTtlKey, settings.firstTtl, {1, signedValue(settings.hopCount)});
    return {};
}

TraceRequest load(const TraceRequest& fallback) {
    auto store = openStore();
    return load(*store, fallback);
}

bool save(QSettings& store, const TraceRequest& current) {
    store.beginGroup(QLatin1String(kSection));
    writeValue(store, kMaxHopsKey, current.hopCount);
    writeValue(store, kPingsPerHopKey, current.probesPerHop);
    writeValue(store, kSlowResponseTimeKey, current.referenceTimeMs);
    writeValue(store, kFirstTtlKey, current.firstTtl);
    writeValue(store, kProbeWaitKey, current.timeoutMs);
    store.setValue(QLatin1String(kSourceKey), sourceText(current));
    store.setValue(QLatin1String(kNumericHopsKey), current.numericHops);
    store.setValue(QLatin1String(kFastTraceKey), current.fastTrace);
    writeValue(store, kAddressFamilyKey, current.family == net::FamilyChoice::PreferIpv6 ? 1u : 0u);
    writeValue(store, kParallelServersKey, current.serversAtOnce);
    store.setValue(QLatin1String(kQuickTestKey), current.quickTest);
    store.setValue(QLatin1String(kMiddleboxesKey), current.middleboxes);
    store.setValue(QLatin1String(kKeepOneFlowKey), current.keepOneFlow);
    store.endGroup();
    store.sync();
    return store.status() == QSettings::NoError;
}

bool save(const TraceRequest& current) {
    auto store = openStore();
    return save(*store, current);
}

void applyTo(const TraceRequest& settings, TraceRequest& request) {
    request.hopCount = settings.hopCount;
    request.probesPerHop = settings.probesPerHop;
    request.referenceTimeMs = settings.referenceTimeMs;
}

void applyProbeOptions(const TraceRequest& settings, TraceRequest& request, bool trace) {
    // Out-of-range stored values are used as they stand (see load); only a wait
    // of 0, which would end every probe before its send, falls back to the default.
    request.timeoutMs = settings.timeoutMs != 0 ? settings.timeoutMs : static_cast<std::uint32_t>(kProbeWaitMs.defaultValue);
    request.sourceAddress = settings.sourceAddress;
    request.interfaceName = settings.interfaceName;
    request.family = settings.family;
    if (!trace) {
        request.quickTest = settings.quickTest;
        request.sendRate = settings.sendRate;
        return;
    }
    request.numericHops = settings.numericHops;
    request.fastTrace = settings.fastTrace;
    request.middleboxes = settings.middleboxes;
    request.keepOneFlow = settings.keepOneFlow;
    request.multipathConfidence = settings.multipathConfidence;
    request.rateLimits = settings.rateLimits;
    const std::uint32_t first = settings.firstTtl != 0 ? settings.firstTtl : 1;
    request.firstTtl = first;
    // The TTLs run from the first up to the maximum hops, as traceroute's -f and -m do.
    request.hopCount = request.hopCount >= first ? request.hopCount - first + 1 : 0;
}

TraceRequest traceRouteRequest(const std::string& host, std::uint16_t port, const TraceRequest& settings) {
    TraceRequest request;
    request.host = host;
    request.timeoutMs = 1000;
    request.firstTtl = 1;
    request.portRangeGiven = false;
    request.firstPort = port;
    request.lastPort = 0;
    request.startFlag = 0;
    applyTo(settings, request);
    applyProbeOptions(settings, request, true);
    return request;
}

}  // namespace traceSettings
