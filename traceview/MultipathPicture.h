// The picture of the paths of a multipath trace: a column per TTL with its
// interfaces as boxes, the links between consecutive TTLs as curves, the
// destination in its own colours, a silent box dashed. Hovering a box shows
// its tooltip. The layout is worked out when the model (or the font) is set,
// so painting only draws; the widget asks for its whole size, so put it in a
// QScrollArea (widgetResizable) to scroll a wide or tall picture.
//
//   auto* picture = new MultipathPicture;
//   picture->SetModel(model);
//   scrollArea->setWidget(picture);
#pragma once

#include <QWidget>

#include "traceview/MultipathPictureLayout.h"
#include "traceview/MultipathPictureModel.h"

class MultipathPicture : public QWidget {
    Q_OBJECT
public:
    explicit MultipathPicture(QWidget* parent = nullptr);

    void SetModel(MultipathPictureModel model);
    const MultipathPictureModel& GetModel() const { return m_model; }
    // The layout in the picture's own coordinates; PictureOrigin() is where
    // its top left sits in the widget (the picture is centred when there is room).
    const MultipathPictureLayout& GetLayout() const { return m_layout; }
    QPoint PictureOrigin() const;
    // The model box under a point of the widget; -1 when none.
    int BoxAt(QPoint widgetPoint) const;
    // What hovering the point shows: the box's tooltip, empty outside every box.
    QString ToolTipAt(QPoint widgetPoint) const;

    // The text shown while the model has no boxes.
    static QString EmptyText();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void LayOut();

    MultipathPictureModel m_model;
    MultipathPictureLayout m_layout;
};
