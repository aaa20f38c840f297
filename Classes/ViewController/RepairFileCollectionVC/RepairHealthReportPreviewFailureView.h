#pragma once
// What the repaired preview shows when the repair failed: an icon above a short centred text of
// at most two lines. Its height is the text's (14 for one line, 28 for two) plus 24. Main thread.
#include <QWidget>

class QLabel;

class RepairHealthReportPreviewFailureView : public QWidget
{
    Q_OBJECT

public:
    explicit RepairHealthReportPreviewFailureView(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    // 28 when the text measured at width 206 in the failure font is taller than 14, else 14.
    int titleHeight() const;
    int preferredHeight() const { return titleHeight() + 24; }
    QLabel* iconImageView() const { return m_iconImageView; }
    QLabel* titleLabel() const { return m_titleLabel; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* m_iconImageView;
    QLabel* m_titleLabel;
};
