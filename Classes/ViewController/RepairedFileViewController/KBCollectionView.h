#pragma once
// A strip of items that hands the left and right arrow keys to a keyboard delegate after its own
// key handling. Main thread.
#include <QPointer>

#include "CustomUI/View/CollectionView/CollectionView.h"

class KBCollectionViewKeyBoardDelegate
{
public:
    virtual ~KBCollectionViewKeyBoardDelegate() = default;
    virtual void leftArrowKeyDown() {}
    virtual void rightArrowKeyDown() {}
};

class KBCollectionView : public CollectionView
{
    Q_OBJECT

public:
    explicit KBCollectionView(QWidget* parent = nullptr);

    // Not owned.
    void setKeyBoardDelegate(KBCollectionViewKeyBoardDelegate* delegate) { m_keyBoardDelegate = delegate; }
    KBCollectionViewKeyBoardDelegate* keyBoardDelegate() const { return m_keyBoardDelegate; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    KBCollectionViewKeyBoardDelegate* m_keyBoardDelegate = nullptr;
};
