/*
 * Paints the text itself, elided afresh from text() on every paint, so a resize needs no stored
 * string.
 */
#include "ElidingLabel.h"

#include <QPainter>

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

QString ElidingLabel::displayedText() const
{
    // A line break would start a second line; the label shows one.
    QString line = text();
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return fontMetrics().elidedText(line, m_elideMode, contentsRect().width());
}

void ElidingLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elideMode = mode;
    // The mode is applied only while painting, so a repaint is enough.
    update();
}

QSize ElidingLabel::minimumSizeHint() const
{
    // Zero width lets a layout squeeze the label below its text's width; the height still keeps
    // one line.
    return {0, fontMetrics().height()};
}

void ElidingLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    painter.drawText(contentsRect(), static_cast<int>(alignment()), displayedText());
}
