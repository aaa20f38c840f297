#pragma once
// The custom output-size tile: "Custom", a width and a height field. Typing one side computes the
// other from the source's aspect ratio, keeps both within [minWidth, maxWidth] (both sides,
// despite the names) and makes both even; only ASCII digits stay in a field. It tells its
// delegate when the tile is chosen and when a size has been committed, and builds the source's
// preset list (100 % to 400 %, then "Custom").
//
// A source whose aspect ratio cannot fit both bounds gets at most one upper and one lower
// correction, and then the upper bound wins (long side maxWidth, the other by the ratio, even, at
// least 2). A source with a zero side computes no other side. The view is built on the first
// view() call; the chooser owns its click monitor and stops it when it goes. Main thread.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <memory>

#include <Model/ImageSizeSelectItem.h>
#include <Utilities/WeakDelegate.h>
#include <ZuDizudor/VyTView.h>

class JtEventMonitor;
#include <QLabel>
#include <QLineEdit>
class TrackingAreaView;

class ImageSizeSelectViewDelege {
public:
    virtual ~ImageSizeSelectViewDelege() = default;
    virtual void didSelectCustomSize() = 0;
    virtual void SizeSelectUpdata(std::shared_ptr<ImageSizeSelectItem> item) { Q_UNUSED(item); }
    // Asks the owner to take the keyboard focus back.
    virtual void makeFirstController() {}
};

class ImageSizeSelectViewController : public QObject {
    Q_OBJECT
public:
    using Item = std::shared_ptr<ImageSizeSelectItem>;

    explicit ImageSizeSelectViewController(QObject* parent = nullptr);
    ~ImageSizeSelectViewController() override;

    // The tile; built on the first call. The widgets it holds may be deleted by whoever the
    // view was placed in; the chooser checks for that.
    TrackingAreaView* view();
    bool isViewLoaded() const { return m_view != nullptr; }

    QSizeF iamgeSize() const { return m_iamgeSize; }
    void setIamgeSize(const QSizeF& size);
    void ssetSelectItem(const Item& item, const QSizeF& size);
    double maxWidth() const { return m_maxWidth; }
    void setMaxWidth(double value) { m_maxWidth = value; }
    double minWidth() const { return m_minWidth; }
    void setMinWidth(double value) { m_minWidth = value; }
    QList<Item> comBoxItems() const { return m_comBoxItems; }
    Item selectItem() const { return m_selectItem; }
    bool isSelected() const { return m_isSelected; }
    bool enable() const { return m_enable; }
    void setEnable(bool enable);
    bool isEditingWidth() const { return m_isEditingWidth; }
    bool isEditingHeigh() const { return m_isEditingHeigh; }
    bool isAddTo222222() const { return m_isAddTo222222; }
    QString lastWidthString() const { return m_lastWidthString; }
    QString lastHeighString() const { return m_lastHeighString; }

    ImageSizeSelectViewDelege* delege() const { return m_delege.get(); }
    void setDelege(ImageSizeSelectViewDelege* delege) { m_delege.set(delege); }

    Item nowSelectItem();
    void flushEditEnd();
    QSizeF selectSize();
    void updateSelectedUI();
    void updateNoSelectedUI();
    void setWidthEndValue(const QString& text);
    void setHeightEndValue(const QString& text);
    void need22222222();
    static bool isNumberCode(const QString& text);
    void flushSizeData() {}

    QLineEdit* widthEditView() const { return m_widthEditView; }
    QLineEdit* heighEditView() const { return m_heighEditView; }
    QLabel* widthTitleLabView() const { return m_widthTitleLabView; }
    QLabel* heighTitleView() const { return m_heighTitleView; }
    QLabel* customLabel() const { return m_customLabel; }
    VyTView* imageSizeView() const { return m_imageSizeView; }
    JtEventMonitor* clickMonitor() const { return m_monitor; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildView();
    void layoutView();
    void textChanged(QLineEdit* field);
    void editingEnded(QLineEdit* field);
    void applyTypedSide(bool widthTyped, const QString& text);
    void setPanelHighlighted(bool on);
    void styleLabels(const QColor& color);
    Item fallbackItem() const;

    QSizeF m_iamgeSize;
    double m_maxWidth = 0;
    double m_minWidth = 0;
    QList<Item> m_comBoxItems;
    Item m_selectItem;
    bool m_isSelected = false;
    bool m_enable = true;
    bool m_isEditingWidth = false;
    bool m_isEditingHeigh = false;
    bool m_isAddTo222222 = false;
    QString m_lastWidthString;
    QString m_lastHeighString;
    WeakDelegate<ImageSizeSelectViewDelege> m_delege;

    QPointer<TrackingAreaView> m_view;
    QPointer<QLineEdit> m_widthEditView;
    QPointer<QLineEdit> m_heighEditView;
    QPointer<QLabel> m_widthTitleLabView;
    QPointer<QLabel> m_heighTitleView;
    QPointer<QLabel> m_customLabel;
    QPointer<VyTView> m_imageSizeView;
    JtEventMonitor* m_monitor = nullptr;
};
