#pragma once
// A plain view that turns the pointer entering and leaving it, clicks and double clicks into
// blocks its owner sets, can show the pointing-hand cursor over itself, and can take one dropped
// sample file whose extension must match the file that awaits advanced repair (the path stored
// under the user-defaults key "selectedPath"; an "rsv" recording takes an "mxf" sample).
//
// Hover follows the view's current rectangle, and entering and leaving count only while its
// window is the active window. A window that comes up under the pointer (a pop-up, a tip) takes
// the pointer's leave from the view while the pointer is still over it; the view then watches the
// pointer itself and reports the exit once the pointer is off its rectangle or the view is hidden. The view made with (QWidget* parent), the way pages lay out
// their views, listens to the notification "transportPath" for its whole life and stores the
// path it carries; the view made with a frame does not. Main thread.

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

#include <NotificationCenter.h>
#include <ZuDizudor/VyTView.h>

class DispatchTimer;
class QMimeData;
class QUrl;

class TrackingAreaView : public VyTView {
    Q_OBJECT
public:
    using Block = std::function<void()>;
    using FileBlock = std::function<void(const QUrl&)>;

    // How often the pointer is read while a pop-up holds it over the view.
    static constexpr std::chrono::milliseconds pointerWatchInterval{100};

    explicit TrackingAreaView(QWidget* parent);
    TrackingAreaView(const QRect& frame, QWidget* parent);
    ~TrackingAreaView() override;

    Block mouseDown() const { return m_mouseDown; }
    void setMouseDown(Block block) { m_mouseDown = std::move(block); }
    Block mouseDoubleClicked() const { return m_mouseDoubleClicked; }
    void setMouseDoubleClicked(Block block) { m_mouseDoubleClicked = std::move(block); }
    Block mouseEntered() const { return m_mouseEntered; }
    void setMouseEntered(Block block) { m_mouseEntered = std::move(block); }
    Block mouseExited() const { return m_mouseExited; }
    void setMouseExited(Block block) { m_mouseExited = std::move(block); }

    bool handCursor() const { return m_handCursor; }
    void setHandCursor(bool handCursor);

    bool isDragDropEnabled() const { return m_isDragDropEnabled; }
    void setIsDragDropEnabled(bool enabled);
    FileBlock fileAdded() const { return m_fileAdded; }
    void setFileAdded(FileBlock block) { m_fileAdded = std::move(block); }

    QString selectedPath() const { return m_selectedPath; }
    void setSelectedPath(const QString& path) { m_selectedPath = path; }

    // Reads "selectedPath" again and answers whether that file may be dropped.
    bool isValidFile(const QUrl& url);
    // Stores the "transPath" value of a "transportPath" notification (removes the key without one).
    void handleBotification(const QVariantMap& userInfo);

    // A drag of these data would be taken (copy) / a drop of them accepted.
    bool acceptsDrag(const QMimeData* data) const;
    bool acceptsDrop(const QMimeData* data);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Where the pointer is now, in global coordinates.
    virtual QPoint pointerPosition() const;

private:
    void setUp();
    bool tracking() const;
    void exitNow();
    void watchPointer();

    Block m_mouseDown;
    Block m_mouseDoubleClicked;
    Block m_mouseEntered;
    Block m_mouseExited;
    FileBlock m_fileAdded;
    bool m_handCursor = false;
    bool m_isDragDropEnabled = false;
    bool m_inside = false;
    // Polls the pointer while a leave came with the pointer still over the view.
    std::unique_ptr<DispatchTimer> m_pointerWatch;
    QString m_selectedPath;
    NotificationCenter::Observer m_transportObserver = 0;
};
