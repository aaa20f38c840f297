#pragma once
// How the repair engine reports to the page of a kind. The engine calls these on its own threads
// (the importing thread, the repair queue) and never on purpose on the main queue: an
// implementation hops to the main queue itself before it touches views, and checks that its page
// still exists. The engine holds delegates weakly; the page owns its delegate object.
#include <memory>

class FileModel;
class FileViewModel;
class RepairedFileModel;

class RepairFileDelegate
{
public:
    virtual ~RepairFileDelegate() = default;

    virtual void importFileFinished(const std::shared_ptr<FileModel>& model) = 0;
    virtual void repairFileFinished(const std::shared_ptr<RepairedFileModel>& model) = 0;
    virtual void proRepairFileStart(const std::shared_ptr<FileViewModel>& viewModel) = 0;
    virtual void proRepairFileFinished(const std::shared_ptr<FileViewModel>& viewModel) = 0;
    virtual void repairFileAllDone() = 0;
    virtual void repairFileStop() = 0;
    // Optional: after a repair import added the file's view model.
    virtual void importFileViewModelFinished(const std::shared_ptr<FileViewModel>&) {}
};

// A delegate that takes every call and does nothing: for a page that must hold a kind's slot
// without acting on it, and a base for delegates that need only a few of the calls.
class IgnoringRepairFileDelegate : public RepairFileDelegate
{
public:
    void importFileFinished(const std::shared_ptr<FileModel>&) override {}
    void repairFileFinished(const std::shared_ptr<RepairedFileModel>&) override {}
    void proRepairFileStart(const std::shared_ptr<FileViewModel>&) override {}
    void proRepairFileFinished(const std::shared_ptr<FileViewModel>&) override {}
    void repairFileAllDone() override {}
    void repairFileStop() override {}
};
