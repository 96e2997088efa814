// The link bar and the About box.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/CAboutDlg.h"
#include "app/CHyperlinkCaptionBar.h"

namespace {

TEST(CaptionBar, AClickAnywhereOpensTheLink) {
    QList<QUrl> opened;
    CHyperlinkCaptionBar::SetUrlOpener([&](const QUrl& url) {
        opened << url;
        return false;  // a failure changes nothing
    });
    CHyperlinkCaptionBar bar;
    bar.SetUrl(CHyperlinkCaptionBar::DefaultUrl());
    bar.resize(1000, CHyperlinkCaptionBar::kHeight);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(20, 30));   // on the picture
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(950, 30));  // beyond it
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(bar.GetUrl()), QUrl(bar.GetUrl())}));
    EXPECT_TRUE(bar.isVisible());
    // Hiding and showing keeps the picture and the link.
    bar.hide();
    bar.show();
    EXPECT_EQ(bar.GetUrl(), CHyperlinkCaptionBar::DefaultUrl());
    EXPECT_EQ(bar.Banner().deviceIndependentSize().toSize(), QSize(767, 72));
    CHyperlinkCaptionBar::SetUrlOpener({});
}

TEST(CaptionBar, HandOverTheBarThenThePreviousCursorBack) {
    CHyperlinkCaptionBar bar;
    bar.resize(800, CHyperlinkCaptionBar::kHeight);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    const Qt::CursorShape before = bar.cursor().shape();
    QTest::mouseMove(&bar, QPoint(100, 30));
    EXPECT_EQ(bar.cursor().shape(), Qt::PointingHandCursor);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&bar, &leave);
    EXPECT_EQ(bar.cursor().shape(), before);
}

TEST(CaptionBar, FillAndPicture) {
    CHyperlinkCaptionBar bar;
    bar.resize(1000, CHyperlinkCaptionBar::kHeight);
    const QImage shot = bar.grab().toImage();
    EXPECT_EQ(shot.pixelColor(900, 2), QColor(0, 67, 120));
    EXPECT_NE(shot.pixelColor(38, 38), QColor(0, 67, 120));  // the banner's mark
    EXPECT_EQ(bar.height(), 76);
}

TEST(AboutBox, ShowsIconVersionNoticeAndOk) {
    CAboutDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), "About Marrowby Tolvane");
    EXPECT_EQ(dlg.findChild<QLabel*>("version")->text(), "Tolvane, Version 2.1");
    EXPECT_FALSE(dlg.findChild<QLabel*>("notice")->text().isEmpty());
    EXPECT_FALSE(dlg.findChild<QLabel*>("icon")->pixmap().isNull());
    for (auto key : {Qt::Key_Escape, Qt::Key_Return}) {
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        QTest::keyClick(&dlg, key);
        EXPECT_FALSE(dlg.isVisible()) << key;
    }
}

}  // namespace
