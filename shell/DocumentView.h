// The document-view interface between the frame's document template and the
// views it shows: the frame offers commands to the active view and asks it for
// the rows that a save writes; the server list view implements it.
#pragma once

#include <functional>
#include <vector>

#include "servers/CTCPService.h"
#include "shell/CommandTarget.h"

class QWidget;
class CTolvaneDoc;

// What the frame needs of a document window's view. The frame offers every
// command first to the active view (OnCommand/OnUpdateCommand); a command the
// view handles should also have an update handler, else it shows disabled
// whenever no one else handles it.
class IDocumentView : public ICommandTarget {
public:
    // The window content; the child frame takes ownership of it.
    virtual QWidget* GetWidget() = 0;
    // Called once, after the document is new or loaded and the window exists.
    virtual void OnInitialUpdate() = 0;
    // The list as it stands, in display order: check state and columns 0..3.
    // The document owns the entries and a save writes them; every view of a
    // document follows its entries, so all of them answer the same rows.
    virtual std::vector<CTCPService> GetRows() const = 0;
};

// Makes the view of a document window; parent is the child frame.
using ViewFactory = std::function<IDocumentView*(CTolvaneDoc& doc, QWidget* parent)>;
