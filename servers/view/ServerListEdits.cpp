#include "servers/view/ServerListEdits.h"

#include <QObject>
#include <QUndoCommand>
#include <QUndoStack>
#include <algorithm>

#include "servers/CTolvaneDoc.h"

namespace {

const char* const kStackName = "serverListUndo";

CTCPService EntryAt(const CTolvaneDoc& doc, int index) {
    if (index < 0 || index >= doc.ServiceCount()) return {};
    return doc.Services()[static_cast<std::size_t>(index)];
}

// Each command keeps the keys of the entry versions it swaps (CTolvaneDoc::KeyAt),
// so what it brings back is the entry a test's results belong to.
class AddCommand : public QUndoCommand {
public:
    AddCommand(CTolvaneDoc& doc, int index, CTCPService entry)
        : QUndoCommand(QObject::tr("Add server")), m_doc(doc), m_index(index), m_entry(std::move(entry)),
          m_key(doc.NewKey()) {}
    void redo() override { m_doc.InsertService(m_index, m_entry, m_key); }
    void undo() override {
        m_entry = EntryAt(m_doc, m_index);  // with what its test filled in since
        m_doc.RemoveService(m_index);
    }

private:
    CTolvaneDoc& m_doc;
    int m_index;
    CTCPService m_entry;
    CTolvaneDoc::EntryKey m_key;
};

class EditCommand : public QUndoCommand {
public:
    EditCommand(CTolvaneDoc& doc, int index, CTCPService after)
        : QUndoCommand(QObject::tr("Edit server")), m_doc(doc), m_index(index), m_before(EntryAt(doc, index)),
          m_after(std::move(after)), m_beforeKey(doc.KeyAt(index)), m_afterKey(doc.NewKey()) {}
    void redo() override {
        m_before = EntryAt(m_doc, m_index);
        m_doc.ReplaceService(m_index, m_after, m_afterKey);
    }
    void undo() override {
        m_after = EntryAt(m_doc, m_index);
        m_doc.ReplaceService(m_index, m_before, m_beforeKey);
    }

private:
    CTolvaneDoc& m_doc;
    int m_index;
    CTCPService m_before;
    CTCPService m_after;
    CTolvaneDoc::EntryKey m_beforeKey;
    CTolvaneDoc::EntryKey m_afterKey;
};

class DeleteCommand : public QUndoCommand {
public:
    DeleteCommand(CTolvaneDoc& doc, int index) : QUndoCommand(QObject::tr("Delete server")), m_doc(doc), m_index(index) {}
    void redo() override {
        m_entry = EntryAt(m_doc, m_index);
        m_key = m_doc.KeyAt(m_index);
        m_doc.RemoveService(m_index);
    }
    void undo() override { m_doc.InsertService(m_index, m_entry, m_key); }

private:
    CTolvaneDoc& m_doc;
    int m_index;
    CTCPService m_entry;
    CTolvaneDoc::EntryKey m_key = 0;
};

class CheckCommand : public QUndoCommand {
public:
    CheckCommand(CTolvaneDoc& doc, int index, bool checked)
        : QUndoCommand(checked ? QObject::tr("Check server") : QObject::tr("Uncheck server")),
          m_doc(doc), m_index(index), m_checked(checked) {}
    void redo() override { Set(m_checked); }
    void undo() override { Set(!m_checked); }

private:
    void Set(bool checked) {
        CTCPService entry = EntryAt(m_doc, m_index);
        entry.m_bEnabled = checked;
        m_doc.ReplaceService(m_index, entry);
    }

    CTolvaneDoc& m_doc;
    int m_index;
    bool m_checked;
};

// The entries keep their keys, so a result stays with its server whichever
// order stands.
class ReorderCommand : public QUndoCommand {
public:
    ReorderCommand(CTolvaneDoc& doc, std::vector<CTolvaneDoc::EntryKey> after)
        : QUndoCommand(QObject::tr("Keep sorted order")), m_doc(doc), m_before(doc.Keys()), m_after(std::move(after)) {}
    void redo() override { m_doc.ReorderServices(m_after); }
    void undo() override { m_doc.ReorderServices(m_before); }

private:
    CTolvaneDoc& m_doc;
    std::vector<CTolvaneDoc::EntryKey> m_before;
    std::vector<CTolvaneDoc::EntryKey> m_after;
};

}  // namespace

namespace serverEdits {

QUndoStack& StackOf(CTolvaneDoc& doc) {
    if (auto* stack = doc.findChild<QUndoStack*>(QLatin1String(kStackName), Qt::FindDirectChildrenOnly)) return *stack;
    auto* stack = new QUndoStack(&doc);
    stack->setObjectName(QLatin1String(kStackName));
    // A document marked modified before its first edit here (by the command
    // line, say) has no clean state to undo back to.
    if (doc.IsModified()) stack->resetClean();
    QObject::connect(stack, &QUndoStack::cleanChanged, &doc, [&doc](bool clean) { doc.SetModifiedFlag(!clean); });
    QObject::connect(&doc, &CTolvaneDoc::modifiedChanged, stack, [stack](bool modified) {
        if (!modified) stack->setClean();
        else if (stack->isClean()) stack->resetClean();
    });
    return *stack;
}

void Add(CTolvaneDoc& doc, int index, const CTCPService& service) {
    StackOf(doc).push(new AddCommand(doc, index, service));
}

void Edit(CTolvaneDoc& doc, int index, const CTCPService& after) {
    if (index < 0 || index >= doc.ServiceCount()) return;
    StackOf(doc).push(new EditCommand(doc, index, after));
}

void Delete(CTolvaneDoc& doc, int index) {
    if (index < 0 || index >= doc.ServiceCount()) return;
    StackOf(doc).push(new DeleteCommand(doc, index));
}

void Check(CTolvaneDoc& doc, int index, bool checked) {
    if (index < 0 || index >= doc.ServiceCount()) return;
    if (doc.Services()[static_cast<std::size_t>(index)].m_bEnabled == checked) return;
    StackOf(doc).push(new CheckCommand(doc, index, checked));
}

bool Reorder(CTolvaneDoc& doc, const std::vector<std::uint64_t>& keys) {
    std::vector<CTolvaneDoc::EntryKey> now = doc.Keys();
    if (keys == now) return false;
    std::vector<CTolvaneDoc::EntryKey> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    std::sort(now.begin(), now.end());
    if (sorted != now) return false;  // not the same entries
    StackOf(doc).push(new ReorderCommand(doc, keys));
    return true;
}

}  // namespace serverEdits
