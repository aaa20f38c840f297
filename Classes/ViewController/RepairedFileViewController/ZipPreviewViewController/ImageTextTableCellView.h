#pragma once
// A table cell of an icon followed by one line of plain text. Main thread.
#include <QWidget>

class QLabel;

class ImageTextTableCellView : public QWidget {
    Q_OBJECT

public:
    explicit ImageTextTableCellView(QWidget* parent = nullptr);

    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& identifier) { m_identifier = identifier; }
    QLabel* icon() const { return m_icon; }
    QLabel* text() const { return m_text; }

private:
    QString m_identifier;
    QLabel* m_icon = nullptr;
    QLabel* m_text = nullptr;
};
