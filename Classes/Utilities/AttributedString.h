#pragma once
// Text with attributes: a whole-text font and paragraph style, and foreground colours over
// ranges. Views draw it with toHtml() (QLabel) or formatRanges() (QTextLayout).

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

#include <optional>

struct AttributedParagraphStyle {
    Qt::Alignment alignment = Qt::AlignLeft;   // "natural": leading edge of the layout direction
    bool wordWrap = true;
    double lineSpacing = 0;
    double maximumLineHeight = 0;              // 0: no limit

    friend bool operator==(const AttributedParagraphStyle&, const AttributedParagraphStyle&) = default;
};

struct AttributedColorRun {
    qsizetype start = 0;
    qsizetype length = 0;
    QColor foreground;

    friend bool operator==(const AttributedColorRun&, const AttributedColorRun&) = default;
};

class AttributedString {
public:
    AttributedString() = default;
    explicit AttributedString(const QString& string) : m_string(string) {}

    QString string() const { return m_string; }
    bool isEmpty() const { return m_string.isEmpty(); }

    std::optional<QFont> font() const { return m_font; }
    void setFont(const QFont& font) { m_font = font; }
    std::optional<AttributedParagraphStyle> paragraphStyle() const { return m_paragraphStyle; }
    void setParagraphStyle(const AttributedParagraphStyle& style) { m_paragraphStyle = style; }

    // Runs in the order they were added; a later run wins where runs overlap.
    QList<AttributedColorRun> colorRuns() const { return m_colorRuns; }
    void addForegroundColor(const QColor& color, qsizetype start, qsizetype length);
    // The colour at one character, or an invalid colour when no run covers it.
    QColor foregroundColorAt(qsizetype position) const;

    // Rich text for QLabel (Qt::RichText), escaped, with the colours and the font size.
    QString toHtml() const;

private:
    QString m_string;
    std::optional<QFont> m_font;
    std::optional<AttributedParagraphStyle> m_paragraphStyle;
    QList<AttributedColorRun> m_colorRuns;
};
