/*
 * Builds a fresh QTextDocument whenever it paints, measures or hit-tests, so a click is tested
 * against the same layout that was drawn. A left press sets a flag; the matching release looks up
 * the anchor under the pointer and emits linkClicked() in link-attribute mode.
 * drawLinkTextFiledAttributed() stores one link's data and applyLinkFormats() turns it into a
 * format range, which is rebuilt when the appearance flips because a range holds an already
 * resolved colour.
 */
#include "VyTLinkTextField.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "VyTDarkMode.h"

namespace {

// The anchor of the link drawn by drawLinkTextFiledAttributed.
const QString kBlockLink = QStringLiteral("vyt-link-block");

// Text starts this far in from the field's edges, as a text container's line padding.
constexpr double kPadding = 2;

} // namespace

VyTLinkTextField::VyTLinkTextField(QWidget* parent) : QWidget(parent) {}

VyTLinkTextField::~VyTLinkTextField() = default;

void VyTLinkTextField::setAttributedStringValue(const QString& string, const QList<QTextLayout::FormatRange>& formats)
{
    m_string = string;
    m_formats = formats;
    updateGeometry();
    update();
}

void VyTLinkTextField::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void VyTLinkTextField::setAdjustLineHeight(bool adjust)
{
    m_adjustLineHeight = adjust;
    update();
}

std::unique_ptr<QTextDocument> VyTLinkTextField::layoutDocument() const
{
    auto doc = std::make_unique<QTextDocument>();
    doc->setDefaultFont(font());
    doc->setDocumentMargin(kPadding);
    doc->setPlainText(m_string);
    QTextCursor cursor(doc.get());
    const qsizetype length = m_string.size();
    for (const QTextLayout::FormatRange& range : m_formats) {
        // Ranges are cut to the text. With 10 characters, start 8 and length 5 covers 8 to 10, and
        // start -2 with length 5 covers 0 to 3.
        const qsizetype start = qBound(qsizetype(0), qsizetype(range.start), length);
        const qsizetype end = qBound(start, qsizetype(range.start) + range.length, length);
        if (end <= start)
            continue;
        cursor.setPosition(int(start));
        cursor.setPosition(int(end), QTextCursor::KeepAnchor);
        // Merging changes only the properties the range carries, so a colour and an underline from
        // two overlapping ranges both survive.
        cursor.mergeCharFormat(range.format);
    }
    if (!m_adjustLineHeight) {
        cursor.select(QTextCursor::Document);
        QTextBlockFormat block;
        block.setLineHeight(1, QTextBlockFormat::LineDistanceHeight);
        block.setAlignment(m_alignment);
        cursor.mergeBlockFormat(block);
    }
    // Line wrapping follows this width, so it has to be set before any geometry is read.
    doc->setTextWidth(width());
    // Lay it out now: line geometry is read straight from the blocks.
    doc->size();
    return doc;
}

qsizetype VyTLinkTextField::characterIndexAt(const QPointF& point) const
{
    const auto doc = layoutDocument();
    return doc->documentLayout()->hitTest(point, Qt::ExactHit);
}

QSize VyTLinkTextField::sizeHint() const
{
    const auto doc = layoutDocument();
    // A width of -1 turns wrapping off, so the hint is the text's natural size whatever the
    // field's present width.
    doc->setTextWidth(-1);
    return doc->size().toSize();
}

void VyTLinkTextField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const auto doc = layoutDocument();
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    // The document layout draws text without a colour of its own in the Text role; this makes it
    // use the widget's WindowText colour.
    context.palette.setColor(QPalette::Text, palette().color(QPalette::WindowText));
    context.clip = QRectF(rect());
    doc->documentLayout()->draw(&painter, context);
}

void VyTLinkTextField::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton)
        m_mouseUpOrDown = true;
}

void VyTLinkTextField::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click answers nothing: the first click already did.
    event->accept();
}

void VyTLinkTextField::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // The release that ends a double click stops here too, because mouseDoubleClickEvent() does
    // not set the flag. Releasing another button leaves the flag set for the left one.
    if (!m_mouseUpOrDown || event->button() != Qt::LeftButton)
        return;
    m_mouseUpOrDown = false;
    if (!m_useDefaultLinkAttribute)
        return;
    const auto doc = layoutDocument();
    // Only the release point is tested; where the press landed in the field does not matter.
    const QString href = doc->documentLayout()->anchorAt(event->position());
    if (!href.isEmpty())
        emit linkClicked(href);
}

void VyTLinkTextField::drawLinkTextFiledAttributed(const QString& text, const QString& linkString,
                                                    const VyTColor& textColor, const VyTColor& underlineColor,
                                                    const QFont& font, LinkBlock block)
{
    m_linkBlock = std::move(block);
    m_linkTextColor = textColor;
    m_linkUnderlineColor = underlineColor;
    m_linkFont = font;
    // Looking for "terms" in "Read the terms" gives location 9 and length 5; an empty or absent
    // link string gives 0 and 0.
    const qsizetype at = linkString.isEmpty() ? -1 : text.indexOf(linkString);
    m_linkLocation = at < 0 ? 0 : at;
    m_linkLength = at < 0 ? 0 : linkString.size();
    m_string = text;
    m_useDefaultLinkAttribute = true;
    // Connected once per field. Later calls only replace the stored values, otherwise one click
    // would run the block several times.
    if (!m_linkConnected) {
        m_linkConnected = true;
        connect(this, &VyTLinkTextField::linkClicked, this, [this](const QString& href) {
            // linkClicked() also fires for anchors set through setAttributedStringValue(), so the
            // href check keeps the block to its own link.
            if (href != kBlockLink || !m_linkBlock)
                return;
            // The block may replace the text (and the block) of this field.
            const LinkBlock run = m_linkBlock;
            run();
        });
        // The link's colours are light/dark pairs.
        connect(&VyTDarkMode::shared(), &VyTDarkMode::appearanceChanged, this, [this](bool) {
            if (m_linkLength > 0)
                applyLinkFormats();
        });
    }
    applyLinkFormats();
}

void VyTLinkTextField::applyLinkFormats()
{
    QList<QTextLayout::FormatRange> formats;
    if (m_linkLength > 0) {
        QTextCharFormat format;
        format.setFont(m_linkFont, QTextCharFormat::FontPropertiesSpecifiedOnly);
        if (m_linkTextColor.isValid())
            format.setForeground(m_linkTextColor.color());
        // Set after the font, so that an underline setting carried by m_linkFont cannot override
        // it.
        format.setFontUnderline(true);
        if (m_linkUnderlineColor.isValid())
            format.setUnderlineColor(m_linkUnderlineColor.color());
        format.setAnchor(true);
        format.setAnchorHref(kBlockLink);
        formats.append({int(m_linkLocation), int(m_linkLength), format});
    }
    // Without a link the list is empty, which also clears the ranges of an earlier text.
    setAttributedStringValue(m_string, formats);
}
