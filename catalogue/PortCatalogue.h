// The port/service catalogue: service names for port numbers that the system's
// service database does not know, port numbers for service names, and the
// ready-made entries of the add-server dialog's port field.
//
// One PortCatalogue lives as long as the program (a member of the application
// object, or of the command-line program's main). A LoadThread fills it once in
// the background; the windows read it at any time from their own thread:
//
//     std::u16string name;
//     if (app.catalogue().portToName.lookup(u"80", name)) ...   // "http"
//     std::u16string port;
//     if (app.catalogue().nameToPort.lookup(u"http", port)) ...  // "80"
//     for (std::size_t i = 0; i < cat.portSuggestions.count(); ++i) use(cat.portSuggestions.at(i));
//
// Reading is safe while a loader runs: each table is built privately and made
// visible in one atomic step when it is complete, so a reader sees either the
// empty table or the whole loaded one, never half an entry. Keys match exactly
// (case counts, no trimming). Texts are UTF-16, as the windows show them; Qt code
// converts with QString::fromStdU16String / toStdU16String.
//
// No Qt here: the catalogue is shared by the window program and the command line
// and its concurrent reads are tested under ThreadSanitizer.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace catalogue {

// Answers true when the loader should give up between two lines (exit while loading).
using StopPredicate = std::function<bool()>;

// Where the lists are read from: windowsports.txt at the data folder fixed when the
// program was configured; wellknownports.txt in the current directory, or, when
// the current directory has none, in that data folder, so that every suggestion
// the dialog offers also resolves by name when the program starts elsewhere.
std::string windowsPortsPath();
std::string wellKnownPortsPath();

// A text-to-text hash table with a fixed number of buckets that never grows.
// Immutable once built; published tables are shared by pointer.
class TextTable {
public:
    static constexpr std::size_t kBucketCount = 7297;

    TextTable();
    // Storing under an existing key replaces its value (the last line of a file wins).
    void store(std::u16string key, std::u16string value);
    const std::u16string* find(std::u16string_view key) const;
    std::size_t size() const { return size_; }
    std::size_t bucketCount() const { return buckets_.size(); }

private:
    struct Entry {
        std::u16string key;
        std::u16string value;
    };
    std::vector<std::vector<Entry>> buckets_;
    std::size_t size_ = 0;
};

// One of the two maps (portToName, nameToPort) as readers see it.
class PortNameMap {
public:
    PortNameMap() = default;
    ~PortNameMap();
    PortNameMap(const PortNameMap&) = delete;
    PortNameMap& operator=(const PortNameMap&) = delete;

    // True and value set when key is stored; false and value untouched otherwise.
    bool lookup(std::u16string_view key, std::u16string& value) const;
    // Number of keys now visible (0 until the well-known list is loaded).
    std::size_t size() const;
    // 7297 once the well-known list has been opened; 0 before.
    std::size_t bucketCount() const;

    // Makes a complete table visible to readers. Called by the loader only.
    void publish(std::unique_ptr<TextTable> table);

private:
    std::atomic<const TextTable*> current_{nullptr};
    // Tables replaced by a later publication stay alive until the map dies, since
    // a reader on another thread may still be inside one.
    std::vector<std::unique_ptr<TextTable>> owned_;
};

// The dialog's suggestion lines, in file order.
class SuggestionList {
public:
    SuggestionList() = default;
    ~SuggestionList();
    SuggestionList(const SuggestionList&) = delete;
    SuggestionList& operator=(const SuggestionList&) = delete;

    std::size_t count() const;
    // Element access by index; an index at or past count() gives an empty text.
    std::u16string at(std::size_t index) const;
    // All lines as one snapshot (what the dialog adds one by one).
    std::vector<std::u16string> all() const;

    void publish(std::unique_ptr<std::vector<std::u16string>> lines);

private:
    std::atomic<const std::vector<std::u16string>*> current_{nullptr};
    std::vector<std::unique_ptr<std::vector<std::u16string>>> owned_;
};

// The two fields of one line of the well-known list, as 8-bit text.
struct WellKnownEntry {
    std::string name;
    std::string port;  // exactly as taken apart (may carry trailing blanks)
};

// Takes one line (without its line end) apart. False for a line that is skipped:
// no "/tcp" anywhere, or a port whose leading integer is 0.
bool parseWellKnownLine(std::string_view line, WellKnownEntry& entry);

// Calls onLine for every line of 8-bit text: a line ends at a line feed, which is
// removed together with a carriage return directly before it; a last line without
// a line feed counts. Stops early (returning false) when stop answers true.
bool forEachLine(std::string_view text, const std::function<void(std::string_view)>& onLine,
                 const StopPredicate& stop = {});

// Parses a whole well-known list held in memory into the two tables; false when
// stopped before the end.
bool parseWellKnownList(std::string_view text, TextTable& portToName, TextTable& nameToPort,
                        const StopPredicate& stop = {});

}  // namespace catalogue

class PortCatalogue {
public:
    catalogue::PortNameMap portToName;         // "80" -> "http"
    catalogue::PortNameMap nameToPort;         // "http" -> "80"
    catalogue::SuggestionList portSuggestions; // every non-empty line of windowsports.txt

    // Fill portSuggestions from windowsports.txt (fixed path) or the given file.
    // A missing or unreadable file leaves the list empty, silently; the result tells
    // whether a file was read (front ends may mention a missing list, the loaders never do).
    bool loadWindowsPorts(const catalogue::StopPredicate& stop = {});
    bool loadWindowsPorts(const std::string& path, const catalogue::StopPredicate& stop = {});

    // Fill both maps from wellknownports.txt (current directory) or the given file.
    // A missing or unreadable file leaves the maps empty, silently.
    bool loadWellKnownPorts(const catalogue::StopPredicate& stop = {});
    bool loadWellKnownPorts(const std::string& path, const catalogue::StopPredicate& stop = {});
};
