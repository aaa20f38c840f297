#include "ViewController/AiEnhancerViewController/AiEnhancerViewController.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Manager/GA/GABuriedManager.h"
#include "Model/GeneralProgress.h"
#include "Model/ModelHttpHelper.h"
#include "NotificationCenter.h"
#include "Utilities/Localization.h"
#include "Utilities/NotificationNames.h"
#include "Utilities/Utilities.h"
#include "ViewController/NavigationViewController/NavigationItemView.h"

namespace {

struct FeatureInfo
{
    const char* title;
    bool photo;
    qint64 pageType;       // 1 enhance, 2 colorize
    qint64 analyticsIndex; // the function index of the usage event
};

constexpr FeatureInfo kFeatures[] = {
    {"Enhance Video Quality", false, 1, 2},
    {"Colorize Videos", false, 2, 3},
    {"Enhance Photo Quality", true, 1, 4},
    {"Colorize Photos", true, 2, 5},
};

bool packageInstalled(bool photo)
{
    return photo ? ModelHttpHelper::photoModIsExists() : ModelHttpHelper::videoModIsExists();
}

} // namespace

class AiEnhancerViewController::DownloadListener : public GeneralProgress
{
public:
    bool progress(bool, qint64, qint64, quint64) override
    {
        ++calls;
        return true;
    }
    int calls = 0; // main queue only
};

AiEnhancerViewController::AiEnhancerViewController(QWidget* parent)
    : QWidget(parent)
    , m_downloadListener(std::make_shared<DownloadListener>())
{
}

AiEnhancerViewController::~AiEnhancerViewController() = default;

QWidget* AiEnhancerViewController::view()
{
    if (!m_viewLoaded) {
        m_viewLoaded = true;
        viewDidLoad();
    }
    return this;
}

void AiEnhancerViewController::viewDidLoad()
{
    setObjectName(QStringLiteral("AiEnhancerViewController"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 56, 32, 24);
    layout->setSpacing(16);
    auto* title = new QLabel(localizedString("AI Enhancer"), this);
    QFont font = title->font();
    font.setPointSizeF(18);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(16);
    for (int i = 0; i < 4; ++i) {
        auto* cell = new QVBoxLayout;
        auto* button = new QPushButton(localizedString(kFeatures[i].title), this);
        button->setObjectName(QStringLiteral("aiEntry%1").arg(i));
        button->setMinimumHeight(72);
        connect(button, &QPushButton::clicked, this, [this, i] { chooseFeature(Feature(i)); });
        auto* note = new QLabel(localizedString("Model package not installed"), this);
        cell->addWidget(button);
        cell->addWidget(note);
        grid->addLayout(cell, i / 2, i % 2);
        m_entries[i] = button;
        m_notes[i] = note;
    }
    layout->addLayout(grid);
    layout->addStretch(1);
    refreshEntries();
}

void AiEnhancerViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    view();
    refreshEntries();
}

void AiEnhancerViewController::refreshEntries()
{
    for (int i = 0; i < 4; ++i) {
        if (!m_entries[i])
            continue;
        const bool installed = packageInstalled(kFeatures[i].photo);
        m_entries[i]->setEnabled(installed);
        m_notes[i]->setVisible(!installed);
    }
}

void AiEnhancerViewController::chooseFeature(Feature feature)
{
    const FeatureInfo& info = kFeatures[feature];
    if (!packageInstalled(info.photo))
        return;
    const quint64 kind = info.photo ? 1 : 0;
    NavigationItemView::setCurrentFunction(kind);
    if (info.photo)
        Utilities::setImagePageType(info.pageType);
    else
        Utilities::setVideoPageType(info.pageType);
    if (m_entryAIFunctionBlock)
        m_entryAIFunctionBlock(kind);
    NotificationCenter::defaultCenter().post(titleNameIsHidden, {{QStringLiteral("showName"), false}});
    GABuriedManager::defaultManager().functionSelectedGA(info.analyticsIndex);
}

std::weak_ptr<GeneralProgress> AiEnhancerViewController::downloadListener() const
{
    return m_downloadListener;
}

int AiEnhancerViewController::downloadProgressCount() const
{
    return m_downloadListener->calls;
}
