#include "traceview/RunMessageBox.h"

#include <QMessageBox>

QMessageBox* ShowRunMessage(QWidget* parent, const QString& text, std::function<void()> onClosed) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Tolvane"), text, QMessageBox::Ok,
                                parent ? parent->window() : nullptr);
    box->setObjectName(QStringLiteral("runMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [onClosed = std::move(onClosed)](int) {
        if (onClosed) onClosed();
    });
    box->open();
    return box;
}
