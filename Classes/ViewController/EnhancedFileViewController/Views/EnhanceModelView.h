#pragma once
// A model chip: the model's icon and name (0 General, 1 Denoise, 2 Face, 3 Anime); chosen, the
// name turns bold in the accent colour and the icon to its chosen form. A type above 3 is stored
// and reported, and the chip keeps what it showed. Main thread.

#include "EnhanceSelectView.h"

class QLabel;
class QeImageView;

class EnhanceModelView : public EnhanceSelectView {
    Q_OBJECT
public:
    explicit EnhanceModelView(QWidget* parent = nullptr);
    EnhanceModelView(const QRect& frame, QWidget* parent);

    quint64 modelType() const { return m_modelType; }
    void setModelType(quint64 modelType);

    QeImageView* iconView() const { return m_iconView; }
    QLabel* textLabel() const { return m_textLabel; }

    // The icon image of a type in either state; empty above 3.
    static QString iconName(quint64 modelType, bool selected);
    // The (untranslated) name of a type; empty above 3.
    static QString modelName(quint64 modelType);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void updateStyle() override;

private:
    void setUpChip();
    void layoutChip();

    quint64 m_modelType = 0;
    QeImageView* m_iconView = nullptr;
    QLabel* m_textLabel = nullptr;
};
