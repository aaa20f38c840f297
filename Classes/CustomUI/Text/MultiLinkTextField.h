#pragma once
// A text field showing a sentence with several underlined link phrases; a click on a phrase
// tells multiActionBlock() which one. Clicks resolve against the phrases' own character ranges,
// so a phrase coloured like its neighbour still answers. In the link-attribute mode clicks are
// the base field's. Main thread.

#include <QColor>
#include <QList>
#include <QMap>
#include <QRectF>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <utility>

#include <ZuDizudor/VyTLinkTextField.h>

class AttributedString;

class MultiLinkTextField : public VyTLinkTextField {
    Q_OBJECT
public:
    using Block = std::function<void(const QString& linkString)>;

    struct TextRange {
        qsizetype location = 0;
        qsizetype length = 0;
        bool contains(qsizetype index) const { return index >= location && index < location + length; }
        friend bool operator==(const TextRange&, const TextRange&) = default;
    };

    // One rectangle of one attribute run of the laid-out text.
    struct HitRecord {
        TextRange range;
        QVariant url;
        QRectF rect;
    };

    explicit MultiLinkTextField(QWidget* parent = nullptr);

    // Marks the first occurrence of every phrase (exact, case-sensitive; missing ones are
    // skipped) with the font if given, a single underline, the text and underline colours, and
    // shows the result. The text's own colour runs receive the phrase colours as well.
    void drawLinkTextFiledAttributed(AttributedString& text, const QStringList& linkStrings, const QColor& textColor,
                                     const QColor& underlineColor, const std::optional<QFont>& font, Block block);
    // The same for one phrase at a given range.
    void drawLinkTextFiledAttributed(AttributedString& text, const QString& linkString, TextRange range,
                                     const QColor& textColor, const QColor& underlineColor,
                                     const std::optional<QFont>& font, Block block);

    Block multiActionBlock() const { return m_multiActionBlock; }
    // Phrase to its character range.
    QMap<QString, TextRange> rangeValueDic() const;

    // The rectangles of every run of the marking attribute (link anchors in the link-attribute
    // mode, else foreground colour); empty when there are none.
    QList<HitRecord> hyperlinkInfos() const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void show(const AttributedString& text, const QList<QTextLayout::FormatRange>& links, Block block);

    Block m_multiActionBlock;
    // In marking order, so a click inside overlapping phrases answers the first.
    QList<std::pair<QString, TextRange>> m_ranges;
};
