#include "traceview/TraceSettings.h"

#include <cstdint>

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
    return r;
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
    store.endGroup();
    return r;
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

}  // namespace traceSettings
