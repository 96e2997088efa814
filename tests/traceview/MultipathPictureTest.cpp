// The picture of a multipath trace: where its layout puts boxes and links,
// what hovering a box shows, a column of sixteen, the palette, and the trace
// window that shows the picture only when asked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include "MultipathSamples.h"
#include "TestEvents.h"
#include "tests/support/TraceWindowSetup.h"
#include "traceview/CTraceResultListCtrl.h"
#include "traceview/MultipathPicture.h"
#include "traceview/TraceOutput.h"

using multipathSamples::diamonds;
using multipathSamples::wideHop;

namespace {

// The row of each box inside its column, top to bottom.
std::vector<int> rowsInColumns(const MultipathPictureLayout& layout) {
    std::vector<int> row(layout.boxes.size(), 0);
    for (std::size_t i = 0; i < layout.boxes.size(); ++i)
        for (std::size_t j = 0; j < layout.boxes.size(); ++j)
            if (layout.columnOf[j] == layout.columnOf[i] && layout.boxes[j].top() < layout.boxes[i].top()) ++row[i];
    return row;
}

MultipathPictureLayout layOut(const MultipathPictureModel& model) {
    MultipathPicture picture;
    picture.SetModel(model);
    return picture.GetLayout();
}

}  // namespace

TEST(MultipathPictureLayout, EachBoxInItsTtlsColumnAndEachLinkToTheNextColumn) {
    const MultipathPictureModel model = diamonds();
    const MultipathPictureLayout layout = layOut(model);
    ASSERT_EQ(layout.columns.size(), 9u);
    for (std::size_t c = 0; c < layout.columns.size(); ++c) {
        EXPECT_EQ(layout.columns[c].ttl, static_cast<int>(c) + 1);
        EXPECT_EQ(layout.columns[c].titleText, QStringLiteral("TTL %1").arg(c + 1));
        if (c > 0) {
            EXPECT_GT(layout.columns[c].title.left(), layout.columns[c - 1].title.right());
        }
    }
    for (std::size_t i = 0; i < model.boxes.size(); ++i) {
        SCOPED_TRACE(model.boxes[i].label);
        const auto& column = layout.columns[layout.columnOf[i]];
        EXPECT_EQ(column.ttl, model.boxes[i].ttl);
        EXPECT_EQ(layout.boxes[i].left(), column.title.left());
        EXPECT_EQ(layout.boxes[i].right(), column.title.right());
        EXPECT_GT(layout.boxes[i].top(), column.title.bottom());
        EXPECT_TRUE(QRect(QPoint(0, 0), layout.size).contains(layout.boxes[i]));
    }
    // The destination is the rightmost box.
    for (std::size_t i = 0; i + 1 < model.boxes.size(); ++i)
        EXPECT_LT(layout.boxes[i].right(), layout.boxes.back().left());

    ASSERT_EQ(layout.links.size(), model.links.size());
    for (const auto& link : layout.links) {
        EXPECT_EQ(layout.columnOf[link.to], layout.columnOf[link.from] + 1);
        const QRect& from = layout.boxes[link.from];
        const QRect& to = layout.boxes[link.to];
        const QPointF start = link.path.pointAtPercent(0), end = link.path.pointAtPercent(1);
        EXPECT_EQ(start.x(), from.right() + 1);
        EXPECT_EQ(end.x(), to.left());
        EXPECT_TRUE(start.y() > from.top() && start.y() < from.bottom());
        EXPECT_TRUE(end.y() > to.top() && end.y() < to.bottom());
    }
}

namespace {

// Two branches whose next hops are listed crosswise: b's, a's, b's, a's.
MultipathPictureModel crosswise() {
    using multipathSamples::add;
    MultipathPictureModel m;
    const std::size_t gw = add(m, 1, "gw", ""), a = add(m, 2, "a", ""), b = add(m, 2, "b", "");
    const std::size_t join = add(m, 4, "join", "", true);
    m.links = {{gw, a}, {gw, b}};
    for (const char* name : {"b1", "a1", "b2", "a2"}) {
        const std::size_t box = add(m, 3, name, "");
        m.links.push_back({name[0] == 'a' ? a : b, box});
        m.links.push_back({box, join});
    }
    return m;
}

}  // namespace

TEST(MultipathPictureLayout, BranchesKeepTheirLinksApart) {
    // Ordering each column by the rows that feed it: no two links between the
    // same columns cross, and a silent box is last in its column.
    for (const MultipathPictureModel& model : {diamonds(), crosswise()}) {
        const MultipathPictureLayout layout = layOut(model);
        const std::vector<int> row = rowsInColumns(layout);
        for (const auto& a : layout.links)
            for (const auto& b : layout.links) {
                if (layout.columnOf[a.from] != layout.columnOf[b.from] || row[a.from] >= row[b.from]) continue;
                EXPECT_LE(row[a.to], row[b.to]) << model.boxes[a.from].label << " and " << model.boxes[b.from].label;
            }
        for (std::size_t i = 0; i < model.boxes.size(); ++i) {
            if (!model.boxes[i].silent) continue;
            for (std::size_t j = 0; j < model.boxes.size(); ++j) {
                if (layout.columnOf[j] != layout.columnOf[i] || j == i) continue;
                EXPECT_LT(row[j], row[i]);
            }
        }
    }
}

TEST(MultipathPictureLayout, WideColumnsStackWithoutOverlapAndLabelsFit) {
    for (const MultipathPictureModel& model : {wideHop(16), wideHop(2), diamonds()}) {
        MultipathPicture picture;
        picture.SetModel(model);
        const MultipathPictureLayout& layout = picture.GetLayout();
        SCOPED_TRACE(model.boxes.size());
        for (std::size_t i = 0; i < layout.boxes.size(); ++i) {
            for (std::size_t j = i + 1; j < layout.boxes.size(); ++j)
                EXPECT_FALSE(layout.boxes[i].intersects(layout.boxes[j])) << i << " and " << j;
            // Every line is whole (none elided) and inside its box.
            const QStringList whole = QString::fromStdString(model.boxes[i].label).split('\n');
            EXPECT_EQ(layout.lines[i], whole);
            const QFontMetrics metrics = picture.fontMetrics();
            EXPECT_GE(layout.boxes[i].height(), static_cast<int>(whole.size()) * metrics.height());
            for (const QString& line : whole) EXPECT_LT(metrics.horizontalAdvance(line), layout.boxes[i].width());
        }
        EXPECT_EQ(picture.sizeHint(), layout.size);
    }
}

TEST(MultipathPictureLayout, BadInputIsDrawnAsFarAsItGoes) {
    MultipathPictureModel model = wideHop(2);
    model.links.push_back({0, 99});  // names no box
    model.links.push_back({99, 1});
    model.boxes.push_back({4, std::string(200, 'x'), "long", false, false});
    const MultipathPictureLayout layout = layOut(model);
    EXPECT_EQ(layout.links.size(), model.links.size() - 2);
    ASSERT_EQ(layout.lines.back().size(), 1);
    EXPECT_LT(layout.lines.back()[0].size(), 200);  // elided
    EXPECT_TRUE(layout.lines.back()[0].endsWith(QChar(0x2026)));
    // The box shows the label cut short; hovering it tells it whole.
    MultipathPicture picture;
    picture.SetModel(model);
    const QPoint inLong = picture.GetLayout().boxes.back().center() + picture.PictureOrigin();
    EXPECT_EQ(picture.ToolTipAt(inLong), QString::fromStdString(model.boxes.back().label) + "\nlong");
    // A silent box without a label still reads "*".
    const MultipathPictureLayout quiet = layOut({{{2, "", "no answer", false, true}}, {}});
    EXPECT_EQ(quiet.lines[0], QStringList{"*"});
}

TEST(MultipathPictureWidget, HoveringABoxShowsItsTooltip) {
    MultipathPicture picture;
    const MultipathPictureModel model = diamonds();
    picture.SetModel(model);
    // Larger than the picture: the picture sits centred, the hit test follows it.
    picture.resize(picture.sizeHint() + QSize(200, 120));
    picture.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picture));
    ASSERT_NE(picture.PictureOrigin(), QPoint(0, 0));
    for (std::size_t i = 0; i < model.boxes.size(); ++i) {
        const QRect box = picture.GetLayout().boxes[i].translated(picture.PictureOrigin());
        for (QPoint at : {box.center(), box.topLeft(), box.bottomRight()}) {
            EXPECT_EQ(picture.BoxAt(at), static_cast<int>(i));
            EXPECT_EQ(picture.ToolTipAt(at).toStdString(), model.boxes[i].tooltip);
        }
        EXPECT_EQ(picture.BoxAt(box.topLeft() - QPoint(1, 1)), -1);
    }
    EXPECT_EQ(picture.ToolTipAt(QPoint(1, 1)), QString());

    // Through the widget's own tool tip event, as the pointer resting there sends it.
    const QRect dest = picture.GetLayout().boxes.back().translated(picture.PictureOrigin());
    QHelpEvent help(QEvent::ToolTip, dest.center(), picture.mapToGlobal(dest.center()));
    QApplication::sendEvent(&picture, &help);
    EXPECT_EQ(QToolTip::text().toStdString(), model.boxes.back().tooltip);
    QHelpEvent outside(QEvent::ToolTip, QPoint(1, 1), picture.mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(&picture, &outside);
    EXPECT_TRUE(testEvents::waitFor([] { return !QToolTip::isVisible(); }));
}

TEST(MultipathPictureWidget, FollowsThePaletteAndSaysWhenEmpty) {
    MultipathPicture picture;
    EXPECT_GT(picture.sizeHint().width(), picture.fontMetrics().horizontalAdvance(MultipathPicture::EmptyText()));
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(220, 220, 220));
    picture.setPalette(dark);
    picture.SetModel(wideHop(3));
    picture.resize(picture.sizeHint());
    const QImage image = picture.grab().toImage();
    EXPECT_EQ(image.pixelColor(1, 1), QColor(30, 30, 30));
    // Inside a box, away from its text: a fill near the dark ground, not a light one.
    const QRect box = picture.GetLayout().boxes[0];
    EXPECT_LT(image.pixelColor(box.left() + 3, box.center().y()).lightness(), 80);
}

TEST(MultipathPictureWidget, EveryLinkIsDrawn) {
    // Curved and level links alike, dashed ones too: something is drawn
    // around the middle of each (a dash's gap is shorter than the square).
    MultipathPicture picture;
    picture.SetModel(diamonds());
    picture.resize(picture.sizeHint());
    const QImage image = picture.grab().toImage();
    const QColor base = picture.palette().color(QPalette::Base);
    for (const auto& link : picture.GetLayout().links) {
        const QPoint middle = link.path.pointAtPercent(0.5).toPoint();
        bool drawn = false;
        for (int dx = -2; dx <= 2; ++dx)
            for (int dy = -2; dy <= 2; ++dy) drawn = drawn || image.pixelColor(middle + QPoint(dx, dy)) != base;
        EXPECT_TRUE(drawn) << link.from << " to " << link.to;
    }
}

TEST(MultipathPictureWidget, ScrolledToTheDestinationDrawsIt) {
    // Only the uncovered part is painted: scrolled to the right end, the
    // destination's box must be drawn where the view shows it.
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* picture = new MultipathPicture;
    picture->SetModel(diamonds());
    area.setWidget(picture);
    area.resize(300, 200);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    area.horizontalScrollBar()->setValue(area.horizontalScrollBar()->maximum());
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum() / 2);
    const QRect dest = picture->GetLayout().boxes.back().translated(picture->PictureOrigin());
    const QPoint inside = picture->mapTo(area.viewport(), QPoint(dest.left() + 4, dest.center().y()));
    ASSERT_TRUE(area.viewport()->rect().contains(inside));
    const QImage shown = area.viewport()->grab().toImage();
    const QImage whole = picture->grab().toImage();
    EXPECT_EQ(shown.pixelColor(inside), whole.pixelColor(QPoint(dest.left() + 4, dest.center().y())));
    EXPECT_NE(shown.pixelColor(inside), picture->palette().color(QPalette::Base));
}

TEST(MultipathTraceWindow, APictureOnlyWhenShown) {
    auto [queue, sink] = tracewindow::MakeRunParts();
    TraceOutput window(std::move(sink), nullptr);
    tracewindow::Connect(window, std::move(queue), 250, "25");
    window.resize(1000, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // As today: no picture anywhere, the list fills the window, no Multipath box.
    EXPECT_EQ(window.GetPathsPicture(), nullptr);
    EXPECT_EQ(window.findChild<MultipathPicture*>(), nullptr);
    EXPECT_EQ(window.findChild<QScrollArea*>(), nullptr);
    EXPECT_FALSE(window.GetMultipathBox()->isVisible());
    const QRect listAlone = window.GetList()->geometry();
    EXPECT_EQ(window.GetList()->parentWidget(), &window);

    const MultipathPictureModel model = diamonds();
    window.ShowPaths(model);
    MultipathPicture* picture = window.GetPathsPicture();
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->isVisible());
    EXPECT_EQ(picture->GetModel().boxes.size(), model.boxes.size());
    // Beside the hop rows, both inside the place the list had alone.
    const QRect list = QRect(window.GetList()->mapTo(&window, QPoint(0, 0)), window.GetList()->size());
    const QRect paths = QRect(picture->parentWidget()->mapTo(&window, QPoint(0, 0)), picture->parentWidget()->size());
    EXPECT_TRUE(window.GetList()->isVisible());
    EXPECT_GT(paths.left(), list.right());
    EXPECT_TRUE(listAlone.contains(list));
    EXPECT_TRUE(listAlone.adjusted(0, 0, 2, 2).contains(paths));

    window.ShowPaths(wideHop(2));  // a newer picture replaces the first
    EXPECT_EQ(window.GetPathsPicture(), picture);
    EXPECT_EQ(picture->GetModel().boxes.size(), wideHop(2).boxes.size());
    window.HidePaths();
    EXPECT_FALSE(picture->isVisible());
    EXPECT_TRUE(window.GetList()->isVisible());
}

TEST(MultipathTraceWindow, TheMultipathBoxWhenEnabled) {
    TraceOutput window(nullptr, nullptr);
    window.resize(900, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCheckBox* box = window.GetMultipathBox();
    const QRect header = window.GetHeaderLabel()->geometry();
    window.EnableMultipathToggle(true);
    ASSERT_TRUE(box->isVisible());
    EXPECT_FALSE(window.MultipathChosen());
    // On the tool row before Repeat, clear of the header and of Repeat.
    EXPECT_LT(box->geometry().right(), window.GetRepeatBox()->geometry().left());
    EXPECT_LT(window.GetHeaderLabel()->geometry().right(), box->geometry().left());
    EXPECT_LT(window.GetHeaderLabel()->width(), header.width());
    EXPECT_EQ(box->nextInFocusChain(), window.GetRepeatBox());

    QSignalSpy changed(&window, &TraceOutput::MultipathChanged);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    EXPECT_TRUE(window.MultipathChosen());
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toBool(), true);
    EXPECT_FALSE(window.IsRepeating());

    window.EnableMultipathToggle(false);
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(window.GetHeaderLabel()->geometry(), header);
}

// A multipath run's reports (each probe's flow on its event) become the
// picture as each hop ends; the destination's first answer does not end the
// walk, whose other branches still come in.
TEST(MultipathTraceWindow, ProbesWithFlowsDrawTheirPaths) {
    auto [queue, sink] = tracewindow::MakeRunParts();
    TraceOutput window(std::move(sink), nullptr);
    tracewindow::Connect(window, std::move(queue), 250, "25");
    const std::uint32_t r1 = testEvents::ip(198, 18, 1, 1), a = testEvents::ip(198, 18, 2, 1),
                        b = testEvents::ip(198, 18, 3, 1), server = testEvents::ip(198, 18, 5, 2);
    auto withFlow = [](GUITraceEvent e, int ttl, std::uint16_t port) {
        e.flowTtl = ttl;
        e.sourcePort = port;
        return e;
    };
    tracewindow::Feed(window, {testEvents::traceStarted(server), testEvents::hopStarted(0),
                               withFlow(testEvents::reply(0, r1, 1, 0), 1, 1000),
                               withFlow(testEvents::reply(0, r1, 1, 1), 1, 1001),
                               testEvents::hopFinished(0, r1, ""), testEvents::hopStarted(1),
                               withFlow(testEvents::reply(1, a, 2, 0), 2, 1000),
                               withFlow(testEvents::reply(1, b, 2, 1), 2, 1001),
                               testEvents::hopFinished(1, a, ""), testEvents::hopStarted(2),
                               withFlow(testEvents::open(2, server, 3, 0), 3, 1000)});
    ASSERT_NE(window.GetPathsPicture(), nullptr);
    EXPECT_EQ(window.GetPathsPicture()->GetModel().boxes.size(), 3u);
    EXPECT_EQ(window.GetPathsPicture()->GetModel().links.size(), 2u);
    tracewindow::Feed(window, {withFlow(testEvents::open(2, server, 3, 1), 3, 1001),
                               testEvents::hopFinished(2, server, ""), testEvents::traceFinished(2, server)});
    const MultipathPictureModel& model = window.GetPathsPicture()->GetModel();
    ASSERT_EQ(model.boxes.size(), 4u);
    EXPECT_EQ(model.links.size(), 4u);  // r1 to a and b, each of them to the server
    EXPECT_TRUE(model.boxes.back().destination);
}
