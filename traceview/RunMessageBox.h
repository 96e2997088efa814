// A worker's message for the user (a UserMessage event: the capture could not
// be used), shown without blocking the window thread. The worker waits until
// onClosed acknowledges it, or until its run is stopped.
#pragma once

#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

// The box deletes itself once closed; onClosed runs then, on the window thread.
QMessageBox* ShowRunMessage(QWidget* parent, const QString& text, std::function<void()> onClosed);
