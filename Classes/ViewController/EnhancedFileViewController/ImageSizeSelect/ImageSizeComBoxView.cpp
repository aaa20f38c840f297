/*
 * Toggles a drop-down list from a box. Left presses on the box arrive in mousePressEvent, clicks
 * elsewhere reach outsideClick through the handler given to the drop-down, and a choice comes back
 * through selectedItem, which hands it to the delegate if there is one. The methods here set the
 * isClosed flag before they attach or close the list, and outsideClick reads it first to skip a
 * list that is already closed.
 */
#include "ImageSizeComBoxView.h"

#include <QLabel>
#include <QMouseEvent>

#include <CustomUI/View/ChildWindow/ChildWindow.h>
#include <CustomUI/View/QeImageView.h>

ImageSizeComBoxView::ImageSizeComBoxView(QWidget* parent) : VyTView(parent)
{
    // The drop-down lives beside the box, not inside its window: it is not a child widget.
    m_imageSizeWindowItem = new ImageSizeWindowItem(this);
    m_imageSizeWindowItem->setDelegate(this);
    m_imageSizeWindowItem->setComBoxItems(m_items);
    m_imageSizeWindowItem->setMouseEventComBox([this](QEvent* event) { outsideClick(event); });
    setBorderColor(QColor(152, 164, 197, 153));
}

ImageSizeComBoxView::~ImageSizeComBoxView()
{
    // The drop-down's monitor goes with it; no click reaches this box any more.
    delete m_imageSizeWindowItem;
}

void ImageSizeComBoxView::setItems(const QList<Item>& items)
{
    m_items = items;
    m_imageSizeWindowItem->setComBoxItems(items);
}

void ImageSizeComBoxView::setItemicon(QeImageView* view)
{
    m_itemicon = view;
}

void ImageSizeComBoxView::setItemTitle(QLabel* label)
{
    m_itemTitle = label;
}

void ImageSizeComBoxView::setComboBorderColor(const QColor& color)
{
    setBorderColor(color);
    setBorderWidth(1);
    setCornerRadius(6);
}

bool ImageSizeComBoxView::isOpen() const
{
    return m_imageSizeWindowItem->childWindow()->isAttached() && m_imageSizeWindowItem->window()->isVisible();
}

void ImageSizeComBoxView::outsideClick(QEvent* event)
{
    if (m_imageSizeWindowItem->isClosed())
        return;
    // The cast requires that the drop-down passes nothing but mouse events to this handler.
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint global = mouse->globalPosition().toPoint();
    QWidget* popup = m_imageSizeWindowItem->window();
    // A press on the box is left to mousePressEvent. If the list were closed here first, that
    // press would find it closed and open it again.
    if (rect().contains(mapFromGlobal(global)))
        return;
    if (popup->isVisible() && popup->frameGeometry().contains(global))
        return;
    m_imageSizeWindowItem->setIsClosed(true);
    m_imageSizeWindowItem->close();
}

void ImageSizeComBoxView::mousePressEvent(QMouseEvent* event)
{
    // Accepted even when the box is disabled, so the press does not travel on to the parent
    // widget.
    event->accept();
    if (!m_enabled || event->button() != Qt::LeftButton)
        return;
    m_imageSizeWindowItem->setComBoxItems(m_items);
    if (isOpen()) {
        m_imageSizeWindowItem->setIsClosed(true);
        m_imageSizeWindowItem->close();
    } else {
        QWidget* popup = m_imageSizeWindowItem->window();
        ChildWindow* child = m_imageSizeWindowItem->childWindow();
        QPointer<ImageSizeComBoxView> self(this);
        // The list's top is the box's top minus the list's height: a box at y 500 with a list 160
        // high puts it at 340. If the box is gone, the list stays where it is.
        child->setPlacement([self, popup] {
            return self ? self->mapToGlobal(QPoint(0, 0)) - QPoint(0, popup->height()) : popup->pos();
        });
        m_imageSizeWindowItem->setIsClosed(false);
        child->attach(window(), mapToGlobal(QPoint(0, 0)) - QPoint(0, popup->height()));
        m_imageSizeWindowItem->reloadData();
    }
    // Runs after opening and after closing alike, but not for a disabled box.
    if (m_mouseDown)
        m_mouseDown();
}

void ImageSizeComBoxView::closeComBoxWinodw()
{
    if (!isOpen())
        return;
    m_imageSizeWindowItem->setIsClosed(true);
    m_imageSizeWindowItem->close();
}

void ImageSizeComBoxView::selectedItem(std::shared_ptr<ImageSizeSelectItem> item)
{
    if (ImageSizeComBoxViewDelegate* target = m_delegate.get())
        target->selectedImageItem(item);
}

void ImageSizeComBoxView::reloadComBox()
{
    m_imageSizeWindowItem->reloadData();
}
