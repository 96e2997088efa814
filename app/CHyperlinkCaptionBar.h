// The link bar under the ribbon: the maker's banner on a deep blue strip; a
// click anywhere on it opens the maker's product page in the default browser.
//
//   auto* bar = new CHyperlinkCaptionBar(frame);     // height 76, id 221
//   bar->SetUrl(CHyperlinkCaptionBar::DefaultUrl());
//   frame layout: put it under the ribbon; command 221 toggles bar->setVisible(...)
#pragma once

#include <QCursor>
#include <QPixmap>
#include <QUrl>
#include <QWidget>
#include <functional>

class CHyperlinkCaptionBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarId = 221;
    static constexpr int kHeight = 76;

    explicit CHyperlinkCaptionBar(QWidget* parent = nullptr);

    void SetUrl(const QString& url) { m_url = url; }
    QString GetUrl() const { return m_url; }
    // String 129: the maker's product information page.
    static QString DefaultUrl();

    const QPixmap& Banner() const { return m_banner; }
    QString ToolTipTitle() const;        // "Visit Marrowby"
    QString ToolTipDescription() const;  // "Technical information and tools to solve network problems."

    // How the address is opened; QDesktopServices::openUrl by default. Tests replace it.
    using UrlOpener = std::function<bool(const QUrl&)>;
    static void SetUrlOpener(UrlOpener opener);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QCursor m_handCursor;
    QCursor m_previousCursor;
    bool m_handShown = false;
    QString m_url;
    QPixmap m_banner;  // picture 330, 767 × 72, left-aligned, unscaled
};
