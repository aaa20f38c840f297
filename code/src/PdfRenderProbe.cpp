#include "PdfRenderProbe.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include "IssueClassifier.h"
#include "RepairReport.h"

namespace qe_repair_report {

namespace {

constexpr unsigned long kPdfiumPasswordError = 4;  // FPDF_ERR_PASSWORD
constexpr int kRenderAnnotations = 0x01;             // FPDF_ANNOT
constexpr int kRenderToBeContinued = 1;              // FPDF_RENDER_TOBECONTINUED
constexpr int kSampleBitmapSize = 64;

template <typename Function>
bool Resolve(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

// The folder of the module (executable or shared library) that holds this code.
std::string ModuleFolder()
{
    Dl_info info{};
    std::string module;
    if (::dladdr(reinterpret_cast<void*>(&SharedPdfium), &info) != 0 && info.dli_fname != nullptr)
        module = info.dli_fname;
    // The main executable may be named as it was started (relative, or a bare name).
    if (module.empty() || module.front() != '/') {
        char executable[PATH_MAX];
        const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
        if (length <= 0)
            return {};
        module.assign(executable, static_cast<size_t>(length));
    }
    const size_t slash = module.rfind('/');
    return slash == std::string::npos ? std::string{} : module.substr(0, slash);
}

// Initialises PDFium for one probe and releases it on every way out.
class PdfiumLibraryScope {
public:
    explicit PdfiumLibraryScope(const PdfiumApi& api) : m_api(api) { m_api.initLibrary(); }
    ~PdfiumLibraryScope() { m_api.destroyLibrary(); }
    PdfiumLibraryScope(const PdfiumLibraryScope&) = delete;
    PdfiumLibraryScope& operator=(const PdfiumLibraryScope&) = delete;

private:
    const PdfiumApi& m_api;
};

// Owns one PDFium handle and closes it with the given call.
class PdfiumHandle {
public:
    PdfiumHandle(PdfiumApi::Handle handle, void (*close)(PdfiumApi::Handle))
        : m_handle(handle), m_close(close)
    {
    }
    ~PdfiumHandle()
    {
        if (m_handle != nullptr)
            m_close(m_handle);
    }
    PdfiumHandle(const PdfiumHandle&) = delete;
    PdfiumHandle& operator=(const PdfiumHandle&) = delete;
    PdfiumApi::Handle get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

private:
    PdfiumApi::Handle m_handle;
    void (*m_close)(PdfiumApi::Handle);
};

// PDFium's only way to the file. It gives no byte of the file once the deadline has passed and,
// while the document loads, none beyond the load's read limit, so the lock is let go at the
// deadline at the latest. The first blocks it withholds (or cannot read) read as zeros, not as
// failed reads: PDFium takes the read of a stream's data for granted once it has found the
// stream's end keyword, and stops the whole process when that read fails. Zeros it meets as any
// damaged file. A stream's data is read right after its end keyword is found, in bytes read
// before; in zeros no keyword is found, so past kZeroBlocks blocks (a scan through the rest of a
// large file) the reads are refused, and PDFium gives up the scan. Whatever PDFium concludes once
// a block was withheld is no verdict: the caller asks cutShort() and stoppedAtReadLimit() after
// each call.
class BoundedFileAccess {
public:
    BoundedFileAccess(BinaryFile file, const Deadline& deadline, uint64_t loadReadLimit)
        : m_file(std::move(file)), m_deadline(deadline), m_loadReadLimit(loadReadLimit)
    {
        m_access.fileLength = static_cast<unsigned long>(m_file.size());
        m_access.getBlock = &BoundedFileAccess::GetBlock;
        m_access.param = this;
    }
    BoundedFileAccess(const BoundedFileAccess&) = delete;
    BoundedFileAccess& operator=(const BoundedFileAccess&) = delete;

    PdfiumApi::FileAccess* access() { return &m_access; }
    // After the load, pages are read as they are drawn, bounded by the deadline alone.
    void EndLoad() { m_loading = false; }
    // A block was withheld at the deadline, or could not be read.
    bool cutShort() const { return m_stoppedAtDeadline || m_readFailed; }
    bool stoppedAtReadLimit() const { return m_stoppedAtReadLimit; }

private:
    static constexpr unsigned kZeroBlocks = 1024;

    static int GetBlock(void* param, unsigned long position, unsigned char* buffer,
                        unsigned long size)
    {
        auto* self = static_cast<BoundedFileAccess*>(param);
        if (self->Read(position, buffer, size))
            return 1;
        if (self->m_zeroBlocks >= kZeroBlocks)
            return 0;
        ++self->m_zeroBlocks;
        std::memset(buffer, 0, size);
        return 1;
    }

    // Once one block was withheld, every later one is.
    bool Read(unsigned long position, unsigned char* buffer, unsigned long size)
    {
        if (m_stoppedAtReadLimit || m_readFailed)
            return false;
        if (m_deadline.Passed()) {
            m_stoppedAtDeadline = true;
            return false;
        }
        if (m_loading) {
            if (size > m_loadReadLimit - m_loadBytes) {
                m_stoppedAtReadLimit = true;
                return false;
            }
            m_loadBytes += size;
        }
        if (!m_file.readExactAt(position, buffer, size)) {
            m_readFailed = true;
            return false;
        }
        return true;
    }

    PdfiumApi::FileAccess m_access;
    const BinaryFile m_file;
    const Deadline& m_deadline;
    const uint64_t m_loadReadLimit;
    uint64_t m_loadBytes = 0;
    bool m_loading = true;
    bool m_stoppedAtDeadline = false;
    bool m_stoppedAtReadLimit = false;
    bool m_readFailed = false;
    unsigned m_zeroBlocks = 0;
};

int PauseAtDeadline(PdfiumApi::Pause* pause)
{
    return static_cast<const Deadline*>(pause->user)->Passed() ? 1 : 0;
}

enum class RenderOutcome { Finished, CutShort };

// Draws the page progressively so a page that would draw for minutes yields at the deadline.
RenderOutcome RenderSample(const PdfiumApi& api, PdfiumApi::Handle page, PdfiumApi::Handle bitmap,
                           const Deadline& deadline)
{
    PdfiumApi::Pause pause;
    pause.needToPauseNow = PauseAtDeadline;
    pause.user = const_cast<Deadline*>(&deadline);
    // Releases the progressive renderer's state of this page, also when cut short.
    const PdfiumHandle renderer(page, api.renderClose);
    int status = api.renderStart(bitmap, page, 0, 0, kSampleBitmapSize, kSampleBitmapSize, 0,
                                 kRenderAnnotations, &pause);
    while (status == kRenderToBeContinued) {
        if (deadline.Passed())
            return RenderOutcome::CutShort;
        status = api.renderContinue(page, &pause);
    }
    return RenderOutcome::Finished;
}

void WithdrawUnconfirmedCatalogFinding(Analysis& analysis)
{
    std::erase_if(analysis.findings, [](const Finding& finding) {
        return finding.issueType == "structure_corrupt" && finding.evidence.size() == 1 &&
               finding.evidence.front() == "pdf.catalog.not_observed";
    });
}

}  // namespace

std::optional<PdfiumApi> LoadPdfium(const std::string& libraryPath)
{
    // A bare name would make the dynamic loader search the system's folders.
    if (libraryPath.find('/') == std::string::npos)
        return std::nullopt;
    // PDFium carries its own FreeType and operator new/delete; bound locally and deeply they
    // cannot take over the host's (Qt draws text with the system's FreeType). AddressSanitizer
    // refuses deep binding.
    int flags = RTLD_NOW | RTLD_LOCAL;
#ifndef MENDQUILL_SANITIZE
    flags |= RTLD_DEEPBIND;
#endif
    void* library = ::dlopen(libraryPath.c_str(), flags);
    if (library == nullptr)
        return std::nullopt;
    PdfiumApi api;
    const bool complete =
        Resolve(library, "FPDF_InitLibrary", api.initLibrary) &&
        Resolve(library, "FPDF_DestroyLibrary", api.destroyLibrary) &&
        Resolve(library, "FPDF_LoadCustomDocument", api.loadCustomDocument) &&
        Resolve(library, "FPDF_GetLastError", api.getLastError) &&
        Resolve(library, "FPDF_GetPageCount", api.getPageCount) &&
        Resolve(library, "FPDF_LoadPage", api.loadPage) &&
        Resolve(library, "FPDF_ClosePage", api.closePage) &&
        Resolve(library, "FPDF_CloseDocument", api.closeDocument) &&
        Resolve(library, "FPDFBitmap_Create", api.bitmapCreate) &&
        Resolve(library, "FPDFBitmap_FillRect", api.bitmapFillRect) &&
        Resolve(library, "FPDFBitmap_Destroy", api.bitmapDestroy) &&
        Resolve(library, "FPDF_RenderPageBitmap_Start", api.renderStart) &&
        Resolve(library, "FPDF_RenderPage_Continue", api.renderContinue) &&
        Resolve(library, "FPDF_RenderPage_Close", api.renderClose);
    // Never closed, even when incomplete: unloading code whose constructors ran is not safe.
    if (!complete)
        return std::nullopt;
    return api;
}

const PdfiumApi* SharedPdfium()
{
    static const std::optional<PdfiumApi> pdfium = [] {
        const std::string folder = ModuleFolder();
        if (folder.empty())
            return std::optional<PdfiumApi>{};
        std::optional<PdfiumApi> api = LoadPdfium(folder + "/libpdfium.so");
        if (!api)
            api = LoadPdfium(folder + "/../lib/libpdfium.so");
        return api;
    }();
    return pdfium ? &*pdfium : nullptr;
}

std::timed_mutex& PdfiumMutex()
{
    static std::timed_mutex mutex;
    return mutex;
}

bool AnalyzeWithPdfium(const std::string& path, const Options&, const Deadline& deadline,
                       Analysis& analysis)
{
    return AnalyzeWithPdfium(path, deadline, analysis, SharedPdfium());
}

bool AnalyzeWithPdfium(const std::string& path, const Deadline& deadline, Analysis& analysis,
                       const PdfiumApi* pdfium, uint64_t loadReadLimit)
{
    // Another analysis may hold PDFium until its own deadline at the latest: wait no longer than
    // ours.
    std::unique_lock lock(PdfiumMutex(), std::defer_lock);
    if (!lock.try_lock_until(deadline.end))
        return true;
    if (deadline.Passed())
        return true;
    if (pdfium == nullptr) {
        analysis.notes.emplace_back("pdfium.library.unavailable");
        return true;
    }
    const PdfiumApi& api = *pdfium;

    // Declared before the document, which reads through it until it is closed.
    BoundedFileAccess file(OpenUtf8Binary(path), deadline, loadReadLimit);
    const PdfiumLibraryScope library(api);
    const PdfiumHandle document(api.loadCustomDocument(file.access(), nullptr),
                                api.closeDocument);
    // A load that was refused bytes saw only part of the file, whether it failed or made do:
    // nothing it concluded is a verdict.
    if (file.cutShort())
        return true;
    if (file.stoppedAtReadLimit()) {
        MarkReadLimit(analysis, "pdfium.load.read_limit_reached");
        return true;
    }
    file.EndLoad();
    if (!document) {
        // The last error is only meaningful right after a failure.
        if (api.getLastError() == kPdfiumPasswordError) {
            analysis.notes.emplace_back("pdf.encrypted.password_required");
            analysis.facts["passwordRequired"] = true;
        } else {
            AddFinding(analysis, "structure_corrupt", Confidence::High, Severity::Critical,
                       "pdfium.document.load_failed");
        }
        return true;
    }

    // The catalog was only out of the read buffer's sight: the document loaded.
    WithdrawUnconfirmedCatalogFinding(analysis);

    const int pageCount = api.getPageCount(document.get());
    // The page tree is read as it is counted: one cut short by the deadline is not empty.
    if (file.cutShort())
        return true;
    analysis.facts["contentPresent"] = pageCount > 0;
    analysis.facts["pageTreePresent"] = pageCount > 0;
    analysis.counts["pageCount"] = static_cast<uint64_t>(std::max(pageCount, 0));

    uint64_t sampledPages = 0;
    uint64_t renderedPages = 0;
    if (pageCount <= 0) {
        AddFinding(analysis, "content_damaged", Confidence::High, Severity::Major,
                   "pdfium.page_tree.empty");
    } else {
        std::vector<int> samplePages{0, pageCount / 2, pageCount - 1};
        samplePages.erase(std::unique(samplePages.begin(), samplePages.end()), samplePages.end());
        for (const int pageIndex : samplePages) {
            if (deadline.Passed())
                break;
            ++analysis.sampleCount;
            ++sampledPages;
            const PdfiumHandle page(api.loadPage(document.get(), pageIndex), api.closePage);
            // A page whose bytes the deadline withheld did not fail: it was not read.
            if (file.cutShort())
                break;
            if (!page) {
                AddFinding(analysis, "content_damaged", Confidence::High, Severity::Major,
                           "pdfium.page.load_failed");
                continue;
            }
            const PdfiumHandle bitmap(api.bitmapCreate(kSampleBitmapSize, kSampleBitmapSize, 1),
                                      api.bitmapDestroy);
            if (!bitmap)
                continue;
            api.bitmapFillRect(bitmap.get(), 0, 0, kSampleBitmapSize, kSampleBitmapSize,
                               0xFFFFFFFFul);
            // A page cut short by the deadline (drawing, or waiting for bytes it was refused) is
            // neither rendered nor failed, and no time is left for the next one.
            if (RenderSample(api, page.get(), bitmap.get(), deadline) == RenderOutcome::CutShort ||
                file.cutShort())
                break;
            ++analysis.decodedSampleCount;
            ++renderedPages;
        }
        if (analysis.decodedSampleCount == analysis.sampleCount &&
            static_cast<size_t>(analysis.sampleCount) == samplePages.size())
            analysis.level = 2;
    }
    analysis.counts["sampledPageCount"] = sampledPages;
    analysis.counts["renderedSamplePageCount"] = renderedPages;
    return true;
}

}  // namespace qe_repair_report
