#pragma once
// One thumbnail of a preview strip: the output's picture (or its kind icon), a play badge for
// video, the name over a bottom shade, a check box for its tick and a border in the theme colour
// while highlighted or hovered. Clicks go to the owner through the delegate. Main thread.
#include <QPointer>

#include <memory>

#include "CustomUI/View/CollectionView/CollectionViewItem.h"

class CheckBoxBtn;
class PreviewViewModel;
class QLabel;
class RepairedCollectionViewItem;
class TrackingAreaView;
class VyTView;

class RepairedCollectionViewItemDelegate
{
public:
    virtual ~RepairedCollectionViewItemDelegate() = default;
    virtual void repairedCollectionViewItemClicked(RepairedCollectionViewItem*) {}
    virtual void repairedCollectionViewItemCheckBoxClicked(RepairedCollectionViewItem* item) = 0;
};

class RepairedCollectionViewItem : public CollectionViewItem
{
    Q_OBJECT

public:
    static constexpr const char* identifier = "RepairedCollectionViewItem";
    static constexpr QSize itemSize() { return QSize(148, 108); }

    explicit RepairedCollectionViewItem(QWidget* parent = nullptr);
    ~RepairedCollectionViewItem() override;

    std::shared_ptr<PreviewViewModel> viewModel() const { return m_viewModel.lock(); }
    void setViewModel(const std::shared_ptr<PreviewViewModel>& model) { m_viewModel = model; }
    RepairedCollectionViewItemDelegate* delegate() const { return m_delegate; }
    void setDelegate(RepairedCollectionViewItemDelegate* delegate) { m_delegate = delegate; }
    bool isHover() const { return m_isHover; }

    void setSelected(bool selected) override;
    void prepareForReuse() override;
    void checkBoxClick();

    TrackingAreaView* view() const { return m_view; }
    CheckBoxBtn* checkBox() const { return m_checkBox; }
    QLabel* thumbnail() const { return m_thumbnail; }
    QLabel* tempIcon() const { return m_tempIcon; }
    QLabel* videoPlayIcon() const { return m_videoPlayIcon; }
    QLabel* textField() const { return m_textField; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateBorder();

    std::weak_ptr<PreviewViewModel> m_viewModel;
    RepairedCollectionViewItemDelegate* m_delegate = nullptr;
    bool m_isHover = false;
    TrackingAreaView* m_view = nullptr;
    CheckBoxBtn* m_checkBox = nullptr;
    QLabel* m_thumbnail = nullptr;
    QLabel* m_tempIcon = nullptr;
    QLabel* m_videoPlayIcon = nullptr;
    VyTView* m_bgView = nullptr;
    QWidget* m_gradientView = nullptr;
    QLabel* m_textField = nullptr;
};
