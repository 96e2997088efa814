// File → Export of a result window (the server list, a trace): a save dialog
// offering CSV and JSON, and a write that leaves nothing half done.
//
//   if (auto target = exportFile::Ask(this, "servers")) {
//       const std::string text = exportFile::Capture([&](std::FILE* out) { ...write target->format... });
//       exportFile::Write(this, target->path, text);   // false: the user was told why
//   }
#pragma once

#include <QString>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace exportFile {

enum class Format { Csv, Json };

struct Target {
    QString path;
    Format format;
};

// The dialog's filters, CSV first.
QString CsvFilter();
QString JsonFilter();

// The format a file name asks for by its extension (".csv", ".json", any case); none otherwise.
std::optional<Format> FormatOf(const QString& path);
// The path and format the dialog's choice means: the extension decides; a name
// without one takes the chosen filter's format and its extension.
Target TargetOf(const QString& chosenPath, const QString& chosenFilter);

// Asks for the file (the dialog is Qt's own, the same on every desktop);
// proposedName without extension. None when the user cancels.
std::optional<Target> Ask(QWidget* parent, const QString& proposedName);

// What write puts into a FILE*, as text.
std::string Capture(const std::function<void(std::FILE*)>& write);

// Writes the whole text to path through a temporary file that replaces the file
// only once complete, so a failed write leaves an existing file as it was.
// False after a message box that names the file and the reason.
bool Write(QWidget* parent, const QString& path, const std::string& text);

// The message of a failed write (the box's text).
QString FailureText(const QString& path, const QString& reason);

}  // namespace exportFile
