#include "catalogue/PortCatalogue.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "catalogue/AnsiCodePage.h"

#ifndef TOLVANE_DATA_DIR
#error "TOLVANE_DATA_DIR must name the folder of windowsports.txt"
#endif

namespace catalogue {
namespace {

// Reads a whole file as bytes. False when it is missing, cannot be opened or a
// read fails (a directory of that name, an I/O error): the caller stays silent.
bool readWholeFile(const std::string& path, std::string& out) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    out.clear();
    char buffer[65536];
    bool ok = true;
    for (;;) {
        std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
        out.append(buffer, n);
        if (n < sizeof buffer) {
            ok = !std::ferror(file);
            break;
        }
    }
    std::fclose(file);
    return ok;
}

}  // namespace

std::string windowsPortsPath() { return std::string(TOLVANE_DATA_DIR) + "/windowsports.txt"; }
std::string wellKnownPortsPath() {
    const std::string here = "wellknownports.txt";
    if (::access(here.c_str(), F_OK) == 0) return here;
    return std::string(TOLVANE_DATA_DIR) + "/wellknownports.txt";
}

PortNameMap::~PortNameMap() = default;

bool PortNameMap::lookup(std::u16string_view key, std::u16string& value) const {
    // Acquire pairs with publish's release: the whole table is visible with the pointer.
    const TextTable* table = current_.load(std::memory_order_acquire);
    if (!table) return false;
    const std::u16string* found = table->find(key);
    if (!found) return false;
    value = *found;
    return true;
}

std::size_t PortNameMap::size() const {
    const TextTable* table = current_.load(std::memory_order_acquire);
    return table ? table->size() : 0;
}

std::size_t PortNameMap::bucketCount() const {
    const TextTable* table = current_.load(std::memory_order_acquire);
    return table ? table->bucketCount() : 0;
}

void PortNameMap::publish(std::unique_ptr<TextTable> table) {
    const TextTable* raw = table.get();
    owned_.push_back(std::move(table));
    current_.store(raw, std::memory_order_release);
}

SuggestionList::~SuggestionList() = default;

std::size_t SuggestionList::count() const {
    const auto* lines = current_.load(std::memory_order_acquire);
    return lines ? lines->size() : 0;
}

std::u16string SuggestionList::at(std::size_t index) const {
    const auto* lines = current_.load(std::memory_order_acquire);
    if (!lines || index >= lines->size()) return {};
    return (*lines)[index];
}

std::vector<std::u16string> SuggestionList::all() const {
    const auto* lines = current_.load(std::memory_order_acquire);
    return lines ? *lines : std::vector<std::u16string>{};
}

void SuggestionList::publish(std::unique_ptr<std::vector<std::u16string>> lines) {
    const auto* raw = lines.get();
    owned_.push_back(std::move(lines));
    current_.store(raw, std::memory_order_release);
}

}  // namespace catalogue

bool PortCatalogue::loadWindowsPorts(const catalogue::StopPredicate& stop) {
    return loadWindowsPorts(catalogue::windowsPortsPath(), stop);
}

bool PortCatalogue::loadWindowsPorts(const std::string& path, const catalogue::StopPredicate& stop) {
    std::string text;
    if (!catalogue::readWholeFile(path, text)) return false;
    auto lines = std::make_unique<std::vector<std::u16string>>();
    const bool complete = catalogue::forEachLine(
        text,
        [&](std::string_view line) {
            // A line of blanks is a suggestion too; only an empty line is dropped.
            if (!line.empty()) lines->push_back(catalogue::ansiToUtf16(line));
        },
        stop);
    if (!complete) return false;
    portSuggestions.publish(std::move(lines));
    return true;
}

bool PortCatalogue::loadWellKnownPorts(const catalogue::StopPredicate& stop) {
    return loadWellKnownPorts(catalogue::wellKnownPortsPath(), stop);
}

bool PortCatalogue::loadWellKnownPorts(const std::string& path, const catalogue::StopPredicate& stop) {
    std::string text;
    if (!catalogue::readWholeFile(path, text)) return false;
    // Both tables get their 7297 buckets here, before the first entry is stored.
    auto byPort = std::make_unique<catalogue::TextTable>();
    auto byName = std::make_unique<catalogue::TextTable>();
    if (!catalogue::parseWellKnownList(text, *byPort, *byName, stop)) return false;
    portToName.publish(std::move(byPort));
    nameToPort.publish(std::move(byName));
    return true;
}
