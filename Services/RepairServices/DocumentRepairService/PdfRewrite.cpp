#include "PdfRewrite.h"

#include "DocumentCodes.h"
#include "ResultCheck.h"
#include "SafeOutput.h"
#include "SourceFile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <exception>
#include <memory>
#include <unistd.h>

namespace PdfRewrite {

namespace {

// A PDF read whole to give it a trailer is held in memory; larger ones are not tried that way.
constexpr qint64 kMaxInMemory = 512LL * 1024 * 1024;

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// A file cut before its trailer has lost the pointer to its catalog, without which qpdf's
// recovery gives up. The catalog object is still there: name it in a trailer added at the end of
// an in-memory copy (its /Size is a placeholder the writer replaces). Empty when no catalog
// object is found.
QByteArray withTrailer(int fd)
{
    const qint64 size = SourceFile::size(fd);
    if (size <= 0 || size > kMaxInMemory)
        return {};
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    if (!SourceFile::readAt(fd, 0, bytes.data(), size))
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
    return {};
}

} // namespace

int rewrite(int fd, const QString& outPath, const QString& temporaryFolder)
{
    SafeOutput output(temporaryFolder);
    QByteArray patched; // must outlive the QPDF reading it
    std::unique_ptr<QPDF> pdf;
    for (int attempt = 0; attempt < 2 && !pdf; ++attempt) {
        auto candidate = std::make_unique<QPDF>();
        candidate->setSuppressWarnings(true);
        candidate->setAttemptRecovery(true);
        try {
            if (attempt == 0) {
                // qpdf closes the FILE it is given; it gets a descriptor of its own.
                const int own = ::dup(fd);
                FILE* file = own >= 0 ? ::fdopen(own, "rb") : nullptr;
                if (!file) {
                    if (own >= 0)
                        ::close(own);
                    return DocumentCodes::Unsupported;
                }
                candidate->processFile("damaged document", file, true);
            } else {
                patched = withTrailer(fd);
                if (patched.isEmpty())
                    break;
                candidate->processMemoryFile("damaged document", patched.constData(), size_t(patched.size()));
            }
            pdf = std::move(candidate);
        } catch (const std::exception& e) {
            qInfo() << "qpdf cannot read the PDF:" << e.what();
        }
    }
    if (!pdf)
        return DocumentCodes::NothingRecovered;

    try {
        const size_t pages = QPDFPageDocumentHelper(*pdf).getAllPages().size();
        if (pages == 0) {
            qInfo() << "no page survives in the PDF";
            return DocumentCodes::NothingRecovered;
        }
        if (pdf->anyWarnings())
            qInfo() << "qpdf recovered the PDF with warnings;" << pages << "pages";
        if (!output.isOpen())
            return DocumentCodes::NotWritable;
        const QByteArray partial = QFile::encodeName(output.partialPath());
        QPDFWriter writer(*pdf, partial.constData());
        writer.setDecodeLevel(qpdf_dl_none);
        writer.write();
    } catch (const std::exception& e) {
        qInfo() << "qpdf cannot rewrite the PDF:" << e.what();
        return DocumentCodes::NothingRecovered;
    }
    // What is published must open without any recovery.
    try {
        QPDF check;
        check.setSuppressWarnings(true);
        check.setAttemptRecovery(false);
        check.processFile(QFile::encodeName(output.partialPath()).constData());
        QPDFPageDocumentHelper(check).getAllPages();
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
