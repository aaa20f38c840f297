#pragma once
// The repair home page: one large card for video and three small ones for photo, document and
// audio. Each card has a hover-and-click area over it and a button area of its own; a card acts
// on the first press of a click only. Choosing a card stores the tool's kind in the navigation
// state, resets the video or photo page type, calls the entry block (the home container opens
// the tool), posts "titleNameIsHidden" and reports the card's analytics event. The home
// container makes the page once and keeps it. Main thread only.
#include <QWidget>

#include <functional>

class GradientBorderView;
class MainButton;
class QLabel;
class QeImageView;
class VySelectView;
class VyTView;

class RepairEntryViewController : public QWidget
{
    Q_OBJECT

public:
    using EntryFunctionBlock = std::function<void(quint64)>;

    explicit RepairEntryViewController(QWidget* parent = nullptr);
    ~RepairEntryViewController() override;

    // The page's view: this widget, built on the first call.
    QWidget* view();
    bool isViewLoaded() const { return m_viewLoaded; }

    // Given the kind: 0 video, 1 photo, 6 document, 7 audio.
    EntryFunctionBlock entryFunctionBlock() const { return m_entryFunctionBlock; }
    void setEntryFunctionBlock(EntryFunctionBlock block) { m_entryFunctionBlock = std::move(block); }

    VyTView* mainView() const { return m_mainView; }

    // Video card.
    VyTView* videoRepairView() const { return m_video.view; }
    VySelectView* videoRepairSelect() const { return m_video.select; }
    QeImageView* videoImg() const { return m_video.img; }
    QLabel* videoRepairTitle() const { return m_video.title; }
    QLabel* videoRepairSubLabel() const { return m_video.subLabel; }
    QeImageView* videoRepairBackgroundImg() const { return m_video.backgroundImg; }
    MainButton* mainBtn() const { return m_mainBtn; }
    VySelectView* videoRepairBtn() const { return m_video.btnView; }

    // Photo card.
    VyTView* photoRepairView() const { return m_photo.view; }
    VySelectView* photoRepairSelect() const { return m_photo.select; }
    QeImageView* photoImg() const { return m_photo.img; }
    QLabel* photoRepairTitle() const { return m_photo.title; }
    QLabel* photoRepairSubLabel() const { return m_photo.subLabel; }
    QeImageView* photoRepairBackgroundImg() const { return m_photo.backgroundImg; }
    VySelectView* photoRepairbtnView() const { return m_photo.btnView; }
    GradientBorderView* photoRepairbtn() const { return m_photo.btn; }
    QLabel* photoRepairbtnLabel() const { return m_photo.btnLabel; }

    // Document card.
    VyTView* docRepairView() const { return m_doc.view; }
    VySelectView* docRepairSelect() const { return m_doc.select; }
    QeImageView* docImg() const { return m_doc.img; }
    QLabel* docRepairTitle() const { return m_doc.title; }
    QLabel* docSubLabel() const { return m_doc.subLabel; }
    QeImageView* docRepairBackgroundImg() const { return m_doc.backgroundImg; }
    VySelectView* docRepairbtnView() const { return m_doc.btnView; }
    GradientBorderView* docRepairbtn() const { return m_doc.btn; }
    QLabel* docRepairbtnLabel() const { return m_doc.btnLabel; }

    // Audio card.
    VyTView* audioRepairView() const { return m_audio.view; }
    VySelectView* audioRepairSelect() const { return m_audio.select; }
    QeImageView* audioImg() const { return m_audio.img; }
    QLabel* audioRepairTitle() const { return m_audio.title; }
    QLabel* audioSubLabel() const { return m_audio.subLabel; }
    QeImageView* audioRepairBackgroundImg() const { return m_audio.backgroundImg; }
    VySelectView* audioRepairbtnView() const { return m_audio.btnView; }
    GradientBorderView* audioRepairbtn() const { return m_audio.btn; }
    QLabel* audioRepairbtnLabel() const { return m_audio.btnLabel; }

    // Open the tool of kind 0, 1, 6 or 7.
    void entryVideoRepairAction();
    void entryImageRepairAction();
    void entryDocumentRepairAction();
    void entryAudioRepairAction();

protected:
    void viewDidLoad();
    // Styles the three small cards' buttons; first thing in viewDidLoad.
    void setMinCardBtnLayer();
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Card {
        VyTView* view = nullptr;
        VySelectView* select = nullptr;
        QeImageView* img = nullptr;
        QLabel* title = nullptr;
        QLabel* subLabel = nullptr;
        QeImageView* backgroundImg = nullptr;
        VySelectView* btnView = nullptr;
        GradientBorderView* btn = nullptr;
        QLabel* btnLabel = nullptr;
    };
    void buildCards();
    void buildCard(Card& card, bool large);
    void layoutCards();
    void entryAction(quint64 kind);
    void restMinCard(const Card& card);

    bool m_viewLoaded = false;
    EntryFunctionBlock m_entryFunctionBlock;
    VyTView* m_mainView = nullptr;
    MainButton* m_mainBtn = nullptr;
    Card m_video;
    Card m_photo;
    Card m_doc;
    Card m_audio;
};
