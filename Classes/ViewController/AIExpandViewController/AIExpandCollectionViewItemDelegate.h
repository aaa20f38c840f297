#pragma once
// How a strip item of the image-expansion page reports to the page. Main thread.
class AIExpandCollectionViewItem;

class AIExpandCollectionViewItemDelegate
{
public:
    virtual ~AIExpandCollectionViewItemDelegate() = default;
    // A click on the item or on its check box.
    virtual void aiExpandCollectionViewItemClicked(AIExpandCollectionViewItem*) {}
    virtual void aiExpandCollectionViewItemCheckBoxClicked(AIExpandCollectionViewItem*) {}
    virtual void aiExpandCollectionViewItemDelete(AIExpandCollectionViewItem*) {}
};
