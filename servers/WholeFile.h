// Whole-file reads and writes for server lists and exports, in POSIX calls whose
// every result is checked, so a failure is reported in the platform's own words
// ("No space left on device") and never leaves half a file behind.
//
//   std::string bytes; wholeFile::Stamp stamp;
//   if (auto why = wholeFile::readRegular(path, wholeFile::kListByteLimit, bytes, &stamp)) ... *why
//   if (auto why = wholeFile::writeWhole(path, bytes, &stamp)) ... *why   // the old file is untouched
//
// No Qt: the command line, the documents and the export windows share these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wholeFile {

// Far above any real list (a 100,000-row list is about 7 MB), and small enough
// that a file the user picked by mistake (an image, a log) is refused before
// it is read into memory.
inline constexpr std::uint64_t kListByteLimit = 64ull * 1024 * 1024;

// Which file a path named when it was last read or written: a later stamp that
// differs means someone else replaced or changed it meanwhile.
struct Stamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t sizeBytes = 0;
    std::int64_t modifiedNs = 0;  // st_mtim, nanoseconds since the epoch
    bool operator==(const Stamp&) const = default;
};

// The file a write of path replaces: the target of a symbolic link (so the
// link stays a link), else path itself.
std::string targetOf(const std::string& path);

// The stamp of what path names now; none when nothing is there.
std::optional<Stamp> stampOf(const std::string& path);

// The kind of a file that is not a regular one ("a FIFO (named pipe)",
// "a directory", "a character device", ...), for the messages below.
std::string kindOfMode(unsigned mode);
// The kind of what path names now, links followed; none when nothing is there.
std::optional<std::string> kindOf(const std::string& path);

// Reads the whole of a regular file of at most limitBytes into bytes. A FIFO,
// device, socket or directory is refused before anything could block on it,
// with its kind named; so is a file over the limit, before it is read.
// Returns the reason on failure (bytes then unchanged).
std::optional<std::string> readRegular(const std::string& path, std::uint64_t limitBytes, std::string& bytes,
                                       Stamp* stamp = nullptr);

// Writes bytes to a new file beside path (the target of a symbolic link), checks
// every write, fsync and close, and only then renames it over path; the folder
// is synced after (the rename is the commit: nothing after it can undo it). On any failure the temporary file is removed and path is as
// it was, byte for byte. An existing file's permissions are kept. Returns the
// reason on failure; *stamp (if given) describes the file written.
std::optional<std::string> writeWhole(const std::string& path, std::string_view bytes, Stamp* stamp = nullptr);

}  // namespace wholeFile
