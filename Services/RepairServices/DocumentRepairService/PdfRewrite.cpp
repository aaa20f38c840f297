#include "PdfRewrite.h"

#include "BudgetedInput.h"
#include "CompactInput.h"
#include "DocumentCodes.h"
#include "PdfPages.h"
#include "ResultCheck.h"
#include "SafeOutput.h"
#include "SourceFile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <qpdf/BufferInputSource.hh>
#include <qpdf/FileInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <unistd.h>

namespace PdfRewrite {

namespace {

// A PDF read whole to give it a trailer is held in memory; larger ones are not tried that way.
constexpr qint64 kMaxInMemory = 512LL * 1024 * 1024;

// What a rewrite may read: a sound file is read about twice (its objects, then its streams as
// they are copied), a broken one once more while qpdf looks for its objects. Beyond this a file is
// no document a user waits for; the deadline keeps the reply well inside the application's wait
// of three minutes, with the result's own check after it.
constexpr uint64_t kReadCap = 4ULL * 1024 * 1024 * 1024;
constexpr std::chrono::seconds kReadDeadline{90};

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// A file cut before its trailer has lost the pointer to its catalog, without which qpdf's
// recovery gives up. The catalog object is still there: name it in a trailer added at the end of
// an in-memory copy (its /Size is a placeholder the writer replaces). Empty when the file is too
// large to copy.
QByteArray withTrailer(InputSource& source, ReadBudget& budget)
{
    source.seek(0, SEEK_END);
    const qint64 size = source.tell();
    if (size <= 0 || size > kMaxInMemory)
        return {};
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    source.seek(0, SEEK_SET);
    budget.charge(uint64_t(size));
    if (qint64(source.read(bytes.data(), size_t(size))) != size)
        return {};
    for (qsizetype catalog = bytes.lastIndexOf("/Catalog"); catalog > 0; catalog = bytes.lastIndexOf("/Catalog", catalog - 1)) {
        const qsizetype obj = bytes.lastIndexOf("obj", catalog);
        if (obj <= 0)
            break;
        // "<number> <generation> obj", read backwards.
        qsizetype i = obj - 1;
        auto skipSpaces = [&] { while (i >= 0 && isSpace(bytes.at(i))) --i; };
        auto digits = [&] {
            const qsizetype end = i;
            while (i >= 0 && end - i < 10 && bytes.at(i) >= '0' && bytes.at(i) <= '9')
                --i;
            return bytes.mid(i + 1, end - i);
        };
        skipSpaces();
        const QByteArray generation = digits();
        skipSpaces();
        const QByteArray number = digits();
        const qsizetype end = bytes.indexOf("endobj", obj);
        if (number.isEmpty() || generation.isEmpty() || (end >= 0 && end < catalog))
            continue;
        qInfo() << "adding a trailer naming the catalog" << number << generation;
        return bytes + "\ntrailer\n<< /Size 1 /Root " + number + ' ' + generation + " R >>\n%%EOF\n";
    }
    // The catalog went with the cut too: a trailer lets the objects be read, and the pages get a
    // new catalog once read.
    qInfo() << "adding a trailer; the catalog is lost";
    return bytes + "\ntrailer\n<< /Size 1 >>\n%%EOF\n";
}

// The file read by qpdf through a descriptor of its own (qpdf closes the FILE it is given); null
// when none can be had.
std::shared_ptr<InputSource> fileSource(int fd)
{
    const int own = ::dup(fd);
    FILE* file = own >= 0 ? ::fdopen(own, "rb") : nullptr;
    if (!file) {
        if (own >= 0)
            ::close(own);
        return nullptr;
    }
    return std::make_shared<FileInputSource>("damaged document", file, true);
}

// Whether the file's own cross-reference table leads to its catalog and page tree with no
// recovery: then it is read as it is, offsets and all. Costs the table and the page tree.
bool readsWithoutRecovery(const std::shared_ptr<InputSource>& file, ReadBudget& budget)
{
    try {
        QPDF probe;
        probe.setSuppressWarnings(true);
        probe.setAttemptRecovery(false);
        probe.processInputSource(std::make_shared<BudgetedInput>(file, budget, uint64_t(CompactInput::kMinStretch)));
        QPDFPageDocumentHelper(probe).getAllPages();
        return true;
    } catch (const std::exception& e) {
        qInfo() << "the PDF's own cross-reference table does not lead to its pages:" << e.what();
        return false;
    }
}

} // namespace

int rewrite(int fd, const QString& outPath, const QString& temporaryFolder)
{
    const qint64 size = SourceFile::size(fd);
    qInfo() << "reading the PDF within" << kReadCap << "bytes and" << kReadDeadline.count() << "seconds";
    if (size < 0 || uint64_t(size) > kReadCap) {
        // Copying it alone would spend the budget.
        qInfo() << "the PDF is larger than its read budget:" << size << "bytes";
        return DocumentCodes::NothingRecovered;
    }
    ReadBudget budget(kReadCap, kReadDeadline);
    SafeOutput output(temporaryFolder);
    std::shared_ptr<InputSource> whole = fileSource(fd);
    if (!whole)
        return DocumentCodes::Unsupported;
    // A file whose objects must be searched for is searched without its empty stretches: a hole
    // of gigabytes holds nothing to find, and reading it token by token would spend the deadline.
    if (!budget.spent() && !readsWithoutRecovery(whole, budget) && !budget.spent()) {
        try {
            if (std::shared_ptr<CompactInput> compact = CompactInput::of(fd, budget, "damaged document")) {
                qInfo() << "searching the PDF without" << compact->stretches() << "empty stretches of" << compact->stretchBytes() << "bytes";
                whole = compact;
            }
        } catch (const std::exception& e) {
            qInfo() << "cannot look for the PDF's empty stretches:" << e.what();
        }
    }
    QByteArray patched; // must outlive the QPDF reading it
    std::unique_ptr<QPDF> pdf;
    for (int attempt = 0; attempt < 2 && !pdf && !budget.spent(); ++attempt) {
        auto candidate = std::make_unique<QPDF>();
        candidate->setSuppressWarnings(true);
        candidate->setAttemptRecovery(true);
        try {
            std::shared_ptr<InputSource> source = whole;
            if (attempt == 0 && !dynamic_cast<CompactInput*>(whole.get())) {
                // The probe's source has been read from: qpdf starts from a fresh one.
                source = fileSource(fd);
                if (!source)
                    return DocumentCodes::Unsupported;
            } else if (attempt == 1) {
                patched = withTrailer(*whole, budget);
                if (patched.isEmpty())
                    break;
                source = std::make_shared<BufferInputSource>("damaged document", patched.toStdString());
            }
            candidate->processInputSource(std::make_shared<BudgetedInput>(source, budget));
            pdf = std::move(candidate);
        } catch (const std::exception& e) {
            qInfo() << "qpdf cannot read the PDF:" << e.what();
        }
    }
    const auto overBudget = [&] {
        if (!budget.spent())
            return false;
        qInfo() << "the PDF spent its read budget after" << budget.used() << "bytes; giving up";
        return true;
    };
    if (!pdf || overBudget())
        return DocumentCodes::NothingRecovered;

    try {
        const PdfPages::Outcome pages = PdfPages::mend(*pdf);
        if (overBudget())
            return DocumentCodes::NothingRecovered;
        if (pages.dropped > 0 || pages.resourcesRemoved > 0)
            qInfo() << "pages lost:" << pages.dropped << "kept:" << pages.kept << "lost resources removed:" << pages.resourcesRemoved;
        if (pages.kept == 0 || QPDFPageDocumentHelper(*pdf).getAllPages().empty()) {
            qInfo() << "no page survives in the PDF";
            return DocumentCodes::NothingRecovered;
        }
        if (pdf->anyWarnings())
            qInfo() << "qpdf recovered the PDF with warnings;" << pages.kept << "pages";
        if (!output.isOpen())
            return DocumentCodes::NotWritable;
        const QByteArray partial = QFile::encodeName(output.partialPath());
        QPDFWriter writer(*pdf, partial.constData());
        writer.setDecodeLevel(qpdf_dl_none);
        writer.write();
        qInfo() << "read" << budget.used() << "bytes of the PDF's" << size;
    } catch (const std::exception& e) {
        qInfo() << "qpdf cannot rewrite the PDF:" << e.what();
        return DocumentCodes::NothingRecovered;
    }
    if (overBudget())
        return DocumentCodes::NothingRecovered;
    // What is published must open without any recovery.
    try {
        QPDF check;
        check.setSuppressWarnings(true);
        check.setAttemptRecovery(false);
        check.processFile(QFile::encodeName(output.partialPath()).constData());
        if (QPDFPageDocumentHelper(check).getAllPages().empty() || !PdfPages::passesCheck(check))
            return DocumentCodes::NothingRecovered;
        if (check.anyWarnings())
            qInfo() << "the rewritten PDF still gives warnings";
    } catch (const std::exception& e) {
        qWarning() << "the rewritten PDF does not open:" << e.what();
        return DocumentCodes::NothingRecovered;
    }
    QString reason;
    if (!ResultCheck::analyzerPasses(output.partialPath(), QFileInfo(outPath).suffix(), temporaryFolder, &reason)) {
        qInfo().noquote() << "the rewritten PDF is not used:" << reason;
        return DocumentCodes::NothingRecovered;
    }

    switch (output.commit(outPath)) {
    case SafeOutput::Commit::Done:
        return DocumentCodes::Success;
    case SafeOutput::Commit::Exists:
        qWarning().noquote() << "not writing over the existing" << outPath;
        return DocumentCodes::NotWritable;
    case SafeOutput::Commit::Failed:
        break;
    }
    return DocumentCodes::NotWritable;
}

} // namespace PdfRewrite
