// The undo stack of one server list document and the edits that go on it:
// adding, editing, deleting and checking a server, and putting the list in
// another order. Every view of the document
// makes its changes here, so Ctrl+Z in any window undoes the last change to the
// list, whichever window made it.
//
//   serverEdits::Add(doc, row, CTCPService(true, host, {}, {}, {}));
//   serverEdits::StackOf(doc).undo();
//
// The stack is a child of the document and lives as long as it. Its clean state
// is the document's unmodified state: a push marks the document modified, undoing
// back to the last save clears the mark, and a save (the flag cleared) makes the
// current state the clean one.
#pragma once

#include <cstdint>
#include <vector>

#include "servers/CTCPService.h"

class CTolvaneDoc;
class QUndoStack;

namespace serverEdits {

QUndoStack& StackOf(CTolvaneDoc& doc);

void Add(CTolvaneDoc& doc, int index, const CTCPService& service);
// after: the entry as the user left it; its address, service and port may be
// filled in later by a test, and undo followed by redo brings those back too.
void Edit(CTolvaneDoc& doc, int index, const CTCPService& after);
void Delete(CTolvaneDoc& doc, int index);
void Check(CTolvaneDoc& doc, int index, bool checked);
// keys: every entry's key once, in the new order (CTolvaneDoc::ReorderServices);
// nothing is pushed when they are the order the entries stand in already, or
// do not name every entry. True when the edit was made.
bool Reorder(CTolvaneDoc& doc, const std::vector<std::uint64_t>& keys);

}  // namespace serverEdits
