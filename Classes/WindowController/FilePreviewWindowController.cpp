#include "WindowController/FilePreviewWindowController.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QVBoxLayout>

#include <ZuDizudor/VyTButton.h>

#include "CustomUI/Button/VyTButtonCustom.h"
#include "Dispatch.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "Model/RepairedFileModel.h"
#include "Utilities/Localization.h"

FilePreviewWindowController::FilePreviewWindowController()
{
    setObjectName(QStringLiteral("FilePreviewWindowController"));
    auto* layout = new QVBoxLayout(this);
    m_outputs = new QListWidget(this);
    layout->addWidget(m_outputs);
    auto* buttons = new QHBoxLayout;
    const auto make = [&](const char* title, const char* name) {
        auto* button = new VyTButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(localizedString(title));
        VyTButtonCustom::setUIBorderThemeColor(*button);
        VyTButtonCustom::updateLayout2(*button);
        button->setFixedHeight(32);
        buttons->addWidget(button);
        return button;
    };
    m_aiExpandBtn = make("AI Expand", "aiExpandBtn");
    m_colorizeBtn = make("Colorize", "colorizeBtn");
    m_closeBtn = make("Close", "closeBtn");
    layout->addLayout(buttons);
    connect(m_closeBtn, &QAbstractButton::clicked, this, [this] { closeAction(); });
    // The sheet is gone before the block runs, so what the block opens is not under it.
    const auto closeThen = [this](std::function<void()> FilePreviewWindowController::*block) {
        return [this, block] {
            const std::function<void()> run = this->*block;
            closeAction();
            if (run)
                DispatchQueue::main().async(run);
        };
    };
    connect(m_aiExpandBtn, &QAbstractButton::clicked, this, closeThen(&FilePreviewWindowController::aiExpandBlock));
    connect(m_colorizeBtn, &QAbstractButton::clicked, this, closeThen(&FilePreviewWindowController::aiColorizeBlock));
    resize(560, 380);
}

FilePreviewWindowController::~FilePreviewWindowController() = default;

void FilePreviewWindowController::beginSheet(const std::shared_ptr<FileViewModel>& viewModel)
{
    const auto result = viewModel ? viewModel->repairedModel() : nullptr;
    if (result) {
        for (const auto& file : result->recoveryFiles())
            m_outputs->addItem(QFileInfo(file->filePath()).fileName());
    }
    const RepairFileType kind = viewModel ? viewModel->fileType() : 8;
    m_aiExpandBtn->setVisible(kind == PhotoRepair);
    m_colorizeBtn->setVisible((kind == PhotoRepair || kind == VideoRepair) && viewModel->isWhileAndBlack());
    beginSheetCompletionHandler(CompletionHandler());
}
