// The About box (command 57664): the application icon, "Tolvane, Version 2.1",
// the maker's notice and OK. Modal; nothing is stored.
//
//   CAboutDlg dlg(mainFrame);
//   dlg.exec();
#pragma once

#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    static QString VersionText();  // "Tolvane, Version 2.1"
    static QString NoticeText();   // the maker's notice line
};
