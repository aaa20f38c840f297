/*
 * Draws one row from two independent flags, selected and highlighted, which backgroundColor()
 * reduces to a single fill colour. Pointer enter and leave set the highlight, setIsSelected() sets
 * the other flag and the check mark, and each change asks for a repaint. The two labels are
 * children laid out in resizeEvent(), and a press passes the title to the stored block.
 */
#include "DropDownOptionCell.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

DropDownOptionCell::DropDownOptionCell(const QString& title, QWidget* parent) : QWidget(parent), m_title(title)
{
    m_titleLabel = new QLabel(title, this);
    QFont titleFont = QApplication::font();
    titleFont.setPixelSize(12);
    m_titleLabel->setFont(titleFont);
    QPalette p = m_titleLabel->palette();
    p.setColor(QPalette::WindowText, QColor::fromRgbF(0.25f, 0.25f, 0.25f));
    m_titleLabel->setPalette(p);

    m_checkLabel = new QLabel(QStringLiteral("\u2713"), this);
    QFont checkFont = QApplication::font();
    checkFont.setPixelSize(13);
    checkFont.setWeight(QFont::Medium);
    m_checkLabel->setFont(checkFont);
    m_checkLabel->setAlignment(Qt::AlignCenter);
    QPalette cp = m_checkLabel->palette();
    cp.setColor(QPalette::WindowText, QColor(0, 122, 255));
    m_checkLabel->setPalette(cp);
    // Hidden explicitly, so showing the row does not show the mark as well; setIsSelected(true)
    // reveals it.
    m_checkLabel->hide();
}

void DropDownOptionCell::setIsSelected(bool selected)
{
    m_isSelected = selected;
    m_checkLabel->setVisible(selected);
    refreshBackground();
}

QColor DropDownOptionCell::backgroundColor() const
{
    // Tested first, so the highlight wins over the selection; the selected colour returns when the
    // pointer leaves.
    if (m_isHighlighted)
        return QColor::fromRgbF(0.9f, 0.9f, 0.9f);
    if (m_isSelected)
        return QColor::fromRgbF(0.88f, 0.93f, 1.0f);
    return Qt::transparent;
}

void DropDownOptionCell::refreshBackground()
{
    update();
}

void DropDownOptionCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColor());
}

void DropDownOptionCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // At a width of 100 the title covers x = 10 to 66 and the mark x = 72 to 96, so the two never
    // overlap.
    m_titleLabel->setGeometry(10, 0, width() - 20 - 24, height());
    m_checkLabel->setGeometry(width() - 24 - 4, 0, 24, height());
}

void DropDownOptionCell::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_isHighlighted = true;
    refreshBackground();
}

void DropDownOptionCell::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_isHighlighted = false;
    refreshBackground();
}

void DropDownOptionCell::mousePressEvent(QMouseEvent* event)
{
    // Accepting stops the press from being passed on to the parent widget. The block is copied
    // below so that it outlives the row if the receiver deletes it.
    event->accept();
    // The receiver may close and delete the list holding this row; touch nothing afterwards.
    if (Block block = m_onClick)
        block(m_title);
}
