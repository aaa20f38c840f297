#pragma once
// One sidebar entry: icon, title and a rounded highlight band behind them (16 points in, 10
// points from top and bottom, 8-point corners) whose colour follows selection, pointer and
// appearance. A press runs the mouse-down block the sidebar sets, unless an AI enhancement runs
// or the entry is already selected; the AI enhancer entry records its first use either way.
//
// The process-wide navigation state lives in Utilities; the class keeps its names as forwards.
// The entry itself is main-thread only.
#include <QColor>
#include <QRectF>
#include <QString>
#include <QtGlobal>

#include "CustomUI/View/TrackingAreaView.h"

class QLabel;
class QeImageView;

class NavigationItemView : public TrackingAreaView
{
    Q_OBJECT

public:
    // User-defaults key of the AI enhancer entry's first use (its red dot).
    static const QString kIsUsedAIEnhancer;

    NavigationItemView(const QRect& frame, QWidget* parent);
    ~NavigationItemView() override;

    static quint64 currentFunction();
    static void setCurrentFunction(quint64 value);
    static quint64 currentNavigationType();
    static void setCurrentNavigationType(quint64 value);
    static quint64 actionNameType();
    static void setActionNameType(quint64 value);

    bool selected() const { return m_selected; }
    // Selected: bold title in "mainTitleColor", highlight image, band; plain: "leftColor", normal
    // image, no band.
    void setSelected(bool selected);

    QLabel* titleField() const { return m_titleField; }
    // The full title (also the tooltip); shown cut in the middle when it does not fit.
    QString title() const { return m_title; }
    void setTitle(const QString& title);
    QeImageView* iconView() const { return m_iconView; }
    // 0 repair home, 1 AI enhancer, 2 repair history.
    quint64 itemType() const { return m_itemType; }
    void setItemType(quint64 type) { m_itemType = type; }
    // Image names of the icon when plain and when selected.
    QString normalImage() const { return m_normalImage; }
    void setNormalImage(const QString& name);
    QString highLightImage() const { return m_highLightImage; }
    void setHighLightImage(const QString& name);
    // The AI enhancer entry's "not used yet" dot; null on other entries and once not needed.
    QWidget* aiEnhancerRedDotView() const { return m_aiEnhancerRedDotView; }
    void setAiEnhancerRedDotView(QWidget* view) { m_aiEnhancerRedDotView = view; }

    // Places band, icon and title for the entry's height now; once, after it has its frame.
    void updateLayout();
    // Paints the band for the current appearance and selection, pointer outside.
    void updateGradientLayerColors();

    // The band: where it is (empty before updateLayout) and its colour (transparent = clear).
    QRectF gradientLayerFrame() const { return m_gradientLayerFrame; }
    QColor gradientLayerColor() const { return m_gradientLayerColor; }

    // The band colour of a state, in the given appearance.
    static QColor bandColor(bool selected, bool pointerInside, bool dark);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void paintBand(bool pointerInside);
    void applyTitleLook();
    void layoutTitle();

    bool m_selected = false;
    bool m_laidOut = false;
    bool m_pointerInside = false;
    QLabel* m_titleField = nullptr;
    QeImageView* m_iconView = nullptr;
    quint64 m_itemType = 0;
    QString m_title;
    QString m_normalImage;
    QString m_highLightImage;
    QWidget* m_aiEnhancerRedDotView = nullptr;
    QRectF m_gradientLayerFrame;
    QColor m_gradientLayerColor = Qt::transparent;
};
