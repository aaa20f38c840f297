#include "ViewController/RepairedFileViewController/ZipPreviewViewController/TextTableCellView.h"

#include <QHBoxLayout>
#include <QLabel>

TextTableCellView::TextTableCellView(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 8, 0);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("text"));
    // File names are shown as they are, never as markup.
    m_text->setTextFormat(Qt::PlainText);
    layout->addWidget(m_text, 1);
}
