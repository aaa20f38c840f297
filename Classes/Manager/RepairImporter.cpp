/*
 * Turns chosen paths into file models listed in the engine's record for their kind, and takes them
 * out again. The panels sort the chosen paths into accepted and refused by the current tool's type
 * list. An import then checks the file and builds its model without the engine's mutex, takes the
 * mutex to insert and count it, and tells the kind's delegate once the mutex is released. Repair
 * imports also get a view model and a duplicate check, while enhancement imports get a pixel limit
 * instead. The removals change the same lists and counts under the same mutex.
 */
#include "Manager/RepairImporter.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QtDebug>

#include <cmath>

#include <fcntl.h>
#include <unistd.h>

#include "MediaAsset.h"
#include "Manager/RepairFileDelegate.h"
#include "Manager/RepairFileManager.h"
#include "Manager/RepairKindTraits.h"
#include "Manager/RepairServiceClient.h"
#include "Utilities/UserInterfaceRequests.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "Model/RepairedFileModel.h"
#include "Model/RepairStatus.h"
#include "Utilities/Utilities.h"
#include "Utilities/StringRepair.h"

namespace {

// Entries in all these lists must be upper case, since sameTypeIgnoringCase raises only the file's
// suffix before comparing. The list is built on the first call and shared from then on.
const QStringList& shortVideoTypes()
{
    static const QStringList types{
        "3G2", "3GP", "ASF", "AVI", "DIVX", "F4V", "FLV", "TH261", "H263", "H264", "HEVC", "M4V", "MKV",
        "MOV", "OGV", "RM", "TRP", "TS", "MP4", "MPEG", "MPEG4", "MPG", "MXF", "OGWTRM", "RMVB", "WEBM",
        "WMV", "3GP2", "DMSM", "DVDMEDIA", "DVR-MS", "MTS", "TRPTS", "VOB", "VRO", "GIF", "XVID"};
    return types;
}

const QStringList& longVideoTypes()
{
    static const QStringList types{
        "ASF", "AVI", "FLV", "MOV", "MP4", "3G2", "3GP", "AAF", "AEP", "AEPX", "ASX", "AVP", "AVS", "BUP",
        "DIVX", "DV", "EDL", "ENC", "FCP", "FCPROJECT", "HDMOV", "IFO", "IMOVIEPROJ", "M2P", "M2T", "M4V",
        "MKV", "MPEG", "MPE", "MPG", "MPG2", "MTS", "MTV", "MXF", "RSV", "NSV", "OGV", "PLB", "PMF", "PPJ",
        "PRPROJ", "QT", "QTL", "RM", "RMVB", "SUB", "SWF", "TS", "VOB", "VSP", "WEBM", "WLMP", "WMV", "WTV",
        "WAV", "MJPG", "MJPEG"};
    return types;
}

const QStringList& shortImageTypes()
{
    static const QStringList types{"JPG", "JPEG", "PNG", "WEBP", "TIF", "TGA", "BMP", "JFIF"};
    return types;
}

const QStringList& longImageTypes()
{
    static const QStringList types{
        "GIF", "BMP", "JPG", "ICO", "EMF", "RAW", "JPEG", "JFIF", "EXIF", "PSD", "3FR", "ABR", "AI", "ARW",
        "CDR", "CDT", "CPL", "CPT", "CR2", "CR3", "CRW", "DCR", "DDS", "DIB", "DNG", "DRW", "EPS", "ERF",
        "EXR", "FBX", "FH11", "FLM", "HDR", "IMG", "ITC2", "ITHMB", "JPG2", "MDI", "MEF", "MPF", "MRW",
        "NEF", "NRW", "PCD", "PCT", "PEF", "PS", "PSB", "PSPIMAGE", "PSQ", "QXD", "RW2", "SDK", "SRF",
        "SRW", "SVG", "SVGZ", "TARGA", "TGA", "TIF", "TIFF", "WMF", "X3F", "HEIC", "WEBP", "PNG", "ORF",
        "RAF", "SR2"};
    return types;
}

const QStringList& documentTypes()
{
    static const QStringList types{
        "DOCX", "PPTX", "XLSX", "DOC", "PPT", "XLS", "EPUB", "PDF", "AI", "PSD", "PSB", "DOCM", "PPTM",
        "XLSM", "DOTM", "POTM", "XLTM", "KEY", "NUMBERS", "CSV", "PAGES", "RTF", "TXT", "VCF", "MOBI",
        "AZW3", "ZIP", "KEYNOTE"};
    return types;
}

const QStringList& audioTypes()
{
    static const QStringList types{"AAC", "FLAC", "M4A", "MP3", "OGG", "WAV", "WMA", "APE", "OGA", "WEBM"};
    return types;
}

// Only the part after the last dot counts: "trip.final.mp4" is looked up as "MP4". A name without
// a dot gives an empty suffix, which no list contains, so the file is refused.
bool sameTypeIgnoringCase(const QString& path, const QStringList& types)
{
    return types.contains(QFileInfo(path).suffix().toUpper());
}

} // namespace

RepairImporter::RepairImporter(RepairFileManager& engine) : m_engine(engine)
{
}

// A page type of 0 selects the long list and any other value the short one. Documents and audio
// have a single list and ignore the page types. A function not named here falls through to audio.
QStringList RepairImporter::openPanelAllowedFileTypes(quint64 currentFunction, qint64 videoPageType, qint64 imagePageType)
{
    switch (currentFunction) {
    case VideoRepair:
    case VideoEnhance:
    case VideoColor:
        return videoPageType != 0 ? shortVideoTypes() : longVideoTypes();
    case PhotoRepair:
    case PhotoEnhance:
    case PhotoColor:
        return imagePageType != 0 ? shortImageTypes() : longImageTypes();
    case DocumentRepair:
        return documentTypes();
    default:
        return audioTypes();
    }
}

QString RepairImporter::openPanelNameFilter(quint64 currentFunction, qint64 videoPageType, qint64 imagePageType)
{
    const QStringList types = openPanelAllowedFileTypes(currentFunction, videoPageType, imagePageType);
    // The cases must be grouped as in openPanelAllowedFileTypes, or the panel would show one
    // kind's name over another kind's types.
    switch (currentFunction) {
    case VideoRepair:
    case VideoEnhance:
    case VideoColor:
        return StringRepair::namedFilter("Videos", types);
    case PhotoRepair:
    case PhotoEnhance:
    case PhotoColor:
        return StringRepair::namedFilter("Photos", types);
    case DocumentRepair:
        return StringRepair::namedFilter("Documents", types);
    default:
        return StringRepair::namedFilter("Audio", types);
    }
}

// Keeps only the accepted half of the split. Choosing one accepted and one refused file calls the
// handler with the accepted path alone; if every file is refused, the handler is not called at
// all. The response passed on is always 1.
void RepairImporter::openPanel(bool multiple, OpenPanelHandler handler)
{
    openSplitPanel(multiple, ImportPanelHandler([handler = std::move(handler)](const QStringList& accepted, const QStringList&) {
        if (!accepted.isEmpty() && handler)
            handler(1, accepted);
    }));
}

void RepairImporter::openImportPanel(ImportPanelHandler handler)
{
    openSplitPanel(true, std::move(handler));
}

// The handler runs only if the user interface is there to ask and at least one non-empty path
// comes back, so a caller must not wait for it to be called.
void RepairImporter::openSplitPanel(bool multiple, ImportPanelHandler handler)
{
    UserInterfaceRequests* user = UserInterfaceRequests::shared();
    if (!user)
        return;
    // Read once and captured by value, so the chosen files are judged by the tool that was current
    // when the panel opened, even if the user has switched tools by the time it answers.
    const QStringList types = openPanelAllowedFileTypes(Utilities::currentFunction(),
                                                        Utilities::videoPageType(), Utilities::imagePageType());
    // The patterns spell every letter in both cases (the panel's match is case-sensitive here):
    // the user sees the filter's name only.
    const QString nameFilter = openPanelNameFilter(Utilities::currentFunction(), Utilities::videoPageType(),
                                                   Utilities::imagePageType());
    user->chooseFiles(multiple, nameFilter, [types, handler = std::move(handler)](const QStringList& paths) {
        QStringList accepted;
        QStringList refused;
        for (const QString& path : paths) {
            if (path.isEmpty())
                continue;
            // A typed name bypasses the filter: only the types this tool takes are imported.
            if (sameTypeIgnoringCase(path, types))
                accepted << path;
            else
                refused << path;
        }
        if ((!accepted.isEmpty() || !refused.isEmpty()) && handler)
            handler(accepted, refused);
    });
}

bool RepairImporter::mayRead(const QString& path)
{
    // AT_EACCESS is what makes the check use the effective user; without it the real user's rights
    // would be tested. A relative path is resolved against the current directory.
    return !path.isEmpty() && ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), R_OK, AT_EACCESS) == 0;
}

std::shared_ptr<FileModel> RepairImporter::importFile(const QString& path, bool append)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return nullptr;
    // importRepairFile refuses tools other than the four repair kinds.
    return importRepairFile(path, append, Utilities::currentFunction());
}

// There are three outcomes. Null means the kind is not repaired, the file is unreadable or it is
// already listed. A model of 0 bytes is returned but not listed. Any other model has been listed
// and announced to the delegate. The caller has to look at the size to tell the last two apart.
std::shared_ptr<FileModel> RepairImporter::importRepairFile(const QString& path, bool append, RepairFileType kind)
{
    RepairFileManager::KindRecord* kindRecord = m_engine.record(kind);
    if (!kindRecord || !mayRead(path))
        return nullptr;
    // Exact comparison: two paths that differ only in case are two files here.
    const auto listed = [&] {
        for (const auto& model : kindRecord->imported.snapshot()) {
            if (model && model->filePath() == path)
                return true;
        }
        for (const auto& model : kindRecord->repaired.snapshot()) {
            if (model && model->filePath() == path)
                return true;
        }
        return false;
    };
    // Reading a model costs a metadata read: skip it for a file already listed. The check that
    // counts is the one under the lock below.
    if (listed())
        return nullptr;
    auto model = FileModel::create(path, kind);
    // Leaving here means an empty file adds nothing to the count, gets no view model and is not
    // announced.
    if (model->bytes() == 0)
        return model;
    auto viewModel = FileViewModel::create(model);
    {
        std::lock_guard lock(m_engine.m_engineMutex);
        // Two threads importing the same path can both pass the first check. The one that takes
        // the lock second finds the path here and drops its own model.
        if (listed())
            return nullptr;
        // The count and both lists change under one lock, and the view model goes in at the same
        // end as its model, so both lists take new files in the same order.
        ++kindRecord->count;
        if (append) {
            kindRecord->imported.append(model);
            kindRecord->viewModels.append(viewModel);
        } else {
            kindRecord->imported.prepend(model);
            kindRecord->viewModels.prepend(viewModel);
        }
    }
    // The lock has been released by now, so a delegate that calls back into the engine does not
    // find the mutex held by its own thread.
    if (const auto delegate = m_engine.delegateOf(kind)) {
        delegate->importFileFinished(model);
        delegate->importFileViewModelFinished(viewModel);
    }
    return model;
}

std::shared_ptr<FileModel> RepairImporter::importEnhanceFile(const QString& path, bool append)
{
    if (path.isEmpty() || !QFileInfo::exists(path) || !mayRead(path))
        return nullptr;
    // The enhancement pages list their inputs under the repair kind of the same media.
    const RepairFileType tool = Utilities::currentFunction();
    // Any other current tool ends in null, even for a readable file.
    if (tool == VideoRepair)
        return importEnhanceVideoFile(path, append);
    if (tool == PhotoRepair)
        return importEnhanceImageFile(path, append);
    return nullptr;
}

std::shared_ptr<FileModel> RepairImporter::importEnhanceImageFile(const QString& path, bool append)
{
    // The header's size only: a huge image is refused without being decoded.
    QImageReader reader(path);
    const QSize size = reader.size();
    // A header that gives no size becomes 0 by 0. That passes the pixel limit and is refused by
    // the test after it, so an unreadable image is not reported as oversized.
    const qint64 width = size.isValid() ? size.width() : 0;
    const qint64 height = size.isValid() ? size.height() : 0;
    // An image of exactly the limit is still accepted. The product can outgrow a 32-bit integer:
    // 50000 by 50000 is 2,500,000,000 pixels.
    if (double(width) * double(height) > RepairFileManager::enhanceMaxPixels) {
        Utilities::setOversizeFileCount(1);
        return nullptr;
    }
    if (width <= 0 || height <= 0)
        return nullptr;
    auto model = FileModel::create(path, PhotoRepair);
    listEnhanceImport(model, append, PhotoRepair);
    return model;
}

// The checks run from the local one to the one that needs the service: an oversized video is
// refused before the video service is asked anything. A file without a video track keeps the size
// 0 by 0, passes the limit and is left to the service's verdict.
std::shared_ptr<FileModel> RepairImporter::importEnhanceVideoFile(const QString& path, bool append)
{
    double width = 0;
    double height = 0;
    {
        MediaAsset asset(path);
        if (asset.hasVideoTrack()) {
            const QSize natural = asset.videoNaturalSize();
            const double w = natural.width();
            const double h = natural.height();
            // The display size: the natural size through the track's rotation.
            switch (asset.videoRotation()) {
            case 90: width = -h; height = w; break;
            case 180: width = -w; height = -h; break;
            case 270: width = h; height = -w; break;
            default: width = w; height = h; break;
            }
        }
    }
    // The absolute value is needed because of those signs: -1080 times 1920 is -2,073,600, which
    // would pass any positive limit.
    if (std::fabs(width * height) > RepairFileManager::enhanceMaxPixels) {
        Utilities::setOversizeFileCount(1);
        return nullptr;
    }
    // Only the answer -1 refuses the file; every other value lets it through.
    if (m_engine.client().videIsGood(path) == -1) {
        qWarning().noquote() << "video is damaged, not imported for enhancement:" << path;
        return nullptr;
    }
    auto model = FileModel::create(path, VideoRepair);
    // The service is asked for the duration only when the model came without one.
    if (model->enhanceDuration() == 0)
        model->setEnhanceDuration(m_engine.client().getVideoDuration(path));
    listEnhanceImport(model, append, VideoRepair);
    return model;
}

// The count goes up here as for a repair import, and removeRepairFile relies on that when it finds
// no view model. The delegate is told after the lock is released, and only about the model.
void RepairImporter::listEnhanceImport(const std::shared_ptr<FileModel>& model, bool append, RepairFileType kind)
{
    RepairFileManager::KindRecord& kindRecord = m_engine.recordOf(kind);
    {
        std::lock_guard lock(m_engine.m_engineMutex);
        ++kindRecord.count;
        if (append)
            kindRecord.imported.append(model);
        else
            kindRecord.imported.prepend(model);
    }
    if (const auto delegate = m_engine.delegateOf(kind))
        delegate->importFileFinished(model);
}

// Clears all kinds and the engine's failed and repairing lists under a single lock, so an import
// on another thread lands either wholly before or wholly after the clearing. No delegate is told.
void RepairImporter::removeAll()
{
    std::lock_guard lock(m_engine.m_engineMutex);
    for (RepairFileManager::KindRecord& kindRecord : m_engine.m_records) {
        kindRecord.count = 0;
        kindRecord.imported.clear();
        kindRecord.viewModels.clear();
        kindRecord.repaired.clear();
    }
    m_engine.m_repairFailedModels.clear();
    m_engine.m_fileRepairingModels.clear();
}

// Acts only on photo and video, the two kinds that enhancement imports are listed under; a call
// with another type changes nothing.
void RepairImporter::removeOfType(RepairFileType type)
{
    if (type != PhotoRepair && type != VideoRepair)
        return;
    RepairFileManager::KindRecord& kindRecord = m_engine.recordOf(type);
    std::lock_guard lock(m_engine.m_engineMutex);
    kindRecord.count = 0;
    kindRecord.imported.clear();
    kindRecord.repaired.clear();
}

// The index is a place in the current tool's imported list. It is looked up and removed under one
// lock, so an import that prepends a file cannot shift another entry into that place in between.
void RepairImporter::removeRepairFile(qsizetype index)
{
    RepairFileManager::KindRecord* kindRecord = m_engine.record(Utilities::currentFunction());
    if (!kindRecord)
        return;
    std::lock_guard lock(m_engine.m_engineMutex);
    const auto model = kindRecord->imported.at(index);
    if (!model)
        return;
    std::shared_ptr<FileViewModel> viewModel;
    for (const auto& candidate : kindRecord->viewModels.snapshot()) {
        if (candidate && candidate->model() == *model) {
            viewModel = candidate;
            break;
        }
    }
    // Enhancement imports have no view model and were counted when imported.
    if (!viewModel || RepairStatus::isStillToRepair(viewModel->status()))
        RepairFileManager::decrementCount(kindRecord->count);
    kindRecord->imported.removeAt(index);
}

// Membership is tested under the lock before the count is touched, so removing the same view model
// twice lowers the count only once.
void RepairImporter::removeFileViewModel(const std::shared_ptr<FileViewModel>& viewModel)
{
    RepairFileManager::KindRecord* kindRecord = m_engine.record(Utilities::currentFunction());
    if (!kindRecord || !viewModel)
        return;
    std::lock_guard lock(m_engine.m_engineMutex);
    if (!kindRecord->viewModels.contains(viewModel))
        return;
    // The count stands for files still to repair, so taking out a file with any other status must
    // not lower it.
    if (RepairStatus::isStillToRepair(viewModel->status()))
        RepairFileManager::decrementCount(kindRecord->count);
    if (const auto model = viewModel->model())
        kindRecord->imported.removeOne(model);
    kindRecord->viewModels.removeOne(viewModel);
}
