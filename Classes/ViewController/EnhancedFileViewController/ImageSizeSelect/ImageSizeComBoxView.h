#pragma once
// A size combo box: a bordered box that, when enabled, opens its drop-down list of sizes with
// the list's bottom on the box's top, and closes it on a second click, a choice, or a left click
// outside the box in another window. Disabled after creation. Main thread.

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

#include <Model/ImageSizeSelectItem.h>
#include <Utilities/WeakDelegate.h>
#include <ZuDizudor/VyTView.h>

#include "ImageSizeWindowItem.h"

#include <QLabel>
#include <CustomUI/View/QeImageView.h>

class ImageSizeComBoxViewDelegate {
public:
    virtual ~ImageSizeComBoxViewDelegate() = default;
    virtual void selectedImageItem(std::shared_ptr<ImageSizeSelectItem> item) { Q_UNUSED(item); }
};

class ImageSizeComBoxView : public VyTView, public ImageSizeWindowItemDelegate {
    Q_OBJECT
public:
    using Item = std::shared_ptr<ImageSizeSelectItem>;

    explicit ImageSizeComBoxView(QWidget* parent = nullptr);
    ~ImageSizeComBoxView() override;

    ImageSizeWindowItem* imageSizeWindowItem() const { return m_imageSizeWindowItem; }
    QList<Item> items() const { return m_items; }
    void setItems(const QList<Item>& items);
    ImageSizeComBoxViewDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(ImageSizeComBoxViewDelegate* delegate) { m_delegate.set(delegate); }
    std::function<void()> mouseDown() const { return m_mouseDown; }
    void setMouseDown(std::function<void()> block) { m_mouseDown = std::move(block); }
    QeImageView* itemicon() const { return m_itemicon; }
    void setItemicon(QeImageView* view);
    QLabel* itemTitle() const { return m_itemTitle; }
    void setItemTitle(QLabel* label);
    // Only an enabled box reacts to clicks (QWidget's own enabled state is left alone).
    bool boxEnabled() const { return m_enabled; }
    void setBoxEnabled(bool enabled) { m_enabled = enabled; }
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color) { m_textColor = color; }
    void setComboBorderColor(const QColor& color);

    bool isOpen() const;
    void closeComBoxWinodw();
    void reloadComBox();
    void selectedItem(std::shared_ptr<ImageSizeSelectItem> item) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void outsideClick(QEvent* event);

    ImageSizeWindowItem* m_imageSizeWindowItem = nullptr;
    QList<Item> m_items;
    WeakDelegate<ImageSizeComBoxViewDelegate> m_delegate;
    std::function<void()> m_mouseDown;
    QPointer<QeImageView> m_itemicon;
    QPointer<QLabel> m_itemTitle;
    bool m_enabled = false;
    QColor m_textColor;
};
