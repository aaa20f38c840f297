#pragma once
// A one-line label that keeps its whole text (text() is what was set) and draws it cut off with
// an ellipsis (at the end unless told otherwise) when it does not fit its width. It never takes the pointer, and its
// size hint never asks for more room than it was given. Main thread.

#include <QLabel>

class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidingLabel(QWidget* parent = nullptr);

    // The text as drawn at the current width.
    QString displayedText() const;

    QSize minimumSizeHint() const override;

    Qt::TextElideMode elideMode() const { return m_elideMode; }
    void setElideMode(Qt::TextElideMode mode);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode m_elideMode = Qt::ElideRight;
};
