/*
 * Lists the result files of one repaired model and lets the user close the sheet or pass on to an
 * AI step. The constructor builds the list and buttons, and beginSheet fills the list, decides
 * which AI buttons show and presents the sheet. Rows are added in the order of m_outputFiles, so a
 * row number is also an index into it. The hide flag must be set before beginSheet, which reads it
 * once.
 */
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
#include "Model/PreviewViewModel.h"
#include "Model/RepairedFileModel.h"
#include "Utilities/Localization.h"

FilePreviewWindowController::FilePreviewWindowController()
{
    setObjectName(QStringLiteral("FilePreviewWindowController"));
    auto* layout = new QVBoxLayout(this);
    m_outputs = new QListWidget(this);
    layout->addWidget(m_outputs);
    auto* buttons = new QHBoxLayout;
    // Adds each button to the row as it is made, so the order of the calls below is the order on
    // screen.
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
    // The sheet is gone before a block runs, so what the block opens is not under it.
    connect(m_aiExpandBtn, &QAbstractButton::clicked, this, [this] {
        // The queued call owns this copy and needs nothing from the controller when it runs.
        const std::function<void()> run = aiExpandBlock;
        closeAction();
        if (run)
            DispatchQueue::main().async(run);
    });
    connect(m_colorizeBtn, &QAbstractButton::clicked, this, [this] {
        const auto run = aiColorizeBlock;
        // Read before closing. Without outputs it is null, and the button then only closes the
        // sheet.
        const std::shared_ptr<PreviewViewModel> chosen = chosenOutput();
        closeAction();
        if (run && chosen)
            DispatchQueue::main().async([run, chosen] { run(chosen); });
    });
    resize(560, 380);
}

FilePreviewWindowController::~FilePreviewWindowController() = default;

void FilePreviewWindowController::beginSheet(const std::shared_ptr<FileViewModel>& viewModel)
{
    const auto result = viewModel ? viewModel->repairedModel() : nullptr;
    if (result) {
        m_outputFiles = result->recoveryFiles();
        for (const auto& file : std::as_const(m_outputFiles))
            m_outputs->addItem(QFileInfo(file->filePath()).fileName());
    }
    // The Colorize test below dereferences viewModel, so the 8 used for a missing one must differ
    // from PhotoRepair and VideoRepair.
    const RepairFileType kind = viewModel ? viewModel->fileType() : 8;
    m_aiExpandBtn->setVisible(!m_hideAIActionButtons && kind == PhotoRepair);
    m_colorizeBtn->setVisible(!m_hideAIActionButtons && (kind == PhotoRepair || kind == VideoRepair)
                              && viewModel->isWhileAndBlack());
    beginSheetCompletionHandler(CompletionHandler());
}

std::shared_ptr<PreviewViewModel> FilePreviewWindowController::chosenOutput() const
{
    if (m_outputFiles.isEmpty())
        return nullptr;
    // currentRow() is -1 when nothing is selected, which falls back to the first file.
    const int row = m_outputs->currentRow();
    const auto& file = m_outputFiles.at(row >= 0 && row < m_outputFiles.size() ? row : 0);
    auto preview = std::make_shared<PreviewViewModel>(file);
    preview->setSelectState(1);
    return preview;
}
