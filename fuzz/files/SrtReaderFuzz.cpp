// Any bytes into the "*.srt" reader: it either refuses them with a FormatError or
// gives entries that survive a write and a second read unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "servers/SrtFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::vector<CTCPService> services;
    try {
        services = srt::parse(bytes);
    } catch (const srt::FormatError&) {
        return 0;
    }
    if (srt::parse(srt::serialize(services)) != services) std::abort();
    return 0;
}
