#include "app/CAboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "traceview/DialogUnits.h"
#include "traceview/Pictures.h"

QString CAboutDlg::VersionText() { return QStringLiteral("Tolvane, Version 2.1"); }

QString CAboutDlg::NoticeText() {
    return QStringLiteral("Copyright \u00a9 Marrowby. TCP port tests and trace routes for network engineers.");
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Marrowby Tolvane"));
    setWindowFlags((windowFlags() | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) &
                   ~Qt::WindowContextHelpButtonHint);
    const auto u = dialogUnits::of(fontMetrics());
    setFixedSize(dialogUnits::toX(u, 244), dialogUnits::toY(u, 82));

    const QRect iconRect = dialogUnits::toPixels(u, 6, 12, 20, 20);
    const int side = std::min(iconRect.width(), iconRect.height());
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setGeometry(QRect(iconRect.topLeft(), QSize(side, side)));
    icon->setPixmap(pictures::icon(pictures::kApplicationIcon).pixmap(QSize(side, side), devicePixelRatioF()));

    auto* version = new QLabel(VersionText(), this);
    version->setObjectName(QStringLiteral("version"));
    version->setGeometry(dialogUnits::toPixels(u, 42, 14, 198, 16));
    version->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* notice = new QLabel(NoticeText(), this);
    notice->setObjectName(QStringLiteral("notice"));
    // The notice wraps within the space above OK rather than being cut at one line.
    notice->setGeometry(dialogUnits::toPixels(u, 42, 24, 198, 32));
    notice->setWordWrap(true);
    notice->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setGeometry(dialogUnits::toPixels(u, 186, 60, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    setWindowIcon(pictures::icon(pictures::kApplicationIcon));
}
