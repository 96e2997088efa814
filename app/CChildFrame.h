// The frame of one document window inside the main frame's tabbed document
// area. It adds nothing to the platform's sub-window; the document template
// creates one per document and sets the view as its widget.
#pragma once

#include <QMdiSubWindow>

class CChildFrame : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit CChildFrame(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
};
