#include "TrackingAreaView.h"

#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QUrl>
#include <QtDebug>

#include <Dispatch.h>
#include <DispatchTimer.h>
#include <UserDefaults.h>

namespace {

const QString kSelectedPathKey = QStringLiteral("selectedPath");

QString lowerExtension(const QString& path)
{
    // The text after the last dot of the last path component, as a file manager reads it.
    const QString fileName = QFileInfo(path).fileName();
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot <= 0)
        return {};
    return fileName.mid(dot + 1).toLower();
}

} // namespace

TrackingAreaView::TrackingAreaView(QWidget* parent) : VyTView(parent)
{
    setUp();
    QPointer<TrackingAreaView> self(this);
    m_transportObserver = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("transportPath"),
        [self](const QString&, const QVariantMap& userInfo, const void*) {
            if (self)
                self->handleBotification(userInfo);
        });
}

TrackingAreaView::TrackingAreaView(const QRect& frame, QWidget* parent) : VyTView(parent)
{
    setUp();
    setGeometry(frame);
}

TrackingAreaView::~TrackingAreaView()
{
    if (m_transportObserver)
        NotificationCenter::defaultCenter().removeObserver(m_transportObserver);
}

void TrackingAreaView::setUp()
{
    setMouseTracking(true);
    setIsDragDropEnabled(false);
}

bool TrackingAreaView::tracking() const
{
    // Entered and exited count only while the view's window is the key (active) window.
    return isActiveWindow();
}

void TrackingAreaView::setHandCursor(bool handCursor)
{
    m_handCursor = handCursor;
    if (!handCursor)
        unsetCursor();
    else if (m_inside)
        setCursor(Qt::PointingHandCursor);
}

void TrackingAreaView::setIsDragDropEnabled(bool enabled)
{
    m_isDragDropEnabled = enabled;
    setAcceptDrops(enabled);
}

bool TrackingAreaView::isValidFile(const QUrl& url)
{
    const QVariant stored = UserDefaults::standard().value(kSelectedPathKey);
    m_selectedPath = stored.isValid() ? stored.toString() : QString();
    if (!stored.isValid())
        return false;
    QString allowed = lowerExtension(m_selectedPath);
    if (allowed == u"rsv") {
        qInfo("sample for an rsv recording: expecting an mxf file");
        allowed = QStringLiteral("mxf");
    }
    return lowerExtension(url.toLocalFile().isEmpty() ? url.path() : url.toLocalFile()) == allowed;
}

void TrackingAreaView::handleBotification(const QVariantMap& userInfo)
{
    const QVariant path = userInfo.value(QStringLiteral("transPath"));
    UserDefaults& defaults = UserDefaults::standard();
    if (path.isValid() && !path.isNull()) {
        m_selectedPath = path.toString();
        defaults.setValue(kSelectedPathKey, m_selectedPath);
    } else {
        m_selectedPath.clear();
        defaults.removeObject(kSelectedPathKey);
    }
    defaults.synchronize();
}

bool TrackingAreaView::acceptsDrag(const QMimeData* data) const
{
    return m_isDragDropEnabled && data && data->hasUrls();
}

bool TrackingAreaView::acceptsDrop(const QMimeData* data)
{
    if (!m_isDragDropEnabled || !data)
        return false;
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1)
        return false;
    if (!isValidFile(urls.first()))
        return false;
    if (m_fileAdded)
        m_fileAdded(urls.first());
    return true;
}

void TrackingAreaView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    if (m_mouseDown)
        m_mouseDown();
}

void TrackingAreaView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt delivers the second press of a double click here: it is a press like the first.
    event->accept();
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    QPointer<TrackingAreaView> self(this);
    if (m_mouseDown)
        m_mouseDown();
    if (self && m_mouseDoubleClicked)
        m_mouseDoubleClicked();
}

void TrackingAreaView::enterEvent(QEnterEvent* event)
{
    VyTView::enterEvent(event);
    if (m_pointerWatch)
        m_pointerWatch->cancel();
    if (!tracking())
        return;
    m_inside = true;
    if (m_handCursor)
        setCursor(Qt::PointingHandCursor);
    if (m_mouseEntered)
        m_mouseEntered();
}

void TrackingAreaView::leaveEvent(QEvent* event)
{
    VyTView::leaveEvent(event);
    if (!tracking())
        return;
    // Still over the view (a pop-up took the pointer, say): not an exit yet. No further leave
    // comes for this entry, so the pointer is watched until it is off the view.
    if (isVisible() && rect().contains(mapFromGlobal(pointerPosition()))) {
        if (m_inside)
            watchPointer();
        return;
    }
    exitNow();
}

void TrackingAreaView::exitNow()
{
    if (m_pointerWatch)
        m_pointerWatch->cancel();
    m_inside = false;
    if (m_handCursor)
        setCursor(Qt::ArrowCursor);
    if (m_mouseExited)
        m_mouseExited();
}

void TrackingAreaView::watchPointer()
{
    if (!m_pointerWatch) {
        QPointer<TrackingAreaView> self(this);
        m_pointerWatch = std::make_unique<DispatchTimer>(DispatchQueue::main(), pointerWatchInterval, [self] {
            if (!self)
                return;
            if (!self->m_inside) {
                self->m_pointerWatch->cancel();
                return;
            }
            if (self->isVisible() && self->rect().contains(self->mapFromGlobal(self->pointerPosition())))
                return;
            self->exitNow();
        });
    }
    m_pointerWatch->start();
}

QPoint TrackingAreaView::pointerPosition() const
{
    return QCursor::pos();
}

void TrackingAreaView::dragEnterEvent(QDragEnterEvent* event)
{
    if (acceptsDrag(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TrackingAreaView::dragMoveEvent(QDragMoveEvent* event)
{
    if (acceptsDrag(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TrackingAreaView::dropEvent(QDropEvent* event)
{
    if (acceptsDrop(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}
