/*
 * Builds the list widget on demand from the public fields and routes a press on a cell to
 * onItemClick. The rows are fixed when loadView() runs, so later changes to items, selectedItem or
 * menuWidth do not reach a loaded view, whereas onItemClick is looked up at each press.
 */
#include "DropDownMenuViewController.h"

#include <QPalette>
#include <QWidget>

#include "DropDownOptionCell.h"

namespace {

constexpr int kRowHeight = 32;

} // namespace

DropDownMenuViewController::DropDownMenuViewController(QObject* parent) : QObject(parent) {}

DropDownMenuViewController::~DropDownMenuViewController()
{
    // A parent deletes the view itself; the QPointer is null if that has already happened.
    if (m_view && !m_view->parent())
        delete m_view;
}

QWidget* DropDownMenuViewController::view()
{
    if (!m_view)
        loadView();
    return m_view;
}

QList<DropDownOptionCell*> DropDownMenuViewController::cells() const
{
    return m_view ? m_view->findChildren<DropDownOptionCell*>(QString(), Qt::FindDirectChildrenOnly)
                  : QList<DropDownOptionCell*>{};
}

void DropDownMenuViewController::loadView()
{
    // Four items give 4 * 32 = 128 px.
    const int height = kRowHeight * int(items.size());
    const int width = int(menuWidth);
    auto* view = new QWidget;
    view->setFixedSize(width, height);
    view->setAutoFillBackground(true);
    QPalette p = view->palette();
    p.setColor(QPalette::Window, Qt::white);
    view->setPalette(p);
    m_view = view;

    QPointer<DropDownMenuViewController> self(this);
    for (int i = 0; i < items.size(); ++i) {
        auto* cell = new DropDownOptionCell(items[i], view);
        cell->setGeometry(0, kRowHeight * i, width, kRowHeight);
        cell->setIsSelected(items[i] == selectedItem);
        cell->setOnClick([self](const QString& title) {
            if (self && self->onItemClick) {
                // The copy keeps the callable alive if the receiver deletes this controller while
                // it runs.
                const Block block = self->onItemClick;
                block(title);
            }
        });
    }
}
