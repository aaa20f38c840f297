#pragma once
// The library's link text field: a read-only text with attributes (the string plus character
// formats: colour, font, underline and its colour, link anchors), laid out in the field's font
// and width. A press on the field sets mouseUpOrDown(); subclasses read and clear it on release.
// In the link-attribute mode (useDefaultLinkAttribute) a click on an anchor emits linkClicked().
// A double click's second press is no press here. Main thread.

#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <functional>
#include <memory>

#include "VyTColor.h"

class QTextDocument;

class VyTLinkTextField : public QWidget {
    Q_OBJECT
public:
    explicit VyTLinkTextField(QWidget* parent = nullptr);
    ~VyTLinkTextField() override;

    QString stringValue() const { return m_string; }
    QList<QTextLayout::FormatRange> textFormats() const { return m_formats; }
    // Later formats win where they overlap.
    void setAttributedStringValue(const QString& string, const QList<QTextLayout::FormatRange>& formats);

    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);

    // Links are the anchors of the text rather than its coloured runs.
    bool useDefaultLinkAttribute() const { return m_useDefaultLinkAttribute; }
    void setUseDefaultLinkAttribute(bool use) { m_useDefaultLinkAttribute = use; }
    // Keeps the font's own line height instead of 1 px line spacing with the field's alignment.
    bool adjustLineHeight() const { return m_adjustLineHeight; }
    void setAdjustLineHeight(bool adjust);

    using LinkBlock = std::function<void()>;
    // Shows the text with the first occurrence of linkString (exact, case-sensitive) drawn as a
    // link: the text colour, an underline in the underline colour, the font. A click on it runs
    // the block. Colours follow the appearance. A link string that is empty or not in the text
    // leaves plain text with no link. Turns on the link-attribute mode.
    void drawLinkTextFiledAttributed(const QString& text, const QString& linkString, const VyTColor& textColor,
                                     const VyTColor& underlineColor, const QFont& font, LinkBlock block);
    LinkBlock linkBlock() const { return m_linkBlock; }
    // Where the link lies in the text; length 0 when there is none.
    qsizetype linkLocation() const { return m_linkLocation; }
    qsizetype linkLength() const { return m_linkLength; }

    bool mouseUpOrDown() const { return m_mouseUpOrDown; }
    void setMouseUpOrDown(bool pressed) { m_mouseUpOrDown = pressed; }

    // A fresh layout of the text as the field draws it (its font, its width, 2 px padding).
    std::unique_ptr<QTextDocument> layoutDocument() const;
    // The character under a point of the field, or -1.
    qsizetype characterIndexAt(const QPointF& point) const;

    QSize sizeHint() const override;

signals:
    void linkClicked(const QString& href);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_string;
    QList<QTextLayout::FormatRange> m_formats;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    bool m_useDefaultLinkAttribute = false;
    bool m_adjustLineHeight = false;
    bool m_mouseUpOrDown = false;

    void applyLinkFormats();
    LinkBlock m_linkBlock;
    bool m_linkConnected = false;
    qsizetype m_linkLocation = 0;
    qsizetype m_linkLength = 0;
    VyTColor m_linkTextColor;
    VyTColor m_linkUnderlineColor;
    QFont m_linkFont;
};
