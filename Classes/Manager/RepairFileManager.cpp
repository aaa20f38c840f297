/*
 * Holds the shared state of the repair engine and is the entry point to it. A kind of repair has a
 * record with its service, delegate, counter, running flag and repaired list. Service calls go on
 * to RepairServiceClient, imports to RepairImporter and repair runs to RepairLoop, which are all
 * given a reference to this object; damage figures and the checks for unexported results are
 * worked out here. m_engineMutex guards the services, delegates, semaphore and enhanced-folder
 * paths, and is held just for a read or a swap.
 */
#include "Manager/RepairFileManager.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QtDebug>

#include <algorithm>

#include "Dispatch.h"
#include "Interface/RepairReport.h"
#include "Interface/RepairReportAnalysisResult.h"
#include "Manager/RepairFileDelegate.h"
#include "Manager/RepairImporter.h"
#include "Manager/RepairKindTraits.h"
#include "Manager/RepairLoop.h"
#include "Manager/RepairServiceClient.h"
#include "Manager/Request/QeVideoInfoUploader.h"
#include "Utilities/UserInterfaceRequests.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "Model/ModelHttpHelper.h"
#include "Model/RepairedFileModel.h"
#include "Model/RepairedFileViewModel.h"
#include "Model/RepairStatus.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "Utilities/QeLog.h"
#include "Utilities/Localization.h"
#include "Utilities/Utilities.h"

const QString RepairFileManager::repairDiskFullNotification = QStringLiteral("RepairDiskSpaceNotEnoughNotification");

RepairFileManager& RepairFileManager::defaultManager()
{
    // Function-local static: created exactly once even when first used from several threads.
    static RepairFileManager manager;
    return manager;
}

namespace {
// The enhancement engine splits and joins video frames through the video repair service; the
// engine made on first use answers, as for every other call to that service.
[[maybe_unused]] const bool s_videoServiceInstalled = [] {
    // Installing the two callbacks does not create the manager, because defaultManager() is called
    // inside them, when one of them runs.
    ModelHttpHelper::setVideoService(
        {[](const QString& path, const QString& outDir, int len) {
             return RepairFileManager::defaultManager().videoTopic(path, outDir, len);
         },
         [](const QString& path, const QString& inDir, const QString& outPath) {
             return RepairFileManager::defaultManager().picToVideo(path, inDir, outPath);
         }});
    return true;
}();
} // namespace

// The semaphore starts at 0, so a wait on it blocks until somebody signals. The three helpers
// receive the manager while it is still being constructed, so their constructors must not use
// members that are not initialised yet.
RepairFileManager::RepairFileManager()
    : m_repairSemaphore(std::make_shared<DispatchSemaphore>(0)),
      m_client(std::make_unique<RepairServiceClient>(*this)),
      m_importer(std::make_unique<RepairImporter>(*this)),
      m_loop(std::make_unique<RepairLoop>(*this)),
      m_repairQueue(DispatchQueue::createSerial(QStringLiteral("com.repair.serialQueue")))
{
}

// Defaulted here, where the helper headers are included, because destroying a unique_ptr needs the
// complete type it points to.
RepairFileManager::~RepairFileManager() = default;

void RepairFileManager::decrementCount(std::atomic<qint64>& count)
{
    // Lowers the count by one but not below zero, without a lock. If two threads see 1, one
    // exchange stores 0; the other fails, reloads current as 0 and leaves the loop. A plain test
    // followed by a decrement could reach -1 in that case.
    qint64 current = count.load();
    while (current > 0 && !count.compare_exchange_weak(current, current - 1)) {
    }
}

RepairFileManager::KindRecord* RepairFileManager::record(RepairFileType kind)
{
    // Gives null for a kind that has no record, so callers have to test the pointer.
    const auto index = repairKindIndex(kind);
    return index ? &m_records[*index] : nullptr;
}

const RepairFileManager::KindRecord* RepairFileManager::record(RepairFileType kind) const
{
    const auto index = repairKindIndex(kind);
    return index ? &m_records[*index] : nullptr;
}

// Maps the kind through repairKindTraitsOrAudio before the lookup and then uses the pointer
// unchecked. That rests on each kind the mapping returns having an index in m_records; a new kind
// needs both. Callers get a reference where record() might give null.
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
    // The place of a record depends on the kind alone, so it is found without the lock; the lock
    // protects the fields inside. The caller gets its own shared pointer, which keeps the service
    // alive even if setService replaces it meanwhile.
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
    // Whoever waits on the returned semaphore owns a share of it, so a replacement by another
    // thread cannot destroy it during the wait.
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
    // Returned by value, so the caller's text stays the same when another thread sets a new path.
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

// Releases a waiter on the present semaphore and gives later calls a fresh one that starts at 0.
// If the old one stayed in use and nobody was waiting, its signal would be left over and the next
// repair would pass its wait at once.
void RepairFileManager::signalAndReplaceRepairSemaphore()
{
    std::shared_ptr<DispatchSemaphore> old;
    {
        // The swap is done under the lock and the signal after it, so a woken thread can take
        // m_engineMutex straight away.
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
    // Null when no delegate was set or its page has gone, so callers have to test it. While they
    // hold the result, the delegate cannot be destroyed.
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
    // A null model is dropped, and one that is already listed is not added a second time, so
    // reporting the same result twice does no harm.
    if (model)
        m_repairedRecordModels.appendIfAbsent(model);
}

// The gate for both report functions below: for other kinds the source analysis returns at once
// and the damage figure has no value.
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
    // A failed analysis is only logged and an empty result is handed on; since nothing is
    // returned, the caller does not learn of the failure here.
    if (!result)
        qWarning() << "source report failed for" << path << ":" << error.code << error.message;
    viewModel->setSourceRepairAnalysisResult(std::move(result));
}

std::optional<quint64> RepairFileManager::damagePercentForFirstRepairedFileInFiles(
    const QList<std::shared_ptr<FileModel>>& files, RepairFileType fileType, bool sourceDamaged)
{
    // The first file stands for the whole list; the others are not looked at. No value means that
    // there is no figure, which is different from 0, the figure for a file without damage.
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
    const quint64 damage = result->damagePercent();
    // Only a photo from a damaged source is also measured by its empty bottom rows, and the larger
    // figure wins: a report of 5 with 30 percent of empty rows gives 30.
    if (fileType != PhotoRepair || !sourceDamaged)
        return damage;
    return std::max(damage, emptyBottomRowsPercent(path));
}

// Walks up from the last row and counts rows made up wholly of transparent or opaque black pixels,
// stopping at the first row with anything else. A dark band in the middle is therefore not
// counted, but black rows that belong to the picture's lower edge are. An unreadable image gives
// 0, which leaves the caller's report figure in force.
quint64 RepairFileManager::emptyBottomRowsPercent(const QString& path)
{
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull())
        return 0;
    // The conversion gives 32 bits per pixel in the layout of QRgb, which the cast of the scan
    // line below depends on.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const int width = argb.width();
    const auto empty = [](QRgb p) { return qAlpha(p) == 0 || p == qRgba(0, 0, 0, 255); };
    int clear = 0;
    for (int y = argb.height() - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        if (!std::all_of(row, row + width, empty))
            break;
        ++clear;
    }
    // Rounds up, so one empty row in 1000 gives (100 + 999) / 1000 = 1 instead of 0, while 250
    // rows give 25 and all 1000 give 100. An image that is not null has a height above 0, so the
    // division is defined.
    return quint64((qint64(clear) * 100 + argb.height() - 1) / argb.height());
}

void RepairFileManager::removeCommonFolder()
{
    const QString temporary = Paths::temporaryDirectory();
    // Without a private temporary folder there is no parent to clean: never fall back to a
    // relative or shared location.
    if (temporary.isEmpty())
        return;
    // The save folders lie beside the temporary folder, not in it: for /tmp/app the parent is
    // /tmp. A trailing slash would make it /tmp/app instead, so the path has to come without one.
    const QString parent = QFileInfo(temporary).absolutePath();
    for (const RepairKindTraits& traits : repairKinds())
        removeItemNoFollow(parent + QLatin1Char('/') + QLatin1String(traits.saveFolder));
}

// ---- Views of the current tool's lists ------------------------------------------------------

RepairedFileModelList* RepairFileManager::currentRepairedFiles()
{
    // Points to the live list and not to a copy, so changes made through it are seen by the
    // engine. Null when the current tool has no record.
    KindRecord* kindRecord = record(Utilities::currentFunction());
    return kindRecord ? &kindRecord->repaired : nullptr;
}

std::optional<QList<std::shared_ptr<RepairedFileModel>>> RepairFileManager::repairedFiles(RepairFileType type)
{
    const KindRecord* kindRecord = record(type);
    // No value tells an unknown kind apart from a known kind whose list is still empty.
    if (!kindRecord)
        return std::nullopt;
    return kindRecord->repaired.snapshot();
}

qint64 RepairFileManager::currentUnrepairedFilesCount() const
{
    // Goes through recordOf, so a tool without a record of its own still reads a counter;
    // currentUnrepairedFilesCountAdd uses the same lookup and so raises the same one.
    return recordOf(Utilities::currentFunction()).count;
}

void RepairFileManager::currentUnrepairedFilesCountAdd()
{
    incrementCount(recordOf(Utilities::currentFunction()).count);
}

std::shared_ptr<RepairFileDelegate> RepairFileManager::currentFileDelegate() const
{
    return delegateOf(Utilities::currentFunction());
}

bool RepairFileManager::repairingFile() const
{
    // The flags are read one after another without a common lock, so the answer is a momentary
    // picture: a repair may start or end right after it.
    return std::any_of(m_records.begin(), m_records.end(), [](const KindRecord& r) { return r.running.load(); });
}


// ---- Unexported results (import views) -----------------------------------------------------

bool RepairFileManager::hasUnexportedRepairedFilesInModels(const QList<std::shared_ptr<RepairedFileModel>>& models)
{
    for (const auto& model : models) {
        if (!model)
            continue;
        // A result counts when three things hold together: it came from an advanced or a quick
        // repair, it has at least one recovered file, and it was not exported. The first such
        // model ends the search.
        const quint64 result = model->fixResult();
        if ((result == FixResult::AdvancedFiles || result == FixResult::QuickFiles) && !model->recoveryFiles().isEmpty() && !model->isExportSuccess())
            return true;
    }
    return false;
}

bool RepairFileManager::hasUnexportedCurrentRepairedFiles()
{
    const KindRecord* kindRecord = record(Utilities::currentFunction());
    if (!kindRecord)
        return false;
    // The check runs over a snapshot, so models added to the list meanwhile are not seen by this
    // call.
    return hasUnexportedRepairedFilesInModels(kindRecord->repaired.snapshot());
}

bool RepairFileManager::hasUnexportedRepairedRecordModels()
{
    return hasUnexportedRepairedFilesInModels(m_repairedRecordModels.snapshot());
}

bool RepairFileManager::hasUnexportedRepairedFiles()
{
    // Two lists are asked because the first covers just the current tool, while the second holds
    // the models passed to addRuntimeRepairedModel. The second is not searched when the first
    // already has a match.
    return hasUnexportedCurrentRepairedFiles() || hasUnexportedRepairedRecordModels();
}
// ---- end of the unexported results ---------------------------------------------------------

// ---- Forwards to the service client -------------------------------------------------------

void RepairFileManager::killServer(RepairFileType type) { m_client->killServer(type); }
void RepairFileManager::killAllServer() { m_client->killAllServer(); }
void RepairFileManager::cleanEnvironment() { m_client->cleanEnvironment(); }
void RepairFileManager::terminateAllService() { m_client->terminateAllService(); }
void RepairFileManager::loadServer() { m_client->loadServer(); }
void RepairFileManager::loadServerWithType(RepairFileType type) { m_client->loadServerWithType(type); }
void RepairFileManager::initRepairSDK(RepairFileType type, const QString& path) { m_client->initRepairSDK(type, path); }
double RepairFileManager::videoStartTime() { return RepairServiceClient::videoStartTime(); }
void RepairFileManager::setVideoStartTime(double seconds) { RepairServiceClient::setVideoStartTime(seconds); }

qint64 RepairFileManager::lastRepairFailureCode() const
{
    return m_client->lastFailureCode();
}

std::optional<QStringList> RepairFileManager::quickRepair(RepairFileType type, const QString& path)
{
    // The optional is passed on untouched, so callers can still tell no list from an empty one.
    return m_client->quickRepair(type, path);
}

std::optional<QStringList> RepairFileManager::proRepair(const QString& path, const QString& refFilePath, bool isSuccessProFix, RepairFileType type)
{
    return m_client->proRepair(path, refFilePath, isSuccessProFix, type);
}

QString RepairFileManager::setRepairSavePath(const QString& path, RepairFileType fileType) { return m_client->setRepairSavePath(path, fileType); }
QString RepairFileManager::saveFolderOf(RepairFileType type) const { return m_client->saveFolderOf(type); }
QString RepairFileManager::saveNameOf(RepairFileType type) const { return m_client->saveNameOf(type); }
QString RepairFileManager::saveFolderForType(RepairFileType fileType) { return RepairServiceClient::saveFolderForType(fileType); }

QStringList RepairFileManager::findFilesInSaveFolder(const QString& folder, const QString& text)
{
    return RepairServiceClient::findFilesInSaveFolder(folder, text);
}

QStringList RepairFileManager::sortJpgArray(const QStringList& paths) { return RepairServiceClient::sortJpgArray(paths); }
QStringList RepairFileManager::searchFolderFiles(const QString& folder) { return RepairServiceClient::searchFolderFiles(folder); }
std::optional<QVariantMap> RepairFileManager::getVideoInfo(const QString& path) { return m_client->getVideoInfo(path); }
double RepairFileManager::getVideoDuration(const QString& path) { return m_client->getVideoDuration(path); }
qint64 RepairFileManager::videIsGood(const QString& path) { return m_client->videIsGood(path); }
qint64 RepairFileManager::videoTopic(const QString& path, const QString& outDir, int len) { return m_client->videoTopic(path, outDir, len); }

qint64 RepairFileManager::picToVideo(const QString& path, const QString& inDir, const QString& outPath)
{
    return m_client->picToVideo(path, inDir, outPath);
}

bool RepairFileManager::videoIsWhiteAndBlack(const QString& path) { return m_client->videoIsWhiteAndBlack(path); }
std::optional<QVariantMap> RepairFileManager::getVideoMetaData(const QString& path) { return m_client->getVideoMetaData(path); }
bool RepairFileManager::isBlackAndWhiteImage(const QString& path) { return m_client->isBlackAndWhiteImage(path); }
bool RepairFileManager::isCorruptedImage(const QString& path) { return m_client->isCorruptedImage(path); }

std::optional<bool> RepairFileManager::resultIsBlackAndWhite(RepairFileType kind, const QString& path)
{
    if (kind == PhotoRepair)
        return m_client->isBlackAndWhiteImage(path);
    if (kind == VideoRepair)
        return m_client->videoIsWhiteAndBlack(path);
    // No value means that the question does not apply to this kind, so callers must not read it as
    // "not black and white".
    return std::nullopt;
}

void RepairFileManager::keepVideoMetaData(const std::shared_ptr<FileViewModel>& viewModel, const QString& path)
{
    // Missing metadata becomes an empty map, which is stored as well, so the view model does not
    // keep values from an earlier file. Just the upload is left out for it. The view model is used
    // unchecked and must not be null.
    const QVariantMap metadata = m_client->getVideoMetaData(path).value_or(QVariantMap());
    viewModel->setVideoMetaData(metadata);
    if (metadata.isEmpty())
        return;
    // The callback captures nothing, so it can run after the view model has gone. A failed upload
    // ends in the log and does not affect the repair.
    QeVideoInfoUploader::uploadVideoInfo(metadata, [](const std::optional<AppError>& error) {
        if (!error)
            return;
        QString line = QStringLiteral("video info upload failed: %1 %2").arg(error->domain).arg(error->code);
        if (!error->message.isEmpty())
            line += QStringLiteral(" (%1)").arg(error->message);
        QeLogError(line);
    });
}

// ---- Export folders ----------------------------------------------------------------------

void RepairFileManager::openFolderPanelCompletionHandler(const QString& objectName, FolderPanelHandler handler,
                                                         QWidget* sheetAfterwards)
{
    // When no UserInterfaceRequests object is there, the call returns and the handler is not run,
    // so callers must not count on an answer.
    if (UserInterfaceRequests* user = UserInterfaceRequests::shared())
        user->chooseFolder(objectName, std::move(handler), sheetAfterwards);
}

// ---- Forwards to the import ---------------------------------------------------------------

void RepairFileManager::openPanelCompletionHandler(OpenPanelHandler handler) { m_importer->openPanel(true, std::move(handler)); }
// Differs from openPanelCompletionHandler only in the flag: false here, true there.
void RepairFileManager::openPanelSelectSingleFileCompletionHandler(OpenPanelHandler handler) { m_importer->openPanel(false, std::move(handler)); }
void RepairFileManager::openImportPanelCompletionHandler(ImportPanelHandler handler) { m_importer->openImportPanel(std::move(handler)); }

QStringList RepairFileManager::openPanelAllowedFileTypes(quint64 currentFunction, qint64 videoPageType, qint64 imagePageType)
{
    return RepairImporter::openPanelAllowedFileTypes(currentFunction, videoPageType, imagePageType);
}

std::shared_ptr<FileModel> RepairFileManager::importFile(const QString& path, bool append) { return m_importer->importFile(path, append); }

std::shared_ptr<FileModel> RepairFileManager::importRepairFile(const QString& path, bool append, RepairFileType kind)
{
    return m_importer->importRepairFile(path, append, kind);
}

std::shared_ptr<FileModel> RepairFileManager::importEnhanceFile(const QString& path, bool append) { return m_importer->importEnhanceFile(path, append); }

std::shared_ptr<FileModel> RepairFileManager::importEnhanceImageFile(const QString& path, bool append)
{
    return m_importer->importEnhanceImageFile(path, append);
}

std::shared_ptr<FileModel> RepairFileManager::importEnhanceVideoFile(const QString& path, bool append)
{
    return m_importer->importEnhanceVideoFile(path, append);
}

void RepairFileManager::removeAll() { m_importer->removeAll(); }
void RepairFileManager::removeOfType(RepairFileType type) { m_importer->removeOfType(type); }
void RepairFileManager::removeRepairFile(qsizetype index) { m_importer->removeRepairFile(index); }
void RepairFileManager::removeFileViewModel(const std::shared_ptr<FileViewModel>& viewModel) { m_importer->removeFileViewModel(viewModel); }

// ---- Forwards to the repair loop ----------------------------------------------------------

void RepairFileManager::startRepair() { m_loop->startRepair(); }
void RepairFileManager::startRepair(const std::shared_ptr<FileViewModel>& viewModel) { m_loop->startRepair(viewModel); }
void RepairFileManager::contiuneSingleRepair() { m_loop->contiuneSingleRepair(); }

void RepairFileManager::startRepairOfKind(RepairFileType kind, const QList<std::shared_ptr<FileViewModel>>& files, RepairReply reply)
{
    // Kind and files come from the caller, whereas startRepair() without arguments leaves both to
    // the loop. The reply is moved on, so it belongs to the loop from here.
    m_loop->queue(kind, files, std::move(reply));
}

void RepairFileManager::stopRepair() { m_loop->stopRepair(); }
void RepairFileManager::stopRepair(const std::shared_ptr<FileViewModel>& viewModel) { m_loop->stopRepair(viewModel); }
std::shared_ptr<DispatchSemaphore> RepairFileManager::beginRepairCall() { return m_loop->beginRepairCall(); }
bool RepairFileManager::repairCallStopped(const std::shared_ptr<DispatchSemaphore>& wait) const { return m_loop->repairCallStopped(wait); }

bool RepairFileManager::advanceRepair(const std::shared_ptr<FileViewModel>& viewModel, const QString& sampleFilePath)
{
    return m_loop->advanceRepair(viewModel, sampleFilePath);
}

RepairFileManager::ProRepairFiles RepairFileManager::startProRepair(const std::shared_ptr<RepairedFileViewModel>& viewModel,
                                                                    const QString& refFilePath, bool isSuccessProFix)
{
    return m_loop->startProRepair(viewModel, refFilePath, isSuccessProFix);
}

RepairFileManager::ProRepairFiles RepairFileManager::startProRepairOfKind(RepairFileType kind, const std::shared_ptr<RepairedFileViewModel>& viewModel,
                                                                          const QString& refFilePath, bool isSuccessProFix)
{
    // The counterpart of startProRepair for callers that name the kind themselves.
    return m_loop->startProRepairOfKind(kind, viewModel, refFilePath, isSuccessProFix);
}

// ---- Disk full ----------------------------------------------------------------------------

void RepairFileManager::reportDiskFull(RepairFileType kind)
{
    // The kind travels under "fileType" as a RepairFileType, so observers have to read it back as
    // that type. The post is made on the calling thread without a hop to the main queue.
    NotificationCenter::defaultCenter().post(repairDiskFullNotification, {{QStringLiteral("fileType"), QVariant::fromValue(kind)}});
}
