#include "Manager/RepairFileManager.h"

#include <QFileInfo>
#include <QtDebug>

#include "Dispatch.h"
#include "Interface/RepairReport.h"
#include "Interface/RepairReportAnalysisResult.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "Model/RepairedFileModel.h"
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

std::optional<RepairFileManager::KindState> RepairFileManager::kindState(RepairFileType kind)
{
    switch (kind) {
    case VideoRepair:
        return KindState{&m_repairVideoModels, &m_fileRepairVideoModels, &m_repairedVideoModels,
                         &m_repairVideoCount};
    case PhotoRepair:
        return KindState{&m_repairImageModels, &m_fileRepairImageModels, &m_repairedImageModels,
                         &m_repairImageCount};
    case DocumentRepair:
        return KindState{&m_repairDocumentModels, &m_fileRepairDocumentModels,
                         &m_repairedDocumentModels, &m_repairDocumentCount};
    case AudioRepair:
        return KindState{&m_repairAudioModels, &m_fileRepairAudioModels, &m_repairedAudioModels,
                         &m_repairAudioCount};
    default:
        return std::nullopt;
    }
}

#define MQ_GUARDED(Type, getter, setter, member)                                                   \
    Type RepairFileManager::getter() const                                                         \
    {                                                                                              \
        std::lock_guard lock(m_engineMutex);                                                       \
        return member;                                                                             \
    }                                                                                              \
    void RepairFileManager::setter(Type value)                                                     \
    {                                                                                              \
        std::lock_guard lock(m_engineMutex);                                                       \
        member = std::move(value);                                                                 \
    }
MQ_GUARDED(std::shared_ptr<RepairServiceManager>, videoService, setVideoService, m_videoService)
MQ_GUARDED(std::shared_ptr<RepairServiceManager>, imageService, setImageService, m_imageService)
MQ_GUARDED(std::shared_ptr<RepairServiceManager>, audioService, setAudioService, m_audioService)
MQ_GUARDED(std::shared_ptr<RepairServiceManager>, documentService, setDocumentService, m_documentService)
MQ_GUARDED(std::shared_ptr<DispatchSemaphore>, repairSemaphore, setRepairSemaphore, m_repairSemaphore)
#undef MQ_GUARDED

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

#define MQ_DELEGATE(getter, setter, member)                                                        \
    std::shared_ptr<RepairFileDelegate> RepairFileManager::getter() const                          \
    {                                                                                              \
        std::lock_guard lock(m_engineMutex);                                                       \
        return member.lock();                                                                      \
    }                                                                                              \
    void RepairFileManager::setter(const std::weak_ptr<RepairFileDelegate>& delegate)              \
    {                                                                                              \
        std::lock_guard lock(m_engineMutex);                                                       \
        member = delegate;                                                                         \
    }
MQ_DELEGATE(videoDelegate, setVideoDelegate, m_videoDelegate)
MQ_DELEGATE(imageDelegate, setImageDelegate, m_imageDelegate)
MQ_DELEGATE(documentDelegate, setDocumentDelegate, m_documentDelegate)
MQ_DELEGATE(audioDelegate, setAudioDelegate, m_audioDelegate)
#undef MQ_DELEGATE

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
    for (const char* name : {"VideoRepairDataTmp", "ImageRepairDataTmp", "AudioRepairDataTmp",
                             "DocumentRepairDataTmp"})
        removeItemNoFollow(parent + QLatin1Char('/') + QLatin1String(name));
}

// ---- Unexported results (import views) -----------------------------------------------------
#include "ViewController/NavigationViewController/NavigationItemView.h"

bool RepairFileManager::hasUnexportedRepairedFilesInModels(const QList<std::shared_ptr<RepairedFileModel>>& models)
{
    for (const auto& model : models) {
        if (!model)
            continue;
        const quint64 result = model->fixResult();
        if ((result == 0 || result == 1) && !model->recoveryFiles().isEmpty() && !model->isExportSuccess())
            return true;
    }
    return false;
}

bool RepairFileManager::hasUnexportedCurrentRepairedFiles()
{
    RepairedFileModelList* list = nullptr;
    switch (NavigationItemView::currentFunction()) {
    case VideoRepair: list = &m_repairedVideoModels; break;
    case PhotoRepair: list = &m_repairedImageModels; break;
    case DocumentRepair: list = &m_repairedDocumentModels; break;
    case AudioRepair: list = &m_repairedAudioModels; break;
    default: return false;
    }
    return hasUnexportedRepairedFilesInModels(list->snapshot());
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
