#include "catalogue/PortCatalogue.h"

#include <cstdint>

namespace catalogue {
namespace {

// FNV-1a over the UTF-16 code units: cheap, and spreads the short service names
// and port numbers of the lists evenly over the fixed buckets.
std::size_t hashKey(std::u16string_view key) {
    std::uint64_t h = 1469598103934665603ull;
    for (char16_t c : key) {
        h ^= static_cast<std::uint64_t>(c);
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h % TextTable::kBucketCount);
}

}  // namespace

TextTable::TextTable() : buckets_(kBucketCount) {}

void TextTable::store(std::u16string key, std::u16string value) {
    auto& bucket = buckets_[hashKey(key)];
    for (auto& entry : bucket) {
        if (entry.key == key) {
            entry.value = std::move(value);
            return;
        }
    }
    bucket.push_back({std::move(key), std::move(value)});
    ++size_;
}

const std::u16string* TextTable::find(std::u16string_view key) const {
    for (const auto& entry : buckets_[hashKey(key)])
        if (entry.key == key) return &entry.value;
    return nullptr;
}

}  // namespace catalogue
