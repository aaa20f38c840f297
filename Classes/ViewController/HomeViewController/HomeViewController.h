#pragma once
// The home container: the 240-point sidebar with one of three pages right of it (repair home,
// AI enhancer, repair history), or, while a tool is open, that tool's add-file page 40 points
// below the top (the strip above is the title bar's). The sidebar and the three pages are made
// once and never deleted; "removing" a page hides it. Add-file pages are made at each entry into a
// tool; the one replaced is deleted on the main thread.
//
// Going home stops the tool's repair and empties every kind's lists after the repair step in
// flight: until that has happened the container takes no input (wait cursor, nothing greyed).
// The rest of a click sequence that opened a tool (its release, or a double click's second
// press) is swallowed, so it presses nothing on the new page. Main thread only.
#include <QPointer>
#include <QWidget>

#include "Model/RepairFileType.h"
#include "ViewController/NavigationViewController/NavigationViewControllerDelegate.h"

class AIEnhanceAddFileViewController;
class AddFileViewController;
class AiEnhancerViewController;
class NavigationViewController;
class RepairEntryViewController;
class RepairRecordViewController;

class HomeViewController : public QWidget, public NavigationViewControllerDelegate
{
    Q_OBJECT

public:
    explicit HomeViewController(QWidget* parent = nullptr);
    ~HomeViewController() override;

    // The container's view: this widget, built on the first call.
    QWidget* view();
    bool isViewLoaded() const { return m_viewLoaded; }

    NavigationViewController* navigationViewController() const { return m_navigationViewController; }
    RepairEntryViewController* entryViewController() const { return m_entryViewController; }
    AddFileViewController* addFileViewController() const;
    AiEnhancerViewController* aiEnhancerViewController() const { return m_aiEnhancerViewController; }
    RepairRecordViewController* repairRecordViewController() const { return m_repairRecordViewController; }
    AIEnhanceAddFileViewController* AIAddFileViewController() const;
    QWidget* mainBackgroundImg() const { return m_mainBackgroundImg; }

    // Sidebar pages: 0 repair home, 1 AI enhancer, 2 repair history; any other leaves the area
    // right of the sidebar empty.
    void navigationItemSelected(quint64 type) override;
    // Marks the sidebar entry without telling anyone (the title bar, when a tool opens).
    void selectNavigationType(quint64 type);
    // Shows the sidebar and the page of the tool being left.
    void showHomeView();
    // Opens the repair tool of the kind (0, 1, 6 or 7).
    void entryRepairFile(RepairFileType kind);
    // Opens the add-file page of an AI enhancement tool (0 video, 1 photo).
    void entryAiEnhancerFile(quint64 kind);
    // Leaves the tool page.
    void backToHome();

    // True from going home until the lists are empty and the old pages cleared.
    bool isInputBlocked() const;
    // Whether the rest of a tool-opening click is still being swallowed.
    bool isSwallowingClickSequence() const;

protected:
    void viewDidLoad();
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Placement { Sidebar, SidebarPage, AddFilePage };
    void addPage(QWidget* page, Placement placement);
    void layoutPages();
    void replaceAddFilePage(QWidget* page);
    void beginInputBlock();
    void endInputBlock();
    void armClickSwallowing();

    bool m_viewLoaded = false;
    NavigationViewController* m_navigationViewController = nullptr;
    RepairEntryViewController* m_entryViewController = nullptr;
    QPointer<AddFileViewController> m_addFileViewController;
    AiEnhancerViewController* m_aiEnhancerViewController = nullptr;
    RepairRecordViewController* m_repairRecordViewController = nullptr;
    QPointer<AIEnhanceAddFileViewController> m_AIAddFileViewController;
    QWidget* m_mainBackgroundImg = nullptr;

    // Covers the container while going home has not finished; eats input.
    QWidget* m_inputBlocker = nullptr;
    int m_pendingHomeSteps = 0;

    // The click that opened a tool: its press's time stamp; later events of the same click are
    // swallowed until a press that is not part of it.
    bool m_swallowing = false;
    bool m_swallowEndsWithRelease = false;
    quint64 m_lastPressTimestamp = 0;
    QPointF m_lastPressPosition;
    quint64 m_armedPressTimestamp = 0;
    QPointF m_armedPressPosition;
};
