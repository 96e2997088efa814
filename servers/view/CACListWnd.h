// The drop-down of a completing edit field: a frameless top-level list that
// draws its own rows, shown directly below the field it serves. It never takes
// the keyboard focus; CACEdit forwards the navigation keys to it and it puts
// the chosen text back into the field. The user can drag its bottom-right size
// grip; the size given that way is kept for every later showing.
#pragma once

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QLineEdit;
class QScrollBar;

class CACListWnd : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxVisibleRows = 8;
    static constexpr int kBorder = 1;           // frame drawn around the rows, pixels
    static constexpr int kAnimateLimit = 50;    // at most this many matches scroll row by row
    static constexpr int kAnimateStepMs = 10;
    static constexpr int kClickHideDelayMs = 500;
    static constexpr int kMoveCheckMs = 200;

    // The drop-down is owned by (and destroyed with) the field it serves.
    explicit CACListWnd(QLineEdit* edit);

    void AddSuggestion(const QString& text) { m_suggestions.append(text); }
    const QStringList& Suggestions() const { return m_suggestions; }

    // Shows the suggestions that begin with text (any case), or hides the
    // drop-down when there are none.
    void Search(const QString& text);
    // Moves the selection for one navigation key; false for keys it does not take.
    bool HandleKey(int key);
    void HideList();

signals:
    // The user chose a match (key or click): the field should show it.
    void SelectionChosen(const QString& text);

public:
    const QStringList& Matches() const { return m_matches; }
    int SelectedIndex() const { return m_selected; }
    int FirstVisible() const { return m_first; }
    int RowsThatFit() const { return m_rowsFit; }
    int RowHeight() const { return m_rowHeight; }
    QScrollBar* ScrollBar() const { return m_scrollBar; }
    // Empty until the user has dragged the size grip.
    QSize UserSize() const { return m_userSize; }
    // Bottom-right square where a drag resizes the drop-down.
    QRect SizeGripRect() const;
    // Row under a point in the drop-down's coordinates, -1 when none.
    int RowAt(const QPoint& pos) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Select(int index);
    void EnsureVisible(int index);
    void AnimateStep();
    void UpdateScrollBar();
    void SetFirstVisible(int first);
    void PutSelectionIntoField();
    void CheckOwnerMoved();
    QSize MinimumGripSize() const;
    QRect RowsArea() const;
    QWidget* OwnerWindow() const;

    QStringList m_suggestions;    // in the order added
    QStringList m_matches;        // sorted, ignoring case
    QScrollBar* m_scrollBar = nullptr;
    QSize m_userSize;             // last size dragged by the user; empty until then
    QRect m_ownerRect;            // the dialog's screen rectangle when last shown
    QPointer<QLineEdit> m_edit;
    int m_first = 0;              // first visible match
    int m_count = 0;              // number of matches
    int m_rowHeight = 16;         // pixels, measured from the font
    int m_rowsFit = 0;            // whole rows in the drop-down
    int m_selected = -1;          // selected match, -1 none

    int m_animateTarget = -1;     // match being scrolled into view row by row
    QTimer m_animateTimer;
    QTimer m_clickHideTimer;
    QTimer m_moveTimer;
    bool m_dragging = false;
    QPoint m_dragStart;           // global position where the grip drag began
    QSize m_dragStartSize;
};
