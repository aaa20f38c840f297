#pragma once
// A row of text tabs with a 4 px theme-coloured bar under the selected one: titles 45 px apart
// (in right-to-left layout the first ends 30 px before the right edge), the selected title bold
// in the theme colour, the others regular and near-black. A click on a title's column slides the
// bar there in 0.5 s (on the dispatch clock) and tells the delegate; an optional 8 px red dot
// sits right of the second title. Frames are computed only when titles are set. Main thread.

#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

#include "QeSegmentedLayoutItem.h"

class DispatchTimer;
class QLabel;
class QVariantAnimation;
class QeSegmentedDelegate;
class VyTView;

class QeSegmentButton : public QWidget {
    Q_OBJECT
public:
    explicit QeSegmentButton(QWidget* parent);
    QeSegmentButton(const QRect& frame, QWidget* parent);
    ~QeSegmentButton() override;

    QeSegmentedDelegate* delegate() const;
    void setDelegate(QeSegmentedDelegate* delegate);

    QStringList titleArray() const { return m_titleArray; }
    // Rebuilds every title label, its recorded frame, the bar and the dot position.
    void setTitleArray(const QStringList& titles);

    qint64 currentSegment() const { return m_currentSegment; }
    // Restyles the labels only: the bar stays and the delegate is not told.
    void setCurrentSegment(qint64 index);

    // Out-of-range indexes do nothing. The bar jumps (no slide), the delegate is told, then the
    // labels restyle.
    void selectAtIndex(qint64 index);
    // The same without telling the delegate.
    void setCurrentIndex(qint64 index);

    // Renames the existing labels in order; frames, titles and selection stay.
    void updateButtonTitle(const QStringList& titles);
    void showRedDot(bool show);

    // Zero for an empty string; else the single-line size in that font.
    virtual QSizeF calculateStringSize(const QString& string, const QFont& font) const;

    QMap<qint64, QLabel*> labelArray() const { return m_labelArray; }
    QMap<qint64, QeSegmentedLayoutItem> labelRectArray() const { return m_labelRectArray; }
    // Created on first use.
    VyTView* bottomBar();
    QLabel* redDotIcon();
    // The bar slides now.
    bool isSliding() const;

    static QFont titleFont(bool selected);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void styleLabel(QLabel* label, bool selected) const;
    void stopSlide();
    void slideBarTo(const QRectF& frame);
    QRect barFrame(const QRectF& itemRect) const;
    bool tellDelegate(qint64 index);

    QStringList m_titleArray;
    QMap<qint64, QLabel*> m_labelArray;
    QMap<qint64, QeSegmentedLayoutItem> m_labelRectArray;
    VyTView* m_bottomBar = nullptr;
    QLabel* m_redDotIcon = nullptr;
    qint64 m_currentSegment = 0;
    QeSegmentedDelegate* m_delegate = nullptr;
    // Set when the delegate is a QObject: tells when it is gone.
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
    QVariantAnimation* m_slide = nullptr;
    std::unique_ptr<DispatchTimer> m_slideTimer;
};
