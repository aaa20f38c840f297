/*
 * Lays out one file-name cell either as a single centred line or as two lines stacked from the
 * top. The label made in the constructor stays for the life of the cell, while the second label
 * exists only for a name with a remainder and is found by its tag property, not through a field.
 * Each setLines call empties the layout and builds it again, so a reused cell can change between
 * the two forms.
 */
#include "ViewController/AddFileViewController/FailPathCellView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int kSecondLineTag = 999;
}

FailPathCellView::FailPathCellView(QWidget* parent)
    : QWidget(parent)
    , m_textField(new QLabel(this))
{
    // File names are shown as written, never as markup.
    m_textField->setTextFormat(Qt::PlainText);
    m_textField->setWordWrap(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(0);
    layout->addWidget(m_textField);
}

QLabel* FailPathCellView::secondLine() const
{
    for (QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (label->property("tag").toInt() == kSecondLineTag)
            return label;
    }
    return nullptr;
}

void FailPathCellView::setLines(const QString& first, const QString& rest, const QString& toolTip, int width)
{
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    // A reused cell may carry the second line of an earlier name.
    if (QLabel* old = secondLine()) {
        layout->removeWidget(old);
        delete old;
    }
    // takeAt hands over the layout item, not its widget, so this frees the old stretches and
    // spacing while m_textField lives on as a child of the cell.
    while (layout->count() > 0) {
        QLayoutItem* item = layout->takeAt(0);
        delete item;
    }
    m_textField->setText(first);
    m_textField->setToolTip(toolTip);
    if (rest.isEmpty()) {
        layout->addStretch(1);
        layout->addWidget(m_textField);
        layout->addStretch(1);
        return;
    }
    auto* label = new QLabel(this);
    label->setProperty("tag", kSecondLineTag);
    label->setTextFormat(Qt::PlainText);
    label->setToolTip(toolTip);
    label->setFont(m_textField->font());
    label->setPalette(m_textField->palette());
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // Ignored keeps a long remainder from widening the cell.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The remainder is cut at its end to the width the first line had.
    label->setProperty("fullText", rest);
    label->setText(width > 0 ? label->fontMetrics().elidedText(rest, Qt::ElideRight, width) : rest);
    layout->addSpacing(8);
    layout->addWidget(m_textField);
    layout->addWidget(label);
    layout->addStretch(1);
}
