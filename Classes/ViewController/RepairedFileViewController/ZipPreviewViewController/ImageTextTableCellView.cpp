/*
 * Lays out a fixed 20 by 20 icon beside a label that takes the remaining width; callers fill both
 * through the accessors.
 */
#include "ViewController/RepairedFileViewController/ZipPreviewViewController/ImageTextTableCellView.h"

#include <QHBoxLayout>
#include <QLabel>

ImageTextTableCellView::ImageTextTableCellView(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 8, 0);
    layout->setSpacing(8);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("icon"));
    m_icon->setFixedSize(20, 20);
    m_icon->setScaledContents(true);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("text"));
    // Markup characters in a file name are shown literally instead of being rendered.
    m_text->setTextFormat(Qt::PlainText);
    layout->addWidget(m_icon);
    layout->addWidget(m_text, 1);
}
