#pragma once
// The size drop-down: a 232 x 160 pop-up window of five 32 px rows showing the titles of
// comBoxItems (rows past the end of a shorter list stay empty and choose nothing), the separator
// line in the fifth row only. A click on a row hands its item to the delegate and closes the
// pop-up. Every left press in the application is handed to mouseEventComBox, with which the
// combo box closes it on clicks elsewhere. Main thread.

#include <QList>
#include <QObject>

#include <functional>
#include <memory>

#include <Model/ImageSizeSelectItem.h>
#include <Utilities/WeakDelegate.h>

class ChildWindow;
class ImageSizeItemTableCellView;
class JtEventMonitor;
class QEvent;
class QWidget;

class ImageSizeWindowItemDelegate {
public:
    virtual ~ImageSizeWindowItemDelegate() = default;
    virtual void selectedItem(std::shared_ptr<ImageSizeSelectItem> item) = 0;
};

class ImageSizeWindowItem : public QObject {
    Q_OBJECT
public:
    using Item = std::shared_ptr<ImageSizeSelectItem>;
    static constexpr int kRowCount = 5;

    explicit ImageSizeWindowItem(QObject* parent = nullptr);
    ~ImageSizeWindowItem() override;

    QList<Item> comBoxItems() const { return m_comBoxItems; }
    void setComBoxItems(const QList<Item>& items) { m_comBoxItems = items; }
    ImageSizeWindowItemDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(ImageSizeWindowItemDelegate* delegate) { m_delegate.set(delegate); }
    bool isClosed() const { return m_isClosed; }
    void setIsClosed(bool closed) { m_isClosed = closed; }
    qint64 currentWindowCount() const { return m_currentWindowCount; }
    void setCurrentWindowCount(qint64 count) { m_currentWindowCount = count; }
    std::function<void(QEvent*)> mouseEventComBox() const { return m_mouseEventComBox; }
    void setMouseEventComBox(std::function<void(QEvent*)> block) { m_mouseEventComBox = std::move(block); }

    QWidget* window() const;
    ChildWindow* childWindow() const { return m_childWindow; }
    ImageSizeItemTableCellView* rowView(int row) const { return m_rows.value(row); }
    void reloadData();
    // Hides the pop-up (and detaches it from its parent window).
    void close();

private:
    void rowClicked(int row);

    QList<Item> m_comBoxItems;
    WeakDelegate<ImageSizeWindowItemDelegate> m_delegate;
    bool m_isClosed = true;
    qint64 m_currentWindowCount = 0;
    std::function<void(QEvent*)> m_mouseEventComBox;
    ChildWindow* m_childWindow = nullptr;
    QList<ImageSizeItemTableCellView*> m_rows;
    JtEventMonitor* m_evenMonitor = nullptr;
};
