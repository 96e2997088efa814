// A CTolvaneApp per test with its settings in a temporary folder, started
// with a simple list view in the document windows.
#pragma once

#include <QStringList>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>

#include "app/CDocTemplate.h"
#include "app/CTolvaneApp.h"

class CTolvaneDoc;

// The document window's content in these tests: the rows of the document, and
// the one view command the ribbon tests press ("Add Server").
class ListView : public QTreeWidget, public IDocumentView {
    Q_OBJECT
public:
    ListView(CTolvaneDoc& doc, QWidget* parent);
    QWidget* GetWidget() override { return this; }
    void OnInitialUpdate() override;
    std::vector<CTCPService> GetRows() const override;
    bool OnCommand(int id) override;
    bool OnUpdateCommand(int id, CCmdUI& ui) override;

private:
    CTolvaneDoc& m_doc;
};

class AppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the application object (settings already pointed at the temporary folder).
    CTolvaneApp& MakeApp();
    // Start-up with these arguments; the test's prompts answer without a window.
    bool Start(const QStringList& arguments = {});
    // Ends the program as a normal exit does: frame closed, ExitInstance.
    void Exit();

    QString WriteList(const QString& name, const std::vector<CTCPService>& rows);

    std::unique_ptr<QTemporaryDir> m_settings;
    std::unique_ptr<QTemporaryDir> m_files;
    std::unique_ptr<CTolvaneApp> m_app;
    QStringList m_errors;             // texts the template wanted to show
    QStringList m_saveQuestions;      // titles it asked about
    QStringList m_proposedSaves;      // the paths Save As proposed, in order
    CDocTemplate::SaveAnswer m_answer = CDocTemplate::SaveAnswer::Discard;
    QList<CDocTemplate::SaveAnswer> m_answers;  // given first, one per question
};
