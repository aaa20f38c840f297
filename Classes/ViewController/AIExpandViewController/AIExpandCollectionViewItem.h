#pragma once
// A cell of the image-expansion page's strip, 146 x 100: the row's thumbnail (or a placeholder
// icon) in a framed background, the file name on a shade at the bottom, a check box and a delete
// button. The item is its own tracking view: a press selects it and reports a click, and a click
// on the check box counts as a click on the item. The 1 px border is the theme colour while the
// item is selected or hovered, else clear. Main thread.
#include <QPointer>

#include <memory>

#include "CustomUI/View/TrackingAreaView.h"
#include "Utilities/WeakDelegate.h"
#include "ViewController/AIExpandViewController/AIExpandCollectionViewItemDelegate.h"

class AIExpandModel;
class CheckClearBGBoxBtn;
class ImageButton;
class QLabel;

class AIExpandCollectionViewItem : public TrackingAreaView
{
    Q_OBJECT
public:
    static constexpr int kWidth = 146;
    static constexpr int kHeight = 100;

    explicit AIExpandCollectionViewItem(QWidget* parent = nullptr);

    bool isHover() const { return m_isHover; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    std::shared_ptr<AIExpandModel> model() const { return m_model.lock(); }
    void setModel(const std::shared_ptr<AIExpandModel>& model) { m_model = model; }
    AIExpandCollectionViewItemDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(AIExpandCollectionViewItemDelegate* delegate) { m_delegate.set(delegate); }

    // The file name shown on the shade.
    void setText(const QString& text);
    QString text() const;

    void checkBoxClick();
    void deleteBtnClick();

    CheckClearBGBoxBtn* checkBox() const { return m_checkBox; }
    QLabel* thumbnail() const { return m_thumbnail; }
    QLabel* tempIcon() const { return m_tempIcon; }
    VyTView* bgView() const { return m_bgView; }
    QWidget* gradientView() const { return m_gradientView; }
    ImageButton* deleteBtn() const { return m_deleteBtn; }
    QLabel* textField() const { return m_textField; }

    // Shows the image scaled into the thumbnail (hiding the placeholder), or the placeholder.
    void setThumbnailImage(const QImage& image);

private:
    void applyBorder();

    bool m_isHover = false;
    bool m_selected = false;
    std::weak_ptr<AIExpandModel> m_model;
    WeakDelegate<AIExpandCollectionViewItemDelegate> m_delegate;
    VyTView* m_bgView = nullptr;
    QLabel* m_thumbnail = nullptr;
    QLabel* m_tempIcon = nullptr;
    QWidget* m_gradientView = nullptr;
    QLabel* m_textField = nullptr;
    CheckClearBGBoxBtn* m_checkBox = nullptr;
    ImageButton* m_deleteBtn = nullptr;
};
