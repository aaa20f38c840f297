#pragma once
// The preview sheet of one repaired file, in its first form: it lists the file's results and
// offers Close, AI Expand (photos) and Colorize (a black-and-white photo or video). Each of the
// two AI buttons closes the sheet and then runs its block; Colorize hands on the output chosen in
// the list (the first when none is). The previewers themselves come later. Main thread only.
#include <QList>

#include <functional>
#include <memory>

#include "WindowController/SheetWindowController.h"

class FileModel;
class FileViewModel;
class PreviewViewModel;
class QListWidget;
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

    // Fills the sheet from the file's results and presents it.
    void beginSheet(const std::shared_ptr<FileViewModel>& viewModel);

    QListWidget* outputList() const { return m_outputs; }
    VyTButton* aiExpandButton() const { return m_aiExpandBtn; }
    VyTButton* colorizeButton() const { return m_colorizeBtn; }

private:
    std::shared_ptr<PreviewViewModel> chosenOutput() const;

    QList<std::shared_ptr<FileModel>> m_outputFiles;
    QListWidget* m_outputs = nullptr;
    VyTButton* m_closeBtn = nullptr;
    VyTButton* m_aiExpandBtn = nullptr;
    VyTButton* m_colorizeBtn = nullptr;
    bool m_hideAIActionButtons = false;
    bool m_isRepairCordEntry = false;
    bool m_isRepairReportEntry = false;
};
