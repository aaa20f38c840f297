#pragma once
// A scroll area of fixed-size items laid out in rows (item size, spacings, insets). Only the
// items of the visible rows plus one are alive; they are made by the factory registered for an
// identifier and reused as the list scrolls. Unlike a painted item view, every item is a live
// widget with its own buttons and hover.
//
// The data source answers the count once per layout pass and then the item of each visible
// index (through makeItem()), so a source that takes one snapshot of its list in count() sees
// the same list for the whole pass. reloadData() coalesces: one layout per event-loop turn.
// Main thread only.
#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QMargins>
#include <QSize>

#include <functional>

class CollectionViewItem;

class CollectionViewDataSource
{
public:
    virtual ~CollectionViewDataSource() = default;
    virtual qsizetype numberOfItems() = 0;
    // Configures and returns view.makeItem(identifier, index).
    virtual CollectionViewItem* itemForIndex(class CollectionView& view, qsizetype index) = 0;
};

class CollectionView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    using ItemFactory = std::function<CollectionViewItem*()>;

    explicit CollectionView(QWidget* parent = nullptr);
    ~CollectionView() override;

    void setDataSource(CollectionViewDataSource* dataSource) { m_dataSource = dataSource; }
    void registerItem(const QString& identifier, ItemFactory factory);
    // A pooled item of the identifier (after prepareForReuse) or a new one; called by the data
    // source during a layout pass.
    CollectionViewItem* makeItem(const QString& identifier, qsizetype index);

    QSize itemSize() const { return m_itemSize; }
    void setItemSize(const QSize& size);
    // One column whose items are as wide as the view inside its insets (never narrower than
    // itemSize), so a wide window has no empty band beside them.
    void setItemsFillWidth(bool fill);
    int minimumInteritemSpacing() const { return m_interitemSpacing; }
    void setMinimumInteritemSpacing(int spacing);
    int minimumLineSpacing() const { return m_lineSpacing; }
    void setMinimumLineSpacing(int spacing);
    QMargins sectionInset() const { return m_insets; }
    void setSectionInset(const QMargins& insets);
    bool isSelectable() const { return m_selectable; }
    void setSelectable(bool selectable) { m_selectable = selectable; }

    // Asks for a new layout of every visible item on the next event-loop turn.
    void reloadData();
    // Runs a pending reload now (tests, and callers that read items right after a change).
    void layoutIfNeeded();

    qsizetype numberOfItems() const { return m_count; }
    // The live item of index, or null when that index is not on screen.
    CollectionViewItem* itemAtIndex(qsizetype index) const;
    QList<CollectionViewItem*> visibleItems() const;
    // Items made so far (live and pooled); bounded by the visible rows plus one.
    qsizetype allocatedItemCount() const { return m_allItems.size(); }
    void scrollToIndex(qsizetype index);
    qsizetype selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(qsizetype index);

signals:
    void selectionChanged(qsizetype index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int columns() const;
    QSize laidOutItemSize() const;
    QRect frameOfIndex(qsizetype index) const;
    void layoutItems(bool reconfigureAll);
    void updateScrollRange();

    CollectionViewDataSource* m_dataSource = nullptr;
    QHash<QString, ItemFactory> m_factories;
    QHash<QString, QList<CollectionViewItem*>> m_pool;
    QList<CollectionViewItem*> m_allItems;
    QHash<qsizetype, CollectionViewItem*> m_live;
    QSize m_itemSize{100, 100};
    bool m_itemsFillWidth = false;
    int m_interitemSpacing = 0;
    int m_lineSpacing = 0;
    QMargins m_insets;
    bool m_selectable = false;
    bool m_reloadPending = false;
    bool m_inLayout = false;
    qsizetype m_count = 0;
    qsizetype m_selectedIndex = -1;
};
