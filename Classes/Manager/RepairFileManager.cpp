#include "Manager/RepairFileManager.h"

#include <QFileInfo>
#include <QtDebug>

#include "Dispatch.h"
#include "Interface/RepairReport.h"
#include "Interface/RepairReportAnalysisResult.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "Model/RepairedFileModel.h"
#include "Model/RepairStatus.h"
#include "Manager/RepairKindTraits.h"
#include "Manager/RepairFileDelegate.h"
#include "Paths.h"
#include "Utilities/Utilities.h"

RepairFileManager& RepairFileManager::defaultManager()
{
    // Function-local static: created exactly once even when first used from several threads.
    static RepairFileManager manager;
    return manager;
}

RepairFileManager::RepairFileManager()
    : m_repairSemaphore(std::make_shared<DispatchSemaphore>(0)),
      m_repairQueue(DispatchQueue::createSerial(QStringLiteral("com.repair.serialQueue")))
{
}

RepairFileManager::~RepairFileManager() = default;

void RepairFileManager::decrementCount(std::atomic<qint64>& count)
{
    qint64 current = count.load();
    while (current > 0 && !count.compare_exchange_weak(current, current - 1)) {
    }
}

RepairFileManager::KindRecord* RepairFileManager::record(RepairFileType kind)
{
    const auto index = repairKindIndex(kind);
    return index ? &m_records[*index] : nullptr;
}

const RepairFileManager::KindRecord* RepairFileManager::record(RepairFileType kind) const
{
    const auto index = repairKindIndex(kind);
    return index ? &m_records[*index] : nullptr;
}

RepairFileManager::KindRecord& RepairFileManager::recordOf(RepairFileType kind)
{
    return *record(repairKindTraitsOrAudio(kind).kind);
}

const RepairFileManager::KindRecord& RepairFileManager::recordOf(RepairFileType kind) const
{
    return *record(repairKindTraitsOrAudio(kind).kind);
}

std::shared_ptr<RepairServiceManager> RepairFileManager::service(RepairFileType kind) const
{
    const KindRecord* kindRecord = record(kind);
    std::lock_guard lock(m_engineMutex);
    return kindRecord ? kindRecord->service : nullptr;
}

void RepairFileManager::setService(RepairFileType kind, std::shared_ptr<RepairServiceManager> service)
{
    KindRecord* kindRecord = record(kind);
    std::lock_guard lock(m_engineMutex);
    if (kindRecord)
        kindRecord->service = std::move(service);
}

std::shared_ptr<DispatchSemaphore> RepairFileManager::repairSemaphore() const
{
    std::lock_guard lock(m_engineMutex);
    return m_repairSemaphore;
}

void RepairFileManager::setRepairSemaphore(std::shared_ptr<DispatchSemaphore> semaphore)
{
    std::lock_guard lock(m_engineMutex);
    m_repairSemaphore = std::move(semaphore);
}

QString RepairFileManager::enhancedFolderVideopath() const
{
    std::lock_guard lock(m_engineMutex);
    return m_enhancedFolderVideopath;
}

void RepairFileManager::setEnhancedFolderVideopath(const QString& value)
{
    std::lock_guard lock(m_engineMutex);
    m_enhancedFolderVideopath = value;
}

QString RepairFileManager::enhancedFolderImagepath() const
{
    std::lock_guard lock(m_engineMutex);
    return m_enhancedFolderImagepath;
}

void RepairFileManager::setEnhancedFolderImagepath(const QString& value)
{
    std::lock_guard lock(m_engineMutex);
    m_enhancedFolderImagepath = value;
}

void RepairFileManager::signalAndReplaceRepairSemaphore()
{
    std::shared_ptr<DispatchSemaphore> old;
    {
        std::lock_guard lock(m_engineMutex);
        old = std::exchange(m_repairSemaphore, std::make_shared<DispatchSemaphore>(0));
    }
    if (old)
        old->signal();
}

std::shared_ptr<RepairFileDelegate> RepairFileManager::delegateOf(RepairFileType kind) const
{
    const KindRecord& kindRecord = recordOf(kind);
    std::lock_guard lock(m_engineMutex);
    return kindRecord.delegate.lock();
}

void RepairFileManager::setDelegateOf(RepairFileType kind, const std::weak_ptr<RepairFileDelegate>& delegate)
{
    KindRecord& kindRecord = recordOf(kind);
    std::lock_guard lock(m_engineMutex);
    kindRecord.delegate = delegate;
}

void RepairFileManager::addRuntimeRepairedModel(const std::shared_ptr<RepairedFileModel>& model)
{
    if (model)
        m_repairedRecordModels.appendIfAbsent(model);
}

bool RepairFileManager::supportsRepairReportForFileType(RepairFileType fileType)
{
    return fileType == VideoRepair || fileType == PhotoRepair || fileType == DocumentRepair;
}

void RepairFileManager::prepareSourceRepairAnalysisForModel(const std::shared_ptr<FileViewModel>& viewModel)
{
    if (!viewModel || !supportsRepairReportForFileType(viewModel->fileType()))
        return;
    if (viewModel->sourceRepairAnalysisResult())
        return; // analysed once per view model, however often it is repaired
    const QString path = viewModel->filePath();
    AppError error;
    auto result = RepairReport::analyzeFileAtPath(path, &error);
    if (!result)
        qWarning() << "source report failed for" << path << ":" << error.code << error.message;
    viewModel->setSourceRepairAnalysisResult(std::move(result));
}

std::optional<quint64> RepairFileManager::damagePercentForFirstRepairedFileInFiles(
    const QList<std::shared_ptr<FileModel>>& files, RepairFileType fileType)
{
    if (!supportsRepairReportForFileType(fileType) || files.isEmpty() || !files.first())
        return std::nullopt;
    const QString path = files.first()->filePath();
    if (path.isEmpty())
        return std::nullopt;
    AppError error;
    const auto result = RepairReport::analyzeFileAtPath(path, &error);
    if (!result) {
        qWarning() << "repaired-file report failed for" << path << ":" << error.code << error.message;
        return std::nullopt;
    }
    return result->damagePercent();
}

void RepairFileManager::removeCommonFolder()
{
    const QString temporary = Paths::temporaryDirectory();
    // Without a private temporary folder there is no parent to clean: never fall back to a
    // relative or shared location.
    if (temporary.isEmpty())
        return;
    const QString parent = QFileInfo(temporary).absolutePath();
    for (const RepairKindTraits& traits : repairKinds())
        removeItemNoFollow(parent + QLatin1Char('/') + QLatin1String(traits.saveFolder));
}

// ---- Unexported results (import views) -----------------------------------------------------
#include "ViewController/NavigationViewController/NavigationItemView.h"

bool RepairFileManager::hasUnexportedRepairedFilesInModels(const QList<std::shared_ptr<RepairedFileModel>>& models)
{
    for (const auto& model : models) {
        if (!model)
            continue;
        const quint64 result = model->fixResult();
        if ((result == FixResult::AdvancedFiles || result == FixResult::QuickFiles) && !model->recoveryFiles().isEmpty() && !model->isExportSuccess())
            return true;
    }
    return false;
}

bool RepairFileManager::hasUnexportedCurrentRepairedFiles()
{
    const KindRecord* kindRecord = record(NavigationItemView::currentFunction());
    if (!kindRecord)
        return false;
    return hasUnexportedRepairedFilesInModels(kindRecord->repaired.snapshot());
}

bool RepairFileManager::hasUnexportedRepairedRecordModels()
{
    return hasUnexportedRepairedFilesInModels(m_repairedRecordModels.snapshot());
}

bool RepairFileManager::hasUnexportedRepairedFiles()
{
    return hasUnexportedCurrentRepairedFiles() || hasUnexportedRepairedRecordModels();
}
// ---- end of the unexported results ---------------------------------------------------------
