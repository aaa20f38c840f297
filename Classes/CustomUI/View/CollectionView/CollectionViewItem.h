#pragma once
// One reusable cell of a CollectionView. The view makes items through the factory registered for
// an identifier, keeps only the visible rows' items (plus one row) alive and hands an item that
// scrolled out to the next index: prepareForReuse() runs before the data source configures it
// again. Main thread only.
#include <QWidget>

class CollectionViewItem : public QWidget
{
    Q_OBJECT

public:
    explicit CollectionViewItem(QWidget* parent = nullptr);
    ~CollectionViewItem() override;

    QString reuseIdentifier() const { return m_reuseIdentifier; }
    // The index the item shows; -1 while it waits in the reuse pool.
    qsizetype index() const { return m_index; }
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected) { m_selected = selected; }
    // Drops what the item showed for its previous index.
    virtual void prepareForReuse() {}

private:
    friend class CollectionView;
    QString m_reuseIdentifier;
    qsizetype m_index = -1;
    bool m_selected = false;
};
