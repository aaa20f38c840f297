#include "ViewController/AIEnhanceAddFileViewController/AIEnhanceAddFileViewController.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "Dispatch.h"
#include "Utilities/Localization.h"

AIEnhanceAddFileViewController::AIEnhanceAddFileViewController(QWidget* parent)
    : QWidget(parent)
{
}

AIEnhanceAddFileViewController::~AIEnhanceAddFileViewController() = default;

QWidget* AIEnhanceAddFileViewController::view()
{
    if (!m_viewLoaded) {
        m_viewLoaded = true;
        viewDidLoad();
    }
    return this;
}

void AIEnhanceAddFileViewController::viewDidLoad()
{
    setObjectName(QStringLiteral("AIEnhanceAddFileViewController"));
    auto* layout = new QVBoxLayout(this);
    m_placeholder = new QLabel(m_fileType == 1 ? localizedString("Add photos to enhance them here.")
                                               : localizedString("Add videos to enhance them here."),
                               this);
    m_placeholder->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_placeholder);
}

void AIEnhanceAddFileViewController::removeAll()
{
    QPointer<AIEnhanceAddFileViewController> page = this;
    DispatchQueue::main().async([page] {
        if (page)
            page->hide();
    });
}
