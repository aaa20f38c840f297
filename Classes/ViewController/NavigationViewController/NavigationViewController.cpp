/*
 * Builds the sidebar on first use and keeps its entries in the order they were added. Entries are
 * added first and then placed by one layout pass, which also creates the divider, tag and dot and
 * reports the first entry as the chosen page. After that a click updates the selection, the shared
 * navigation state and the stored first-use flag before the delegate hears of it.
 */
#include "NavigationViewController.h"

#include <UserDefaults.h>
#include <ZuDizudor/VyTView.h>

#include "CustomUI/View/QeImageView.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/InfoPlistModel.h"

namespace {
constexpr int kEntryWidth = 250;
constexpr int kEntryHeight = 72;
constexpr int kFirstEntryTop = 112;
constexpr int kDividerGap = 6;
constexpr quint64 kAIEnhancerType = 1;
constexpr quint64 kRepairHistoryType = 2;
} // namespace

const QString NavigationViewController::kIsUsedRepairHistory = QStringLiteral("IsUsedRepairHistory");

NavigationViewController::NavigationViewController(QWidget* parent) : QWidget(parent) {}

NavigationViewController::~NavigationViewController() = default;

QWidget* NavigationViewController::view()
{
    if (!m_viewLoaded) {
        // Set before the build, so a view() call made during viewDidLoad returns at once instead
        // of building again.
        m_viewLoaded = true;
        viewDidLoad();
    }
    return this;
}

void NavigationViewController::viewDidLoad()
{
    m_navigationItemViews.clear();
    m_logoname = new QeImageView(QRect(24, 40, 192, 40), this);
    m_logoname->setObjectName(QStringLiteral("logoname"));
    const QString siteTag = InfoPlistModel::siteTag();
    // The logo needs one of two exact tags, while updateNavigationLayout accepts any tag that
    // contains KWT.
    m_logoname->setImageName(siteTag == u"KWT" || siteTag == u"KWTSoftware" ? QStringLiteral("appname_kwt")
                                                                             : QStringLiteral("appname"));
}

NavigationViewControllerDelegate* NavigationViewController::delegate() const
{
    // When a QObject delegate is destroyed the QPointer becomes null but m_delegate keeps the old
    // address, so null is returned here. A delegate that is not a QObject cannot be watched: it
    // must outlive the sidebar or be replaced through setDelegate.
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

void NavigationViewController::setDelegate(NavigationViewControllerDelegate* delegate)
{
    m_delegate = delegate;
    // The interface does not derive from QObject, so this cross-cast looks for a QObject in the
    // complete object. A null delegate gives null and leaves the flag false.
    m_delegateObject = dynamic_cast<QObject*>(delegate);
    m_delegateIsObject = m_delegateObject != nullptr;
}

void NavigationViewController::addNavigation(const QString& title, const QString& iconName, quint64 itemType)
{
    view();
    auto* item = new NavigationItemView(QRect(0, 2, kEntryWidth, kEntryHeight), this);
    // Stays hidden, with a provisional frame, until updateNavigationLayout places and shows it.
    item->hide();
    item->setNormalImage(iconName);
    item->setHighLightImage(iconName + QStringLiteral("_highlight"));
    item->setTitle(title);
    item->setItemType(itemType);
    QPointer<NavigationViewController> self(this);
    item->setMouseDown([self, item] {
        if (self)
            self->itemClicked(item);
    });
    m_navigationItemViews.append(item);
}

void NavigationViewController::itemClicked(NavigationItemView* item)
{
    // Compares the entry itself, not its type, so exactly the clicked one ends up selected.
    for (NavigationItemView* entry : std::as_const(m_navigationItemViews))
        entry->setSelected(entry == item);
    const quint64 type = item->itemType();
    // Stored before the delegate is told, so its handler already reads the new page.
    NavigationItemView::setCurrentNavigationType(type);
    // isHidden() looks at the tag's own flag, not at whether the window shows it. Once the tag is
    // hidden, further clicks skip the write to the defaults.
    if (m_tagImageView && type == kRepairHistoryType && !m_tagImageView->isHidden()) {
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setValue(kIsUsedRepairHistory, true);
        defaults.synchronize();
        m_tagImageView->hide();
    }
    if (NavigationViewControllerDelegate* target = delegate())
        target->navigationItemSelected(type);
}

void NavigationViewController::updateNavigationLayout()
{
    view();
    UserDefaults& defaults = UserDefaults::standard();
    const bool kwtSite = InfoPlistModel::siteTag().contains(QLatin1String("KWT"));
    NavigationItemView* previous = nullptr;
    for (NavigationItemView* item : std::as_const(m_navigationItemViews)) {
        // QRect::bottom() is y + height - 1, hence the + 1. With entries 72 high the first covers
        // 112 to 183 and the second starts at 184.
        const int previousBottom = previous ? previous->geometry().bottom() + 1 : kFirstEntryTop;
        const int leading = previous ? previous->x() : 0;
        if (item->itemType() == kRepairHistoryType) {
            if (!m_dividerView) {
                m_dividerView = new VyTView(this);
                m_dividerView->setObjectName(QStringLiteral("dividerView"));
                m_dividerView->setBackgroundColor(ColorRepair::dividerLineColor1());
            }
            m_dividerView->setGeometry(16, previousBottom + kDividerGap, 208, 1);
            m_dividerView->show();
            // Following two entries of 72, the divider lies at 256 + 6 = 262, is 1 high, and this
            // entry starts at 263 + 6 = 269.
            item->setGeometry(leading, m_dividerView->geometry().bottom() + 1 + kDividerGap, kEntryWidth,
                              qMax(kEntryHeight, item->height()));
            if (!defaults.boolForKey(kIsUsedRepairHistory)) {
                if (!m_tagImageView) {
                    m_tagImageView = new QeImageView(QRect(0, 0, 38, 16), this);
                    m_tagImageView->setObjectName(QStringLiteral("tagImageView"));
                    m_tagImageView->setImageName(QStringLiteral("newTag"));
                    m_tagImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
                }
                // The tag is a child of the sidebar, so it is placed in sidebar coordinates: for
                // an entry 250 wide at x 0 it starts at 250 - 27 - 38 = 185.
                m_tagImageView->setGeometry(item->geometry().right() + 1 - 27 - 38, item->y() + 2, 38, 16);
            }
        } else {
            item->setGeometry(leading, previousBottom, kEntryWidth, qMax(kEntryHeight, item->height()));
            if (item->itemType() == kAIEnhancerType && !kwtSite) {
                const bool used = defaults.boolForKey(NavigationItemView::kIsUsedAIEnhancer);
                // Made only while the enhancer is unused and never twice; a dot that already
                // exists is just shown or hidden below.
                if (!used && !item->aiEnhancerRedDotView()) {
                    auto* dot = new VyTView(item);
                    dot->setObjectName(QStringLiteral("aiEnhancerRedDotView"));
                    dot->setBackgroundColor(QColor(220, 42, 38));
                    dot->setCornerRadius(3);
                    dot->setAttribute(Qt::WA_TransparentForMouseEvents);
                    // The dot is a child of the entry, so these are entry coordinates: x is 250 -
                    // 38 = 212. The corner radius of 3 is half its side, which makes it round.
                    dot->setGeometry(item->width() - 32 - 6, 16, 6, 6);
                    item->setAiEnhancerRedDotView(dot);
                }
                if (QWidget* dot = item->aiEnhancerRedDotView()) {
                    dot->setHidden(used);
                    dot->raise();
                }
            }
        }
        item->show();
        item->updateLayout();
        previous = item;
    }
    // Above the entries it is drawn over.
    if (m_tagImageView) {
        m_tagImageView->show();
        m_tagImageView->raise();
    }
    // Without entries there is no page to report, and the delegate is not called.
    if (m_navigationItemViews.isEmpty())
        return;
    NavigationItemView* first = m_navigationItemViews.first();
    // Does not go through itemClicked, so neither the navigation state nor a first-use flag is
    // written here.
    first->setSelected(true);
    if (NavigationViewControllerDelegate* target = delegate())
        target->navigationItemSelected(first->itemType());
}

void NavigationViewController::selectViewWithType(quint64 type)
{
    // A type that no entry has leaves nothing selected.
    for (NavigationItemView* entry : std::as_const(m_navigationItemViews))
        entry->setSelected(entry->itemType() == type);
}

NavigationItemView* NavigationViewController::itemWithType(quint64 type) const
{
    for (NavigationItemView* entry : m_navigationItemViews) {
        if (entry->itemType() == type)
            return entry;
    }
    return nullptr;
}
