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

    bool isRepairCordEntry() const { return m_isRepairCordEntry; }
    void setIsRepairCordEntry(bool value) { m_isRepairCordEntry = value; }
    bool hideAIActionButtons() const { return m_hideAIActionButtons; }
    void setHideAIActionButtons(bool value) { m_hideAIActionButtons = value; }

    // Fills the sheet from the file's results and presents it.
    void beginSheet(const std::shared_ptr<FileViewModel>& viewModel);

    QListWidget* outputList() const { return m_outputs; }
    VyTButton* aiExpandButton() const { return m_aiExpandBtn; }
    VyTButton* colorizeButton() const { return m_colorizeBtn; }

private:
    std::shared_ptr<PreviewViewModel> chosenOutput() const;

    bool m_isRepairCordEntry = false;
    bool m_hideAIActionButtons = false;
    QList<std::shared_ptr<FileModel>> m_outputFiles;
    QListWidget* m_outputs = nullptr;
    VyTButton* m_closeBtn = nullptr;
    VyTButton* m_aiExpandBtn = nullptr;
    VyTButton* m_colorizeBtn = nullptr;
};
