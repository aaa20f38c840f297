#pragma once
// A table cell of one line of plain text. Main thread.
#include <QWidget>

class QLabel;

class TextTableCellView : public QWidget {
    Q_OBJECT

public:
    explicit TextTableCellView(QWidget* parent = nullptr);

    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& identifier) { m_identifier = identifier; }
    QLabel* text() const { return m_text; }

private:
    QString m_identifier;
    QLabel* m_text = nullptr;
};
