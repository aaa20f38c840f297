#pragma once
// The preview sheet of one repaired file: its content is the strip of outputs beside the previewer
// of the highlighted one (PreviewCollectionViewController). AI Expand and Colorize close the sheet
// first and then run the caller's block; Colorize hands on the output shown. Close, Escape and
// the window manager's close end the sheet, which deletes it with its content and so stops both
// players and lets go of every previewed file. Main thread.
#include <functional>
#include <memory>

#include "Model/RepairFileType.h"
#include "WindowController/SheetWindowController.h"

class FileViewModel;
class PreviewCollectionViewController;
class PreviewViewModel;
class VyTButton;

class FilePreviewWindowController : public SheetWindowController
{
    Q_OBJECT

public:
    FilePreviewWindowController();
    ~FilePreviewWindowController() override;

    std::function<void()> aiExpandBlock;
    std::function<void(const std::shared_ptr<PreviewViewModel>& chosen)> aiColorizeBlock;

    // Settings read by beginSheet(): set them first. Hiding the AI buttons is for callers that show
    // a past or reported result; the entry flags only tell analytics where the preview came from.
    void setHideAIActionButtons(bool hide) { m_hideAIActionButtons = hide; }
    bool hideAIActionButtons() const { return m_hideAIActionButtons; }
    void setIsRepairCordEntry(bool entry) { m_isRepairCordEntry = entry; }
    bool isRepairCordEntry() const { return m_isRepairCordEntry; }
    void setIsRepairReportEntry(bool entry) { m_isRepairReportEntry = entry; }
    bool isRepairReportEntry() const { return m_isRepairReportEntry; }
    bool usePreviewFileType() const { return m_usePreviewFileType; }
    RepairFileType previewFileType() const { return m_previewFileType; }

    // Presents the sheet and fills it from the file's results.
    void beginSheet(const std::shared_ptr<FileViewModel>& viewModel);

    PreviewCollectionViewController* collectionViewController() const { return m_collectionViewController; }
    VyTButton* aiExpandButton() const;
    VyTButton* colorizeButton() const;

    // Reports the closing and ends the sheet.
    void closePreview();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void windowDidLoad();
    void reportClose();

    PreviewCollectionViewController* m_collectionViewController = nullptr;
    bool m_hideAIActionButtons = false;
    bool m_isRepairCordEntry = false;
    bool m_isRepairReportEntry = false;
    bool m_usePreviewFileType = false;
    RepairFileType m_previewFileType = 0;
    bool m_closeReported = false;
};
