#pragma once
// A scroll area that lays its own QeScrollers over the content: the vertical one from below the
// header of the first table or tree in the document down to the bottom (at the left edge in
// right-to-left layout), the horizontal one along the bottom. The area's own scroll bars stay
// hidden but keep range and value; the QeScrollers follow them and drive them. The content is
// laid out as if the scrollers were QeScroller::zeroWidth() wide.
//
// setupDefault() runs each time the view is shown in a new window: it installs the scrollers
// the first time (the vertical one takes isZip() then) and re-measures the header. Main thread.

#include <QPointer>
#include <QScrollArea>

class QeScroller;

class QeScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit QeScrollView(QWidget* parent);
    QeScrollView(const QRect& frame, QWidget* parent);

    bool isHiddenHorizontalScrollBar() const { return m_isHiddenHorizontalScrollBar; }
    void setIsHiddenHorizontalScrollBar(bool hidden);
    qint64 headerOffset() const { return m_headerOffset; }
    void setHeaderOffset(qint64 offset);
    bool isZip() const { return m_isZip; }
    void setIsZip(bool isZip) { m_isZip = isZip; }

    // The installed scrollers; null until the view was first shown in a window.
    QeScroller* verticalScroller() const { return m_vertical; }
    QeScroller* horizontalScroller() const { return m_horizontal; }

    void setupDefault();
    // Header height of the first table or tree view in the document, 0 without one.
    qint64 tableHeaderOffsetFromSuperview() const;
    // Places the scrollers over the content and keeps them on top.
    void tile();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void setUp();
    void connectScroller(QeScroller* own, QScrollBar* area);
    void updateMargins();

    bool m_isHiddenHorizontalScrollBar = false;
    qint64 m_headerOffset = 0;
    bool m_isZip = false;
    QeScroller* m_vertical = nullptr;
    QeScroller* m_horizontal = nullptr;
    QPointer<QWidget> m_window;
};
