// The pictures of the ribbon, the application button and the window icon,
// drawn with QPainter at every size asked for, so they stay crisp on
// high-density screens. Bitmap numbers and image indexes are the ones the
// ribbon's elements name (314 panel images, 315 application button, 316/317
// "File" small/large, 319/318 "&Tolvane" small/large).
#pragma once

#include <QIcon>

class QPainter;
class QRectF;

namespace ribbon_images {

enum class Picture {
    New, Open, Save, SaveAs, Close, Exit,
    AddServer, RerunAll, RerunPortOpen, EditServer, DeleteServer, StartTrace,
    Windows, About, Panel, PortOpenPanel, Launch, Application, Undo, Redo, KeepSortedOrder,
};

// Draws p scaled into box.
void Paint(QPainter& painter, Picture p, const QRectF& box);
// The picture at 16, 24, 32, 48 and 64 pixels (and twice that for 2x screens).
QIcon Icon(Picture p);
// The picture at index of a bitmap; a null icon for -1 or an index without one.
QIcon FromBitmap(int bitmap, int index);

}  // namespace ribbon_images
