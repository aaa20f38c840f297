#pragma once
// A ready-made selectable tile: a card with a picture, a name and a check mark in the corner.
// Selected, the check mark turns to "modRightSelectImage", the card gets a 1.5 wide border and
// the picture named by imageHoverName; not selected, "modRightImage", no border and the picture
// named by imageName. An empty name leaves its picture or text as it was.
//
// No page makes one today. The card and its three parts are built by view() (they stand for an
// interface file's outlets) and the card is styled there; the parts are owned by the card, the
// card by whoever the view is placed in. Main thread.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include <ZuDizudor/VySelectView.h>

class LayerImageView;
class QLabel;

class ModSelectViewController : public QObject {
    Q_OBJECT
public:
    // Given the card and the controller's current selection state.
    using SelectBlock = std::function<void(VySelectView*, bool)>;

    explicit ModSelectViewController(QObject* parent = nullptr);
    ~ModSelectViewController() override;

    // The card; built and styled on the first call.
    VySelectView* view();
    bool isViewLoaded() const { return m_mainView != nullptr; }

    VySelectView* mainView() const { return m_mainView; }
    LayerImageView* imageView() const { return m_imageView; }
    QLabel* nameLabelView() const { return m_nameLabelView; }
    LayerImageView* selectimageView() const { return m_selectimageView; }

    QString labName() const { return m_labName; }
    void setLabName(const QString& name) { m_labName = name; }
    QString imageName() const { return m_imageName; }
    void setImageName(const QString& name) { m_imageName = name; }
    QString imageHoverName() const { return m_imageHoverName; }
    void setImageHoverName(const QString& name) { m_imageHoverName = name; }
    SelectBlock viewDidSelected() const { return m_viewDidSelected; }
    void setViewDidSelected(SelectBlock block) { m_viewDidSelected = std::move(block); }

    bool isSelect() const { return m_isSelect; }
    // Stores the state and redraws the tile.
    void setIsSelect(bool select);

    // Brings the pictures, the border, the name and the card's selection block up to date
    // (nothing before the view is loaded).
    void flushView1();

private:
    void viewDidLoad();

    QPointer<VySelectView> m_mainView;
    QPointer<LayerImageView> m_imageView;
    QPointer<QLabel> m_nameLabelView;
    QPointer<LayerImageView> m_selectimageView;
    QString m_labName;
    QString m_imageName;
    QString m_imageHoverName;
    bool m_isSelect = false;
    SelectBlock m_viewDidSelected;
};
