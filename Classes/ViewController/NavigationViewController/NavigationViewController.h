#pragma once
// The sidebar: three entries ("File Repair Home", "AI Enhancer", "Repair History") from 112
// points below its top, a divider before the history entry, and two first-use hints kept in the
// user defaults across runs: a red dot on the AI enhancer entry ("IsUsedAIEnhancer") and a
// new-item tag on the history entry ("IsUsedRepairHistory"). A click on an entry selects it,
// stores the page in the navigation state and tells the delegate. The home container makes it
// once and keeps it; the delegate is not owned. Main thread only.
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "CustomUI/View/NavigationItemView.h"
#include "NavigationViewControllerDelegate.h"

class QeImageView;
class VyTView;

class NavigationViewController : public QWidget
{
    Q_OBJECT

public:
    // User-defaults key of the history entry's first use (its new-item tag).
    static const QString kIsUsedRepairHistory;

    explicit NavigationViewController(QWidget* parent = nullptr);
    ~NavigationViewController() override;

    // The sidebar's view: this widget, built on the first call.
    QWidget* view();
    bool isViewLoaded() const { return m_viewLoaded; }

    NavigationViewControllerDelegate* delegate() const;
    // Not owned; when the delegate is a QObject, its deletion is noticed.
    void setDelegate(NavigationViewControllerDelegate* delegate);

    QList<NavigationItemView*> navigationItemViews() const { return m_navigationItemViews; }
    QeImageView* logoname() const { return m_logoname; }
    // The history entry's new-item tag; null when not needed.
    QeImageView* tagImageView() const { return m_tagImageView; }
    // The divider above the history entry; null before the layout.
    VyTView* dividerView() const { return m_dividerView; }

    // Makes one entry (title already localised, icon image name, page type) and appends it; it
    // is placed by updateNavigationLayout.
    void addNavigation(const QString& title, const QString& iconName, quint64 itemType);
    // Places all entries, adds divider, tag and dot, selects the first entry and tells the
    // delegate. Once.
    void updateNavigationLayout();
    // Marks the entries of that type selected and all others plain; tells nobody.
    void selectViewWithType(quint64 type);

    // The entry of a type, or null.
    NavigationItemView* itemWithType(quint64 type) const;

protected:
    void viewDidLoad();

private:
    void itemClicked(NavigationItemView* item);

    bool m_viewLoaded = false;
    NavigationViewControllerDelegate* m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
    QList<NavigationItemView*> m_navigationItemViews;
    QeImageView* m_logoname = nullptr;
    QeImageView* m_tagImageView = nullptr;
    VyTView* m_dividerView = nullptr;
};
