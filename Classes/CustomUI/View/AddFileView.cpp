/*
 * Gathers files from a drop, the open panel or a bundled sample and passes them to the flow. Each
 * route first records its state (how the files came, which were refused, which sample) and calls
 * getFileInfo() last, because the flow is handed the zone itself and can read that state from it.
 * For a drop, dragInvalideFileList() has to come before dragDropViewFileList(), which reports the
 * refused paths when no usable one is left.
 */
#include "CustomUI/View/AddFileView.h"

#include <QFileInfo>
#include <QLabel>

#include "Bundle.h"
#include "Dispatch.h"
#include "Manager/GA/GABuriedManager.h"
#include "Manager/RepairFileManager.h"
#include "Utilities/Localization.h"
#include "Utilities/Utilities.h"

namespace {

// One page type's samples: three names, then the extension belonging to each in the same order.
struct Sample
{
    const char* tag1;
    const char* tag2;
    const char* other;
    const char* ext1;
    const char* ext2;
    const char* extOther;
};

// By page type 0 to 7.
const Sample kSamples[] = {
    {"Can't play 1", "Can't play 2", "Incomplete playback", "mp4", "mp4", "mp4"},
    {"Wrong Color", "Can't open", "Half picture", "jpg", "jpg", "jpg"},
    {"VideoEnhance1", "VideoEnhance2", "VideoEnhance3", "mp4", "mp4", "mp4"},
    {"VideoColorizer1", "VideoColorizer2", "VideoColorizer3", "mp4", "mp4", "mp4"},
    {"PhotoEnhance1", "PhotoEnhance2", "PhotoEnhance3", "jpg", "jpg", "jpg"},
    {"PhotoColorizer1", "PhotoColorizer2", "PhotoColorizer3", "jpg", "jpg", "jpg"},
    {"Mendcraft1", "Mendcraft2", "Mendcraft3", "docx", "pdf", "xlsx"},
    {"AudioRepair1", "AudioRepair2", "AudioRepair2", "mp3", "wav", "wav"},
};

// The one-file pages: 1 enhancement, 2 colorization, 0 any other.
int oneFilePage()
{
    // Only the photo and video repair tools have one-file pages; with any other tool the result is
    // 0 and several files may be dropped.
    const quint64 function = Utilities::currentFunction();
    const qint64 page = function == PhotoRepair ? Utilities::imagePageType()
                      : function == VideoRepair ? Utilities::videoPageType()
                                                : 0;
    return (page == 1 || page == 2) ? int(page) : 0;
}

} // namespace

AddFileView::AddFileView(QWidget* parent)
    : DragView(parent)
{
}

AddFileView::~AddFileView() = default;

ImportWindowController* AddFileView::importWindow() const
{
    return m_flow ? m_flow->importWindow() : nullptr;
}

ImportFailDetailWindowController* AddFileView::importFailWindow() const
{
    return m_flow ? m_flow->importFailWindow() : nullptr;
}

SubmitFormatWindowController* AddFileView::submitWindow() const
{
    return m_flow ? m_flow->submitWindow() : nullptr;
}

// Page type 6 with tag 2 gives "Mendcraft2" and "pdf". Any tag other than 1 and 2, including 0,
// picks the third sample. The bound check keeps the index inside the eight rows.
std::pair<QString, QString> AddFileView::sampleResource(quint64 pageType, quint64 btnTag)
{
    if (pageType > 7)
        return {};
    const Sample& s = kSamples[pageType];
    if (btnTag == 1)
        return {QString::fromUtf8(s.tag1), QString::fromLatin1(s.ext1)};
    if (btnTag == 2)
        return {QString::fromUtf8(s.tag2), QString::fromLatin1(s.ext2)};
    return {QString::fromUtf8(s.other), QString::fromLatin1(s.extOther)};
}

void AddFileView::addFile()
{
    // The panel can complete after the zone is deleted; the guarded pointer is then null and the
    // result is dropped.
    QPointer<AddFileView> self(this);
    RepairFileManager::defaultManager().openImportPanelCompletionHandler(
        [self](const QStringList& paths, const QStringList& refused) {
            if (!self)
                return;
            self->m_buttonFilePaths = paths;
            self->m_isDragAddFile = false;
            // The import sheet lists the refused names with the files it could not add.
            self->m_invalidDragPaths = refused;
            self->getFileInfo(paths);
        });
}

void AddFileView::addFileTestEnhanceImage(quint64 pageType, quint64 btnTag)
{
    m_currentBtnTag = btnTag;
    // Overwrites the type set through setFileType(), so fileType() reports the sample's page from
    // here on.
    m_fileType = pageType;
    const auto [name, extension] = sampleResource(pageType, btnTag);
    QStringList paths;
    if (!name.isEmpty())
        paths << Bundle::resourceDirectory() + QLatin1Char('/') + name + QLatin1Char('.') + extension;
    // An unknown page type has an empty name, which is reported as it is instead of as a lone dot;
    // the flow then receives an empty list.
    GABuriedManager::defaultManager().add_SampleGA(name.isEmpty() ? name : name + QLatin1Char('.') + extension);
    m_isDragAddFile = false;
    m_invalidDragPaths.clear(); // what an earlier drop refused is not this import's
    getFileInfo(paths);
}

void AddFileView::dragInvalideFileList(const QStringList& paths)
{
    m_invalidDragPaths = paths;
}

void AddFileView::dragDropViewFileList(const QStringList& paths)
{
    const int page = oneFilePage();
    // Checked before anything is stored, so a refused drop leaves the previous drop's paths and
    // flag in place. A single file passes on these pages too.
    if (page != 0 && paths.size() >= 2) {
        const QString message = page == 1
            ? localizedString("For the time being, only single file enhancement is supported")
            : localizedString("For the time being, only single file coloring is supported");
        if (m_flow)
            m_flow->refuseSeveralFiles(message);
        return;
    }
    if (paths.isEmpty()) {
        // Whatever page it is, a drop of nothing usable is answered with the reasons.
        if (m_invalidDragPaths.isEmpty())
            return;
        QList<ImportFailItem> items;
        for (const QString& path : std::as_const(m_invalidDragPaths))
            items << ImportFailItem{path, ImportFailItem::NotSupported};
        // The items hold the paths by now. Clearing the list keeps a later empty drop from
        // reporting the same refusals again.
        m_invalidDragPaths.clear();
        if (m_flow)
            m_flow->showImportFailures(*this, items);
        return;
    }
    // When only some files were usable, m_invalidDragPaths is left filled, so the flow can still
    // read the refused ones during the import.
    m_dragFilePaths = paths;
    m_isDragAddFile = true;
    getFileInfo(paths);
}

void AddFileView::getFileInfo(const QStringList& paths)
{
    // Without a flow the import ends here, but the collected paths stay readable through the
    // getters.
    if (m_flow)
        m_flow->importFiles(*this, paths);
}

void AddFileView::showSubmintImportFormat()
{
    if (m_flow)
        m_flow->showSubmitFormat();
}
