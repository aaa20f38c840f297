#pragma once
// One row of the save-format list: the title at the left, a check mark at the right when it is
// the current choice, a grey highlight under the pointer (over the selected colour too). A press
// reports the title at once. Main thread.

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

class DropDownOptionCell : public QWidget {
    Q_OBJECT
public:
    using Block = std::function<void(const QString& title)>;

    explicit DropDownOptionCell(const QString& title, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    Block onClick() const { return m_onClick; }
    void setOnClick(Block block) { m_onClick = std::move(block); }
    bool isSelected() const { return m_isSelected; }
    void setIsSelected(bool selected);
    bool isHighlighted() const { return m_isHighlighted; }

    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* checkLabel() const { return m_checkLabel; }
    // Highlighted, else selected, else clear.
    QColor backgroundColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void refreshBackground();

    Block m_onClick;
    QString m_title;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_checkLabel = nullptr;
    bool m_isSelected = false;
    bool m_isHighlighted = false;
};
