/*
 * Runs the base class's key handling first and then tells the keyboard delegate, if one is set,
 * about the left and right arrow keys.
 */
#include "ViewController/RepairedFileViewController/KBCollectionView.h"

#include <QKeyEvent>

KBCollectionView::KBCollectionView(QWidget* parent) : CollectionView(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void KBCollectionView::keyPressEvent(QKeyEvent* event)
{
    CollectionView::keyPressEvent(event);
    if (!m_keyBoardDelegate)
        return;
    if (event->key() == Qt::Key_Left)
        m_keyBoardDelegate->leftArrowKeyDown();
    else if (event->key() == Qt::Key_Right)
        m_keyBoardDelegate->rightArrowKeyDown();
}
