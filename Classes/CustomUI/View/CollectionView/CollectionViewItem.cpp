/*
 * Holds only construction and destruction; CollectionView manages the item's index.
 */
#include "CustomUI/View/CollectionView/CollectionViewItem.h"

CollectionViewItem::CollectionViewItem(QWidget* parent)
    : QWidget(parent)
{
}

CollectionViewItem::~CollectionViewItem() = default;
