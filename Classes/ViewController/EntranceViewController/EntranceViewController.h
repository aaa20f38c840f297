#pragma once
// The sub-home page of one medium (fileType 0 video, 1 photo): three cards (fix errors, enhance
// quality, colorize) and a content box that swaps between the cards, the medium's repair
// add-file page and the two AI feature pages, with a back button to return to the cards. The
// enhance card, when its model package is missing, downloads it under the free-disk rule, with the
// progress on that card. No colorization model can be had here: the colorize card reads "Not
// available" and a click only says so (the colorize page is still built by colorizerEnter). Going
// back asks first when the repair engine holds files of the medium.
//
// The owner sets fileType and delegate (held weakly; told isShowDataView when it implements
// EntranceViewControllerDelegate) and stores the medium in the navigation state before it asks
// for view(), which builds the page on its first call (owned by the controller unless
// reparented). Replaced pages are deleted on the main thread. Main thread, except the start of a
// download, which goes to a global queue; the download's listener calls arrive on the main
// queue.

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class AddFileViewController;
class AlertWindowController;
class ClickSequenceGuard;
class EnhanceFileViewController;
class HomeItemView;
class QLabel;
class QStackedWidget;
class QWidget;
class VyFileDownloader;
class VyTButton;

class EntranceViewController : public QObject {
    Q_OBJECT
public:
    explicit EntranceViewController(QObject* parent = nullptr);
    ~EntranceViewController() override;

    quint64 fileType() const { return m_fileType; }
    void setFileType(quint64 fileType) { m_fileType = fileType; }
    QObject* delegate() const { return m_delegate; }
    void setDelegate(QObject* delegate) { m_delegate = delegate; }
    // 0 cards or repair page, 1 enhance page, 2 colorize page.
    qint64 pageType() const { return m_pageType; }

    QWidget* view();
    bool isViewLoaded() const { return !m_view.isNull(); }

    // Outlets and pages; null until the view is loaded.
    QStackedWidget* contentBox() const;
    QWidget* entranceView() const;
    QLabel* titleLabelView() const;
    VyTButton* backBtn() const;
    HomeItemView* item1() const { return m_items[0]; }
    HomeItemView* item2() const { return m_items[1]; }
    HomeItemView* item3() const { return m_items[2]; }
    AddFileViewController* addFileViewController() const;
    EnhanceFileViewController* enhanceViewController() const;
    EnhanceFileViewController* colorizerViewController() const;
    std::shared_ptr<VyFileDownloader> downloadObj() const { return m_downloadObj; }
    qint32 aGAClickStartDownloadIndex() const { return m_aGAClickStartDownloadIndex; }

    void VideoHomeItemInit();
    void photoHomeItemInit();
    // What selecting card 1, 2 or 3 does now. A card acts only while the cards show, and once
    // per click sequence.
    void selectItem(int card);

    void fixEnter();
    void enhanceEnter();
    void colorizerEnter();
    void backBtnAction();
    void BackEnhanceImage();
    void BackColorImage();
    void refresh();

    // Listener calls of the model package download (main queue). Anything but a downloader is
    // ignored; a Stop that came before the downloader suspends it on arrival.
    bool progress(bool end, qint64 code, qint64 percent, quint64 type);
    void downloadObj(const std::shared_ptr<QObject>& object);
    void downloadObjPhoto(const std::shared_ptr<QObject>& object);

    void startDownloadFlushView();
    void startDownloadMoXing();
    void stopDownloadMessage();
    void stopDownloadFlushView();
    void reStartDownloadMessage();
    void flushDownloadButtonAction();

    void deleteEnhancedFolder();
    void updateRepairView();
    void flushBackButtonStr();

    // No supported system of this platform is too old for the AI features.
    static bool versionLow() { return false; }
    static void showMessageVersionLow();

    // Free bytes that would remain on the volume holding the model packages after the medium's
    // package (and the other package too while its partial download exists). Signed: may be
    // negative.
    static qint64 ciPanSizePhoto();
    static qint64 ciPanSizeVideo();

    // The free-disk rule's constants, in bytes.
    static constexpr qint64 kPhotoPackageSpace = 2516582400;  // 2400 MiB
    static constexpr qint64 kVideoPackageSpace = 2212495360;  // 2110 MiB
    static constexpr qint64 kBothPackagesSpace = 4729077760;  // 4510 MiB
    static constexpr qint64 kReserveSpace = 314572800;        // 300 MiB
    static constexpr qint64 kStopErrorCode = -20202;
    static constexpr qint64 kUnpackErrorCode = -10101;

    // The failure alert now open, if any (one at a time across pages).
    static AlertWindowController* openFailureAlert();

private:
    class DownloadListener;

    void viewDidLoad();
    void loadView();
    bool isPhotoPage() const { return m_fileType == 1; }
    // Shows the in-progress alert and answers true while a repair or an enhancement runs.
    bool refuseWhileBusy();
    // The back button reads the medium's page type to tell a repair page from an AI page.
    void setMediumPageType(int type);
    static bool currentFunctionIsPhoto();
    bool packageInstalled() const;
    void setAIItemsProgress(qint64 progress);
    void fillItems(bool photo);
    void styleCard(int card);
    void showInContentBox(QWidget* page);
    bool contentBoxShows(const QWidget* page) const;
    void goBack(bool confirmed);
    void initEnhanceImageView();
    void initColorImageView();
    void installAIPage(QPointer<EnhanceFileViewController>& slot, quint64 kind);
    void chooseDownload(qint32 index);
    void suspendDownload();
    void tellDelegateShowDataView();
    AddFileViewController* makeRepairPage();

    quint64 m_fileType = 0;
    qint64 m_pageType = 0;
    QPointer<QObject> m_delegate;

    QPointer<QWidget> m_view;
    QPointer<QStackedWidget> m_contentBox;
    QPointer<QWidget> m_entranceView;
    QPointer<QLabel> m_titleLabelView;
    QPointer<VyTButton> m_backBtn;
    std::array<HomeItemView*, 3> m_items{};
    // What selecting each card does; set by the steps of the download flow.
    std::array<std::function<void()>, 3> m_itemActions;
    QPointer<AddFileViewController> m_addFileViewController;
    QPointer<EnhanceFileViewController> m_enhanceViewController;
    QPointer<EnhanceFileViewController> m_colorizerViewController;

    std::shared_ptr<VyFileDownloader> m_downloadObj;
    bool m_suspendOnArrival = false;
    qint32 m_aGAClickStartDownloadIndex = 0;
    std::shared_ptr<DownloadListener> m_listener;
    ClickSequenceGuard* m_clickGuard = nullptr;
    quint64 m_enhanceObserver = 0;
    quint64 m_colorObserver = 0;
};
