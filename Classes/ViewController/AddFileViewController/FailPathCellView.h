#pragma once
// The file-name cell of the import-failure table: a one-line text field, and (added by the sheet
// when the name needs it) a second label under it with tag 999. Draws nothing of its own.
#include <QPointer>
#include <QWidget>

class QLabel;

class FailPathCellView : public QWidget {
    Q_OBJECT
public:
    explicit FailPathCellView(QWidget* parent = nullptr);

    QLabel* textField() const { return m_textField; }
    // The second line, or null.
    QLabel* secondLine() const;
    // Shows the first line alone, centred, or with the second line under it (its top 8 points
    // below the cell's top).
    void setLines(const QString& first, const QString& rest, const QString& toolTip, int width);

private:
    QLabel* m_textField = nullptr;
};
