/*
 * Decides what kind of document a source is and hands it to the matching repair. Both entry points
 * open the source, detect its kind and check the output path before any repair starts. A PDF goes
 * whole to PdfRewrite::rewrite; a ZIP-based file is scanned for parts that check out, which
 * packageParts arranges and ZipRebuild::writeArchive writes. advancedRepair takes the same route
 * with a sample package as a second supply. The descriptors stay open until the entry point
 * returns, because the steps after the scan still work from them.
 */
#include "DocumentRepair.h"

#include "DocumentCodes.h"
#include "PackageRepair.h"
#include "PdfRewrite.h"
#include "SourceFile.h"
#include "ZipRebuild.h"
#include "ZipSalvage.h"

#include <QByteArray>
#include <QDebug>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace DocumentRepair {

namespace {

enum class Kind { Zip, Pdf, Other };

// Extensions of ZIP-based formats; the content decides too, as a damaged file may have lost the
// signature at its start.
bool isZipSuffix(const QString& suffix)
{
    static const QSet<QString> zip = {"zip",  "docx", "docm", "dotx", "dotm", "xlsx", "xlsm", "xltx", "xltm",
                                      "pptx", "pptm", "potx", "ppsx", "odt",  "ods",  "odp",  "odg",  "ott",
                                      "ots",  "otp",  "epub", "xps",  "oxps", "vsdx", "pages", "numbers", "key"};
    return zip.contains(suffix.toLower());
}

Kind detect(int fd, const QString& source)
{
    char head[1024];
    const qint64 size = SourceFile::size(fd);
    // When the size is -1 or 0 the length is not positive, start stays empty and the suffix alone
    // decides.
    const qint64 length = std::min<qint64>(sizeof head, size);
    const QByteArray start = length > 0 && SourceFile::readAt(fd, 0, head, length) ? QByteArray(head, qsizetype(length)) : QByteArray();
    const QString suffix = QFileInfo(source).suffix().toLower();
    // Tested before the PDF header, because an archive that stores a PDF uncompressed can show
    // %PDF- in its first kilobyte too. Content outranks the suffix: a file named report.docx that
    // starts with %PDF- is handled as a PDF.
    if (start.startsWith("PK\x03\x04"))
        return Kind::Zip;
    // Readers accept the header anywhere in the first kilobyte.
    if (start.contains("%PDF-"))
        return Kind::Pdf;
    if (isZipSuffix(suffix))
        return Kind::Zip;
    if (suffix == QLatin1String("pdf"))
        return Kind::Pdf;
    return Kind::Other;
}

bool isUsableOutPath(const QString& outPath)
{
    const QFileInfo info(outPath);
    // A path that ends in a slash has no file name and is refused. The folder must exist already;
    // the file itself need not.
    return info.isAbsolute() && !info.fileName().isEmpty() && QFileInfo(info.absolutePath()).isDir();
}

// Closes a descriptor when the repair ends, whichever way.
struct Descriptor
{
    int fd;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same number twice, and by the second time it could belong to another
    // file.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// Why a source did not open: a file the user may not read is told apart from one that is not
// there or is no regular file.
int refusalOf(const QString& source)
{
    // Saved first, as the QFileInfo queries below may change errno. For the same reason this must
    // be called right after the failed open.
    const int error = errno;
    const QFileInfo info(source);
    // Requiring isFile keeps a folder or a FIFO out of the Unreadable case, even when its
    // permissions forbid reading.
    if (info.isFile() && (!info.isReadable() || error == EACCES)) {
        qInfo() << "no permission to read the source";
        return DocumentCodes::Unreadable;
    }
    qInfo() << "the source is not a readable regular file";
    return DocumentCodes::Unsupported;
}

// The parts of the rebuilt package: an Office package made consistent, any other its checked
// parts with what a reader needs first.
std::vector<ZipRebuild::Part> packageParts(const PackageRepair::Package& damaged, const PackageRepair::Package& sample)
{
    if (PackageRepair::isOfficePackage(damaged, sample))
        return PackageRepair::assemble(damaged, sample);
    return PackageRepair::withFrontParts(damaged, sample);
}

} // namespace

int quickRepair(const QString& source, const QString& outPath, const QString& temporaryFolder)
{
    const Descriptor in(SourceFile::openReadOnly(source));
    if (in.fd < 0)
        return refusalOf(source);
    const Kind kind = detect(in.fd, source);
    if (kind == Kind::Other) {
        qInfo() << "not a document this service repairs";
        return DocumentCodes::Unsupported;
    }
    if (!isUsableOutPath(outPath))
        return DocumentCodes::NotWritable;
    if (kind == Kind::Pdf)
        return PdfRewrite::rewrite(in.fd, outPath, temporaryFolder);

    PackageRepair::Package damaged{in.fd, {}, {}};
    damaged.entries = ZipSalvage::scan(in.fd, &damaged.damaged);
    qInfo() << damaged.entries.size() << "parts check out," << damaged.damaged.size() << "are damaged";
    if (damaged.entries.empty())
        return DocumentCodes::NothingRecovered;
    // Unpacking needs .zip on both names: the four characters come off the output path, so
    // /out/photos.zip is extracted into /out/photos. A docx, or a .zip source with another output
    // suffix, is written as an archive instead.
    const bool isZipFile = QFileInfo(source).suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0;
    if (isZipFile && outPath.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        return ZipRebuild::extractInto(in.fd, damaged.entries, outPath.chopped(4), temporaryFolder);
    // An empty package takes the place of the sample, so both repairs can share packageParts.
    return ZipRebuild::writeArchive(packageParts(damaged, PackageRepair::Package{}), outPath, temporaryFolder);
}

int advancedRepair(const QString& source, const QString& samplePath, const QString& outPath, const QString& temporaryFolder)
{
    const Descriptor in(SourceFile::openReadOnly(source));
    if (in.fd < 0)
        return refusalOf(source);
    const Kind kind = detect(in.fd, source);
    if (kind == Kind::Other)
        return DocumentCodes::Unsupported;
    if (!isUsableOutPath(outPath))
        return DocumentCodes::NotWritable;
    // Decided before the sample is opened, so a PDF never ends in UnusableSample, whatever
    // samplePath names.
    if (kind == Kind::Pdf) // a PDF has no parts a sample could lend
        return PdfRewrite::rewrite(in.fd, outPath, temporaryFolder);

    const Descriptor sampleFile(SourceFile::openReadOnly(samplePath));
    PackageRepair::Package sample{sampleFile.fd, {}, {}};
    // A sample that did not open keeps no entries and so meets the same refusal as one that opened
    // but yielded no parts. That refusal comes before the damaged file is scanned, which spares
    // the scan.
    if (sample.fd >= 0)
        sample.entries = ZipSalvage::scan(sample.fd);
    if (sample.entries.empty()) {
        qInfo() << "the sample is not a readable ZIP-based file";
        return DocumentCodes::UnusableSample;
    }
    PackageRepair::Package damaged{in.fd, {}, {}};
    damaged.entries = ZipSalvage::scan(in.fd, &damaged.damaged);
    qInfo() << damaged.entries.size() << "parts check out," << damaged.damaged.size() << "are damaged";
    if (damaged.entries.empty())
        return DocumentCodes::NothingRecovered;
    return ZipRebuild::writeArchive(packageParts(damaged, sample), outPath, temporaryFolder);
}

} // namespace DocumentRepair
