// The window-manager dialog ("Windows..."): the open document windows in a
// list, with buttons to activate, save or close the chosen ones.
#pragma once

#include <QDialog>

class QListWidget;
class QPushButton;
class QMdiSubWindow;
class CMainFrame;

class CWindowsManagerDlg : public QDialog {
    Q_OBJECT
public:
    explicit CWindowsManagerDlg(CMainFrame& frame);

    QListWidget* GetList() const { return m_list; }

private:
    void Fill();
    QList<QMdiSubWindow*> Chosen() const;
    void Activate();
    void Save();
    void CloseChosen();
    void UpdateButtons();

    CMainFrame& m_frame;
    QListWidget* m_list;
    QPushButton* m_activate;
    QPushButton* m_save;
    QPushButton* m_close;
};
