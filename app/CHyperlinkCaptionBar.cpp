#include "app/CHyperlinkCaptionBar.h"

#include <QDesktopServices>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "traceview/Pictures.h"

namespace {

const QColor kBarColour(0, 67, 120);
// Borders around the picture: left, top, right, bottom (pixels); no margin.
constexpr int kLeftBorder = 0;
constexpr int kTopBorder = 3;

CHyperlinkCaptionBar::UrlOpener& urlOpener() {
    static CHyperlinkCaptionBar::UrlOpener opener;
    return opener;
}

}  // namespace

void CHyperlinkCaptionBar::SetUrlOpener(UrlOpener opener) { urlOpener() = std::move(opener); }

QString CHyperlinkCaptionBar::DefaultUrl() { return QStringLiteral("https://marrowby.example/tolvane/"); }

CHyperlinkCaptionBar::CHyperlinkCaptionBar(QWidget* parent)
    : QWidget(parent), m_handCursor(Qt::PointingHandCursor), m_previousCursor(Qt::ArrowCursor) {
    setObjectName(QStringLiteral("captionBar"));
    setMouseTracking(true);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_banner = pictures::captionBanner(devicePixelRatioF());
}

QString CHyperlinkCaptionBar::ToolTipTitle() const { return QStringLiteral("Visit Marrowby"); }

QString CHyperlinkCaptionBar::ToolTipDescription() const {
    return QStringLiteral("Technical information and tools to solve network problems.");
}

QSize CHyperlinkCaptionBar::sizeHint() const { return {pictures::kBannerWidth, kHeight}; }

void CHyperlinkCaptionBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBarColour);
    p.drawPixmap(kLeftBorder, kTopBorder, m_banner);
}

void CHyperlinkCaptionBar::mouseMoveEvent(QMouseEvent* event) {
    if (!m_handShown) {
        m_previousCursor = cursor();
        m_handShown = true;
    }
    setCursor(m_handCursor);
    // The picture's tool tip, as the bar's hover shows it.
    const QRect picture(kLeftBorder, kTopBorder, pictures::kBannerWidth, pictures::kBannerHeight);
    if (picture.contains(event->position().toPoint()))
        setToolTip(QStringLiteral("<b>%1</b><br>%2").arg(ToolTipTitle().toHtmlEscaped(),
                                                         ToolTipDescription().toHtmlEscaped()));
    else
        setToolTip(QString());
    QWidget::mouseMoveEvent(event);
}

void CHyperlinkCaptionBar::leaveEvent(QEvent* event) {
    setCursor(m_previousCursor);
    m_handShown = false;
    QWidget::leaveEvent(event);
}

void CHyperlinkCaptionBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !m_url.isEmpty()) {
        // Whether a browser could be started is not reported: the bar stays as it is.
        const QUrl url(m_url);
        if (const auto& opener = urlOpener())
            (void)opener(url);
        else
            (void)QDesktopServices::openUrl(url);
    }
    QWidget::mouseReleaseEvent(event);
}
