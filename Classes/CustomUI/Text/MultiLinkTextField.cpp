/*
 * Marks link phrases in a text and answers clicks on them. Both drawing overloads rebuild m_ranges
 * and a list of link formats, then show() adds the text's own font and colours, hands everything
 * to the base field and stores the callback. A mouse release turns the pointer position into a
 * character index and looks it up in m_ranges. hyperlinkInfos() is separate: it reads rectangles
 * back from the laid-out document and plays no part in clicks.
 */
#include "MultiLinkTextField.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

#include "Utilities/AttributedString.h"

namespace {

QTextLayout::FormatRange linkFormat(qsizetype start, qsizetype length, const QColor& textColor,
                                    const QColor& underlineColor, const std::optional<QFont>& font)
{
    QTextCharFormat format;
    if (font)
        format.setFont(*font, QTextCharFormat::FontPropertiesSpecifiedOnly);
    // Set after the font, because a font that specifies its own underline setting would otherwise
    // replace this one.
    format.setFontUnderline(true);
    format.setForeground(textColor);
    format.setUnderlineColor(underlineColor);
    return {int(start), int(length), format};
}

// The value that marks a piece of text as a link in the given mode. An invalid QVariant means
// unmarked, which hyperlinkInfos() uses to drop a run.
QVariant markingValue(const QTextCharFormat& format, bool anchors)
{
    if (anchors)
        return format.isAnchor() && !format.anchorHref().isEmpty() ? QVariant(format.anchorHref()) : QVariant();
    return format.hasProperty(QTextFormat::ForegroundBrush) ? QVariant(format.foreground().color()) : QVariant();
}

} // namespace

MultiLinkTextField::MultiLinkTextField(QWidget* parent) : VyTLinkTextField(parent) {}

void MultiLinkTextField::drawLinkTextFiledAttributed(AttributedString& text, const QStringList& linkStrings,
                                                      const QColor& textColor, const QColor& underlineColor,
                                                      const std::optional<QFont>& font, Block block)
{
    // Phrases of the previous text must go first, or their old ranges would answer clicks in the
    // new one.
    m_ranges.clear();
    QList<QTextLayout::FormatRange> links;
    for (const QString& phrase : linkStrings) {
        // indexOf() finds an empty string at 0, so an empty phrase is turned into a miss here
        // instead of a zero-length link.
        const qsizetype at = phrase.isEmpty() ? -1 : text.string().indexOf(phrase);
        if (at < 0)
            continue;
        const TextRange range{at, phrase.size()};
        // This changes the caller's text, and show() then picks the colour up again through
        // colorRuns().
        text.addForegroundColor(textColor, at, phrase.size());
        links << linkFormat(at, phrase.size(), textColor, underlineColor, font);
        // A repeated phrase finds the same first occurrence again, so it is formatted twice but
        // recorded once.
        const bool known = std::any_of(m_ranges.cbegin(), m_ranges.cend(),
                                       [&](const auto& entry) { return entry.first == phrase; });
        if (!known)
            m_ranges.append({phrase, range});
    }
    show(text, links, std::move(block));
}

void MultiLinkTextField::drawLinkTextFiledAttributed(AttributedString& text, const QString& linkString,
                                                      TextRange range, const QColor& textColor,
                                                      const QColor& underlineColor, const std::optional<QFont>& font,
                                                      Block block)
{
    m_ranges.clear();
    QList<QTextLayout::FormatRange> links;
    const qsizetype size = text.string().size();
    // A range that does not fit marks nothing, yet the text is still shown and the block stored.
    // For a text of 12 characters, location 8 with length 5 ends at 13 and is refused. linkString
    // is not compared with the text; it is just what the callback receives.
    if (range.location >= 0 && range.length > 0 && range.location + range.length <= size) {
        text.addForegroundColor(textColor, range.location, range.length);
        links << linkFormat(range.location, range.length, textColor, underlineColor, font);
        m_ranges.append({linkString, range});
    }
    show(text, links, std::move(block));
}

// Lists the formats from general to specific: the font over the whole text, then the colour runs,
// then the links. Without a paragraph style the alignment stays as it was. The block replaces the
// earlier one even when it is empty.
void MultiLinkTextField::show(const AttributedString& text, const QList<QTextLayout::FormatRange>& links, Block block)
{
    QList<QTextLayout::FormatRange> formats;
    if (text.font()) {
        QTextCharFormat whole;
        whole.setFont(*text.font(), QTextCharFormat::FontPropertiesSpecifiedOnly);
        formats.append({0, int(text.string().size()), whole});
    }
    for (const AttributedColorRun& run : text.colorRuns()) {
        QTextCharFormat colour;
        colour.setForeground(run.foreground);
        formats.append({int(run.start), int(run.length), colour});
    }
    formats << links;
    if (text.paragraphStyle())
        setAlignment(text.paragraphStyle()->alignment);
    setAttributedStringValue(text.string(), formats);
    m_multiActionBlock = std::move(block);
}

// The map sorts by phrase and so loses the marking order, which is why clicks walk m_ranges
// instead.
QMap<QString, MultiLinkTextField::TextRange> MultiLinkTextField::rangeValueDic() const
{
    QMap<QString, TextRange> out;
    for (const auto& [phrase, range] : m_ranges)
        out.insert(phrase, range);
    return out;
}

// Works in two passes: first joins fragments into runs of one value, then cuts each marked run
// into one rectangle per line it touches. A link wrapped over two lines gives two records with the
// same range and value.
QList<MultiLinkTextField::HitRecord> MultiLinkTextField::hyperlinkInfos() const
{
    const auto doc = layoutDocument();
    const bool anchors = useDefaultLinkAttribute();
    struct Run {
        TextRange range;
        QVariant value;
    };
    // Runs of one equal value, across fragments (and paragraphs) of the document.
    QList<Run> runs;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QVariant value = markingValue(fragment.charFormat(), anchors);
            const qsizetype start = fragment.position();
            // A fragment ends wherever any format property changes, so one link can arrive in
            // pieces. Pieces at 5 (length 3) and 8 (length 4) with equal values touch, as 5 + 3 =
            // 8, and become one run at 5 of length 7.
            if (!runs.isEmpty() && runs.last().value == value
                && runs.last().range.location + runs.last().range.length == start)
                runs.last().range.length += fragment.length();
            else
                runs.append({{start, fragment.length()}, value});
        }
    }

    QList<HitRecord> records;
    for (const Run& run : std::as_const(runs)) {
        if (!run.value.isValid())
            continue;
        const qsizetype start = run.range.location;
        const qsizetype end = start + run.range.length;
        for (QTextBlock block = doc->findBlock(int(start)); block.isValid() && block.position() < end;
             block = block.next()) {
            QTextLayout* layout = block.layout();
            // Line positions are relative to their block, so the block's corner is added to get
            // document coordinates.
            const QPointF origin = doc->documentLayout()->blockBoundingRect(block).topLeft();
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                const qsizetype lineStart = block.position() + line.textStart();
                // Clips the run to this line. A run from 5 to 20 over lines starting at 0 and 12
                // gives 5 to 12, then 12 to 20; a line outside the run gives from >= to and is
                // skipped.
                const qsizetype from = qMax(start, lineStart);
                const qsizetype to = qMin(end, lineStart + line.textLength());
                if (from >= to)
                    continue;
                const double x1 = line.cursorToX(int(from - block.position()));
                const double x2 = line.cursorToX(int(to - block.position()));
                // In right-to-left text x falls as the position grows, hence the smaller x as the
                // left edge and the absolute width.
                records.append({run.range, run.value,
                                QRectF(origin.x() + qMin(x1, x2), origin.y() + line.y(), qAbs(x2 - x1), line.height())});
            }
        }
    }
    return records;
}

void MultiLinkTextField::mouseReleaseEvent(QMouseEvent* event)
{
    if (useDefaultLinkAttribute()) {
        VyTLinkTextField::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    if (!mouseUpOrDown() || event->button() != Qt::LeftButton)
        return;
    // Cleared before the lookup, so another release does nothing until the flag is set again, even
    // if this one hit no phrase.
    setMouseUpOrDown(false);
    const qsizetype index = characterIndexAt(event->position());
    if (index < 0)
        return;
    // The first range holding the index wins. If "Terms of Use" is marked at 10 and then "Use" at
    // 19, a click on character 20 reports "Terms of Use".
    for (const auto& [phrase, range] : m_ranges) {
        if (!range.contains(index))
            continue;
        if (Block block = m_multiActionBlock)
            block(phrase);
        return;
    }
}
