#pragma once
// The output-size tile (1x, 2x, 4x): the workspace places a title and a size line inside it and
// hands them over; the tile restyles them with its selection. Main thread.

#include <QPointer>

#include "EnhanceSelectView.h"

class QLabel;

class EnhanceSizeView : public EnhanceSelectView {
    Q_OBJECT
public:
    using EnhanceSelectView::EnhanceSelectView;

    QLabel* titleLabel() const { return m_titleLabel; }
    void setTitleLabel(QLabel* label);
    QLabel* sizeLabel() const { return m_sizeLabel; }
    void setSizeLabel(QLabel* label);

protected:
    void updateStyle() override;

private:
    QPointer<QLabel> m_titleLabel;
    QPointer<QLabel> m_sizeLabel;
};

// The mode tile (quality first, speed first): one title, restyled with the selection.
class EnhanceModeSelectView : public EnhanceSelectView {
    Q_OBJECT
public:
    using EnhanceSelectView::EnhanceSelectView;

    QLabel* titleLabel() const { return m_titleLabel; }
    void setTitleLabel(QLabel* label);

protected:
    void updateStyle() override;

private:
    QPointer<QLabel> m_titleLabel;
};
