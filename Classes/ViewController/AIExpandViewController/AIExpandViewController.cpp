#include "ViewController/AIExpandViewController/AIExpandViewController.h"

#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

#include "Dispatch.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "Model/RepairedFileModel.h"
#include "Utilities/Localization.h"
#include "Utilities/NotificationNames.h"
#include "Utilities/TextFieldConfig.h"

AIExpandViewController::AIExpandViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AIExpandViewController"));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    m_title = new QLabel(localizedString("AI Expand Image"), this);
    TextFieldConfig::defaultConfig(m_title);
    layout->addWidget(m_title);
    m_imageList = new QListWidget(this);
    layout->addWidget(m_imageList, 1);

    QPointer<AIExpandViewController> self = this;
    m_backObserver = NotificationCenter::defaultCenter().addObserver(
        AIExpandBackClickNotification, [self](const QString&, const QVariantMap&, const void*) {
            DispatchQueue::main().async([self] {
                if (self)
                    self->backClicked();
            });
        });
}

AIExpandViewController::~AIExpandViewController()
{
    NotificationCenter::defaultCenter().removeObserver(m_backObserver);
}

void AIExpandViewController::setDataSource(const std::shared_ptr<FileViewModel>& viewModel)
{
    m_dataSource = viewModel;
    m_images.clear();
    m_imageList->clear();
    const auto result = viewModel ? viewModel->repairedModel() : nullptr;
    if (!result)
        return;
    m_images = viewModel->status() == 6 ? result->advanceRepairedFiles() : result->repairedFiles();
    for (const auto& image : std::as_const(m_images))
        m_imageList->addItem(QFileInfo(image->filePath()).fileName());
}

void AIExpandViewController::backClicked()
{
    // A page kept after it was taken down (the list keeps the last one) does not answer.
    if (!parentWidget() || isHidden())
        return;
    NotificationCenter::defaultCenter().post(AIExpandBackConfirmNotification);
}
