#include "AppFixture.h"

#include <QSettings>

#include "app/CMainFrame.h"
#include "servers/CTolvaneDoc.h"
#include "shell/Resource.h"

ListView::ListView(CTolvaneDoc& doc, QWidget* parent) : QTreeWidget(parent), m_doc(doc) {
    setColumnCount(4);
    setHeaderLabels({"Name", "IP Address", "Service", "Port"});
    // Follows the document's entries as the real view does.
    connect(&m_doc, &CTolvaneDoc::serviceInserted, this, [this](int index) {
        const CTCPService& s = m_doc.Services()[static_cast<std::size_t>(index)];
        auto* item = new QTreeWidgetItem({s.m_strName, s.m_strAddress, s.m_strService, s.m_strPort});
        item->setCheckState(0, s.m_bEnabled ? Qt::Checked : Qt::Unchecked);
        insertTopLevelItem(index, item);
    });
}

void ListView::OnInitialUpdate() {
    for (const CTCPService& s : m_doc.Services()) {
        auto* item = new QTreeWidgetItem(this, {s.m_strName, s.m_strAddress, s.m_strService, s.m_strPort});
        item->setCheckState(0, s.m_bEnabled ? Qt::Checked : Qt::Unchecked);
    }
}

std::vector<CTCPService> ListView::GetRows() const {
    std::vector<CTCPService> rows;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = topLevelItem(i);
        rows.emplace_back(item->checkState(0) == Qt::Checked, item->text(0), item->text(1), item->text(2),
                          item->text(3));
    }
    return rows;
}

bool ListView::OnCommand(int id) {
    if (id != ids::kAddServer) return false;
    m_doc.InsertService(m_doc.ServiceCount(), CTCPService(false, "added", "", "", "80"));
    m_doc.SetModifiedFlag(true);
    return true;
}

bool ListView::OnUpdateCommand(int id, CCmdUI& ui) {
    if (id != ids::kAddServer) return false;
    ui.Enable(true);
    return true;
}

void AppTest::SetUp() {
    m_settings = std::make_unique<QTemporaryDir>();
    m_files = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(m_settings->isValid() && m_files->isValid());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never the user's real settings.
    qputenv("XDG_CONFIG_HOME", m_settings->path().toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings->path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings->path());
    CDocTemplate::SetViewFactory(
        [](CTolvaneDoc& doc, QWidget* parent) -> IDocumentView* { return new ListView(doc, parent); });
    CDocTemplate::GetPrompts().showError = [this](QWidget*, const QString& text) { m_errors << text; };
    CDocTemplate::GetPrompts().askToSave = [this](QWidget*, const QString& title) {
        m_saveQuestions << title;
        return m_answers.isEmpty() ? m_answer : m_answers.takeFirst();
    };
    CDocTemplate::GetPrompts().saveFileName = [this](QWidget*, const QString& proposed) {
        m_proposedSaves << proposed;
        return m_files->filePath(proposed.section('/', -1));
    };
}

void AppTest::TearDown() {
    m_app.reset();
    CDocTemplate::ResetPrompts();
    CDocTemplate::SetViewFactory({});
}

CTolvaneApp& AppTest::MakeApp() {
    static int argc = 1;
    static char name[] = "app_shell_test";
    static char* argv[] = {name, nullptr};
    if (!m_app) m_app = std::make_unique<CTolvaneApp>(argc, argv);
    return *m_app;
}

bool AppTest::Start(const QStringList& arguments) { return MakeApp().InitInstance(arguments); }

void AppTest::Exit() {
    if (m_app->GetMainFrame()) m_app->GetMainFrame()->close();
    m_app->ExitInstance(0);
}

QString AppTest::WriteList(const QString& name, const std::vector<CTCPService>& rows) {
    const QString path = m_files->filePath(name);
    QString error;
    EXPECT_TRUE(CTolvaneDoc::SaveRows(path, rows, &error)) << error.toStdString();
    return path;
}
