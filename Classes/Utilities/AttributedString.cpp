/*
 * Keeps colour runs over a text and turns the text with its attributes into one HTML block. Runs
 * are clipped to the text as they are added. A position is looked up by walking the whole run
 * list, and the HTML pass asks for the colour at each character, opening a span only where the
 * answer changes.
 */
#include "AttributedString.h"

void AttributedString::addForegroundColor(const QColor& color, qsizetype start, qsizetype length)
{
    if (start < 0 || length <= 0 || start >= m_string.size())
        return;
    // In a text of ten characters, start 8 with length 5 becomes length 2. Subtracting from the
    // size avoids the overflow that start + length could give.
    length = qMin(length, m_string.size() - start);
    m_colorRuns.append({start, length, color});
}

QColor AttributedString::foregroundColorAt(qsizetype position) const
{
    QColor result;
    // There is no early exit, so the last run covering the position decides.
    for (const AttributedColorRun& run : m_colorRuns) {
        if (position >= run.start && position < run.start + run.length)
            result = run.foreground;
    }
    return result;
}

QString AttributedString::toHtml() const
{
    QString body;
    QColor current;
    bool open = false;
    for (qsizetype i = 0; i < m_string.size(); ++i) {
        const QColor c = foregroundColorAt(i);
        if (c != current || (i == 0 && c.isValid())) {
            if (open)
                body += QStringLiteral("</span>");
            // An invalid colour closes the old span and opens none, which leaves uncovered text to
            // the label's own colour.
            open = c.isValid();
            // name() gives #rrggbb, so a run's alpha does not reach the HTML.
            if (open)
                body += QStringLiteral("<span style=\"color:%1\">").arg(c.name());
            current = c;
        }
        const QChar ch = m_string.at(i);
        if (ch == u'\n')
            body += QStringLiteral("<br/>");
        else
            body += QString(ch).toHtmlEscaped();
    }
    if (open)
        body += QStringLiteral("</span>");

    QString style;
    if (m_font) {
        if (m_font->pixelSize() > 0)
            style += QStringLiteral("font-size:%1px;").arg(m_font->pixelSize());
        if (m_font->bold())
            style += QStringLiteral("font-weight:bold;");
    }
    QString align = QStringLiteral("left");
    if (m_paragraphStyle) {
        if (m_paragraphStyle->alignment & Qt::AlignHCenter)
            align = QStringLiteral("center");
        else if (m_paragraphStyle->alignment & Qt::AlignRight)
            align = QStringLiteral("right");
        else if (m_paragraphStyle->alignment & Qt::AlignJustify)
            align = QStringLiteral("justify");
    }
    // The three-argument arg() substitutes in one pass, so a "%2" inside the text itself stays as
    // it is.
    return QStringLiteral("<div align=\"%1\" style=\"%2\">%3</div>").arg(align, style, body);
}
