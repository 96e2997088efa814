#include "traceview/ExportFile.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "servers/WholeFile.h"

namespace exportFile {

QString CsvFilter() { return QObject::tr("CSV files (*.csv)"); }
QString JsonFilter() { return QObject::tr("JSON files (*.json)"); }

std::optional<Format> FormatOf(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("csv")) return Format::Csv;
    if (suffix == QLatin1String("json")) return Format::Json;
    return std::nullopt;
}

Target TargetOf(const QString& chosenPath, const QString& chosenFilter) {
    if (const auto format = FormatOf(chosenPath)) return {chosenPath, *format};
    const Format format = chosenFilter == JsonFilter() ? Format::Json : Format::Csv;
    // Another extension ("trace.txt") is the user's name: the format's own is added after it.
    return {chosenPath + (format == Format::Json ? QStringLiteral(".json") : QStringLiteral(".csv")), format};
}

namespace {

// A name typed without an extension gets the chosen type's before the dialog
// checks it, so "Replace it?" asks about the file that will be written.
class ExportDialog : public QFileDialog {
public:
    explicit ExportDialog(QWidget* parent) : QFileDialog(parent, QObject::tr("Export")) {}
    void accept() override {
        setDefaultSuffix(selectedNameFilter() == JsonFilter() ? QStringLiteral("json") : QStringLiteral("csv"));
        QFileDialog::accept();
    }
};

}  // namespace

std::optional<Target> Ask(QWidget* parent, const QString& proposedName) {
    ExportDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({CsvFilter(), JsonFilter()});
    dialog.selectFile(proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return TargetOf(dialog.selectedFiles().constFirst(), dialog.selectedNameFilter());
}

std::string Capture(const std::function<void(std::FILE*)>& write) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    if (!out) return {};
    write(out);
    std::fclose(out);  // sets buffer and size
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

QString FailureText(const QString& path, const QString& reason) {
    return QObject::tr("Could not export to %1:\n%2\n\nNothing was written; the results are still shown.")
        .arg(QDir::toNativeSeparators(path), reason);
}

bool Write(QWidget* parent, const QString& path, const std::string& text) {
    // The same writer as a server list's save: every step checked, renamed last.
    const auto why = wholeFile::writeWhole(path.toStdString(), text);
    if (!why) return true;
    QMessageBox::warning(parent, QObject::tr("Tolvane"), FailureText(path, QString::fromStdString(*why)));
    return false;
}

}  // namespace exportFile
