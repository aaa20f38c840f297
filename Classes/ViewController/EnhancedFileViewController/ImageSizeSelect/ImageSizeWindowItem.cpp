/*
 * Builds the five rows once in the constructor; after that reloadData() only rewrites their
 * titles, so a new list shows after setComBoxItems() followed by reloadData(). A row press runs
 * rowClicked(), which tells the delegate first and then hides the pop-up. That last step depends
 * on isClosed: the flag starts true and close() does not change it, so setIsClosed(false) has to
 * come before a row click can close the window.
 */
#include "ImageSizeWindowItem.h"

#include <QLabel>
#include <QPointer>
#include <QtDebug>

#include <CustomUI/JtEventMonitor/JtEventMonitor.h>
#include <CustomUI/View/ChildWindow/ChildWindow.h>
#include <ZuDizudor/VyTView.h>

#include "ImageSizeItemTableCellView.h"

namespace {
constexpr int kWidth = 232;
constexpr int kRowHeight = 32;
} // namespace

ImageSizeWindowItem::ImageSizeWindowItem(QObject* parent) : QObject(parent)
{
    auto* content = new VyTView;
    content->setCornerRadius(8);
    content->setBackgroundColor(QColor(Qt::white));
    content->setBorderColor(QColor(152, 164, 197, 153));
    content->setBorderWidth(1);
    content->setAttribute(Qt::WA_TranslucentBackground);
    content->resize(kWidth, kRowCount * kRowHeight);
    for (int r = 0; r < kRowCount; ++r) {
        auto* row = new ImageSizeItemTableCellView(content);
        row->setRow(quint64(r));
        // Each row is 230 wide and starts at x = 1, which leaves the content's 1 pixel border
        // visible at both sides.
        row->setGeometry(1, r * kRowHeight, kWidth - 2, kRowHeight);
        row->lineView()->setVisible(r == kRowCount - 1);
        row->setMouseDown([this, r] { rowClicked(r); });
        m_rows.append(row);
    }
    m_childWindow = new ChildWindow(content, this);

    m_evenMonitor = JtEventMonitor::initLocalMonitorWithMask(
        JtEventMonitor::LeftMouseDownMask,
        [this](QEvent* event) {
            if (m_mouseEventComBox)
                m_mouseEventComBox(event);
        },
        this);
    m_evenMonitor->start();
    reloadData();
}

ImageSizeWindowItem::~ImageSizeWindowItem()
{
    m_evenMonitor->stop();
}

QWidget* ImageSizeWindowItem::window() const
{
    return m_childWindow->window();
}

void ImageSizeWindowItem::reloadData()
{
    for (int r = 0; r < kRowCount; ++r)
        m_rows[r]->titleLabel()->setText(r < m_comBoxItems.size() ? m_comBoxItems[r]->title() : QString());
}

void ImageSizeWindowItem::close()
{
    m_childWindow->detach();
}

void ImageSizeWindowItem::rowClicked(int row)
{
    qDebug("size row %d chosen", row);
    if (row >= m_comBoxItems.size())
        return;
    // The delegate may delete this object inside selectedItem(), so members are used afterwards
    // only while the guarded pointer still holds.
    QPointer<ImageSizeWindowItem> self(this);
    if (ImageSizeWindowItemDelegate* target = m_delegate.get())
        target->selectedItem(m_comBoxItems[row]);
    if (self && !m_isClosed) {
        close();
        m_isClosed = true;
    }
}
