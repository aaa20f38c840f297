#pragma once
// The green toast "%ld file(s) successfully added" that the add-files page shows after an
// import: a soft shadow under a rounded green panel with a check icon and the text. Its width
// follows the text. Main thread.
#include <QWidget>

class QLabel;

class ShadowPanelView : public QWidget {
    Q_OBJECT
public:
    explicit ShadowPanelView(QWidget* parent = nullptr);

    qint64 successCount() const { return m_successCount; }
    void setSuccessCount(qint64 count);

    QLabel* label() const { return m_label; }
    QLabel* icon() const { return m_icon; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    qint64 m_successCount = 0;
    QLabel* m_icon = nullptr;
    QLabel* m_label = nullptr;
};
