#include "ImageRepair.h"

#include "ImageFormats.h"
#include "JpegSalvage.h"
#include "JpegSegments.h"
#include "JpegTranscode.h"
#include "PngSalvage.h"
#include "SafeOutput.h"
#include "SourceFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QImageWriter>
#include <QSet>
#include <QStringList>
#include <QTransform>

#include <algorithm>
#include <functional>
#include <cstring>
#include <mutex>
#include <optional>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ImageRepair {

namespace {

// Larger pictures than this are not photos a user repairs; reading them would only exhaust memory.
constexpr qint64 kMaxSourceBytes = 512LL * 1024 * 1024;

// Formats Qt's readers here cannot repair faithfully: camera raw and HEIF need their own decoders,
// and rendering an SVG is not a repair of it.
bool isRefusedSuffix(const QString& suffix)
{
    static const QSet<QString> refused = {"heic", "heif", "raw", "arw", "svg", "svgz"};
    return refused.contains(suffix.toLower());
}

bool isRefusedFormat(const QByteArray& format)
{
    return format == "svg" || format == "svgz";
}

bool isJpegSuffix(const QString& suffix)
{
    static const QSet<QString> jpeg = {"jpg", "jpeg", "jpe", "jfif"};
    return jpeg.contains(suffix.toLower());
}

// The writer format for an output suffix, or empty when Qt cannot write it.
QByteArray writerFormat(const QString& suffix)
{
    QByteArray format = suffix.toLower().toLatin1();
    if (isJpegSuffix(suffix))
        format = "jpeg";
    else if (format == "tif")
        format = "tiff";
    return QImageWriter::supportedImageFormats().contains(format) ? format : QByteArray();
}

// Orientation as Qt's readers apply it: mirror and flip first, then a quarter turn clockwise.
QImage oriented(const QImage& image, QImageIOHandler::Transformations t)
{
    if (t == QImageIOHandler::TransformationNone)
        return image;
    QImage out = image.mirrored(t.testFlag(QImageIOHandler::TransformationMirror),
                                t.testFlag(QImageIOHandler::TransformationFlip));
    if (t.testFlag(QImageIOHandler::TransformationRotate90))
        out = out.transformed(QTransform().rotate(90));
    return out;
}

// Qt's JPEG reader reports data that ends early or breaks off only as a warning, and still returns
// a picture; those warnings are caught on the decoding thread and passed on to the log.
thread_local QStringList* t_warnings = nullptr;
QtMessageHandler g_nextHandler = nullptr;

void captureWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (t_warnings && type == QtWarningMsg)
        t_warnings->append(message);
    if (g_nextHandler)
        g_nextHandler(type, context, message);
}

class WarningCapture
{
public:
    WarningCapture()
    {
        static std::once_flag installed;
        std::call_once(installed, [] { g_nextHandler = qInstallMessageHandler(captureWarnings); });
        t_warnings = &m_warnings;
    }
    ~WarningCapture() { t_warnings = nullptr; }
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;

    bool any() const { return !m_warnings.isEmpty(); }
    const QStringList& messages() const { return m_warnings; }

private:
    QStringList m_warnings;
};

// What a reader made of some bytes, before any orientation is applied.
struct Decoded
{
    QImage image;
    QByteArray format;
    QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone;
    bool dataRanOut = false;   // JPEG: the data ended early and the reader filled in the rest
    bool dataErrors = false;   // the reader met data it could not decode and went on past it
    int intactRows = 0;        // rows the bytes hold, from the top (the filler cut off)

    QImage orientedImage() const { return oriented(image.copy(0, 0, image.width(), intactRows), transformation); }
    bool clean() const { return !image.isNull() && !dataRanOut && !dataErrors; }
};

// libjpeg's own words for data that ends early (the rest of the picture is filler) as opposed to
// data that does not decode.
bool isEndOfDataWarning(const QString& message)
{
    return message.contains(QLatin1String("Premature end of JPEG file"))
        || message.contains(QLatin1String("premature end of data segment"));
}

Decoded decode(const QByteArray& bytes)
{
    Decoded d;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    d.format = reader.format();
    if (isRefusedFormat(d.format))
        return d;
    d.transformation = reader.transformation();
    WarningCapture warnings;
    const QImage image = reader.read();
    if (image.isNull()) {
        qInfo().noquote() << "the picture does not decode:" << reader.errorString();
        return d;
    }
    for (const QString& message : warnings.messages()) {
        if (d.format == "jpeg" && isEndOfDataWarning(message))
            d.dataRanOut = true;
        else
            d.dataErrors = true;
    }
    if (d.format == "jpeg" && !JpegSegments::endsWithEoi(bytes))
        d.dataRanOut = true;
    d.image = image;
    d.intactRows = image.height();
    if (d.format == "jpeg" && d.dataRanOut) {
        // Told from the coefficients, not the pixels: the unit decoded from made-up bits is not
        // filler-grey, and the upsampling carries its colours into the rows above it.
        const int rows = JpegTranscode::intactRows(bytes);
        d.intactRows = std::clamp(rows, 0, image.height());
        if (d.intactRows <= 0)
            d.image = QImage();
    }
    return d;
}

bool encode(const QImage& image, const QByteArray& format, QByteArray* bytes)
{
    QBuffer buffer(bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // Quality 100 is WebP's lossless mode: a repaired picture keeps every pixel it decoded to.
    if (format == "webp")
        writer.setQuality(100);
    if (!writer.write(image)) {
        qWarning().noquote() << "cannot encode the picture as" << format << ":" << writer.errorString();
        bytes->clear();
        return false;
    }
    return true;
}

// Formats whose writer keeps every pixel; a repair never re-encodes through a lossy one.
bool isLossless(const QByteArray& format)
{
    static const QSet<QByteArray> lossless = {"png", "bmp", "tiff", "webp", "ppm", "pgm", "pbm", "xpm", "xbm"};
    return lossless.contains(format);
}

// A result ready to be checked and published: its bytes, the suffix of its file, and what it must
// decode to (the rows the damaged input still yields, in the result's own orientation).
struct Candidate
{
    QByteArray bytes;
    QString suffix;
    QImage expected;
    // Rows [first, end) left out of the check: the damaged stretch shown as missing, with the
    // row on either side that its fill blends into.
    QList<QPair<int, int>> unchecked = {};
};

QString suffixFor(const QByteArray& format, const QString& outSuffix)
{
    if (format == "jpeg")
        return isJpegSuffix(outSuffix) ? outSuffix : QStringLiteral("jpg");
    if (writerFormat(outSuffix) == format)
        return outSuffix;
    return QString::fromLatin1(format == "tiff" ? QByteArray("tif") : format);
}

// Encodes the decoded rows without loss: in the out path's format when its writer keeps every
// pixel, else as PNG under the out path's stem.
bool encodeLossless(const Decoded& d, const QString& outPath, Candidate* c)
{
    const QString outSuffix = QFileInfo(outPath).suffix();
    QByteArray format = writerFormat(outSuffix);
    if (!isLossless(format))
        format = "png";
    c->expected = d.orientedImage();
    c->suffix = suffixFor(format, outSuffix);
    return encode(c->expected, format, &c->bytes);
}

// The first of the top rows where a and b (of the same width) differ in colour or alpha, or -1.
// Compared a strip at a time, so a large photo is never held twice more in another format.
int firstDifferentRow(const QImage& a, const QImage& b, int rows)
{
    constexpr int kStrip = 64;
    for (int top = 0; top < rows; top += kStrip) {
        const int height = std::min(kStrip, rows - top);
        const QImage x = a.copy(0, top, a.width(), height).convertToFormat(QImage::Format_ARGB32);
        const QImage y = b.copy(0, top, b.width(), height).convertToFormat(QImage::Format_ARGB32);
        for (int r = 0; r < height; ++r)
            if (std::memcmp(x.constScanLine(r), y.constScanLine(r), size_t(x.width()) * 4) != 0)
                return top + r;
    }
    return -1;
}

// Makes one candidate result; false when it cannot be made. Candidates are made one at a time,
// in order of preference, and only until one passes its check: encoding a large photo costs more
// than checking it.
using MakeCandidate = std::function<bool(Candidate*)>;

// The results for what decoded from bytes. A picture that decodes cleanly in the format asked for
// is kept byte for byte; a JPEG that does not is rewritten from its coefficients, so the rows it
// holds stay exactly as they decode; anything else is encoded without loss.
QList<MakeCandidate> candidatesFor(const QByteArray& bytes, const Decoded& d, const QString& outPath)
{
    QList<MakeCandidate> list;
    const QString outSuffix = QFileInfo(outPath).suffix();
    const bool sameFormat = d.format == "jpeg" ? isJpegSuffix(outSuffix) : writerFormat(outSuffix) == d.format && !d.format.isEmpty();
    if (d.clean() && sameFormat && (d.format != "jpeg" || JpegSegments::endsWithEoi(bytes))) {
        list.append([&bytes, &d, outSuffix](Candidate* c) {
            *c = {bytes, suffixFor(d.format, outSuffix), d.image};
            return true;
        });
    }
    if (d.format == "jpeg" && isJpegSuffix(outSuffix) && !d.clean()) {
        list.append([&bytes, &d, outSuffix](Candidate* c) {
            const int height = JpegTranscode::faithfulHeight(JpegTranscode::layoutOf(bytes), d.intactRows);
            if (height <= 0)
                return false;
            const QByteArray rewritten = JpegTranscode::keepRows(bytes, height);
            if (rewritten.isEmpty())
                return false;
            *c = {rewritten, suffixFor("jpeg", outSuffix), d.image.copy(0, 0, d.image.width(), height)};
            return true;
        });
    }
    list.append([&d, outPath](Candidate* c) { return encodeLossless(d, outPath, c); });
    return list;
}

// The check every result passes before it is published: it decodes without any warning, and to
// exactly the pixels expected.
bool verify(const Candidate& c, QString* reason)
{
    const Decoded result = decode(c.bytes);
    if (!result.clean() || result.intactRows != result.image.height()) {
        *reason = QStringLiteral("the result does not decode cleanly");
        return false;
    }
    if (result.image.size() != c.expected.size()) {
        *reason = QStringLiteral("the result is %1x%2, not %3x%4")
                      .arg(result.image.width()).arg(result.image.height()).arg(c.expected.width()).arg(c.expected.height());
        return false;
    }
    int from = 0;
    QList<QPair<int, int>> checked;
    for (const auto& [first, end] : c.unchecked) {
        if (first > from)
            checked.append({from, first});
        from = std::max(from, end);
    }
    checked.append({from, c.expected.height()});
    for (const auto& [first, end] : checked) {
        if (end <= first)
            continue;
        const int height = end - first;
        const QImage a = result.image.copy(0, first, result.image.width(), height);
        const QImage b = c.expected.copy(0, first, c.expected.width(), height);
        const int row = firstDifferentRow(a, b, height);
        if (row >= 0) {
            *reason = QStringLiteral("row %1 of the result differs from what the file holds").arg(first + row);
            return false;
        }
    }
    return true;
}

// The first candidate that passes its check; failing ones are never written.
int pickVerified(const QList<MakeCandidate>& candidates, Candidate* chosen)
{
    for (const MakeCandidate& make : candidates) {
        Candidate c;
        if (!make(&c))
            continue;
        QString reason;
        if (verify(c, &reason)) {
            *chosen = c;
            return Success;
        }
        qInfo().noquote() << "result not used:" << reason;
    }
    return NothingRecovered;
}

bool writeAllTo(const QString& path, const QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= n;
    }
    if (::fsync(fd) != 0)
        ok = false;
    return ::close(fd) == 0 && ok;
}

// The out path must name a file in an existing folder; the application picks it in its save folder.
bool isUsableOutPath(const QString& outPath)
{
    const QFileInfo info(outPath);
    return info.isAbsolute() && !info.fileName().isEmpty() && QFileInfo(info.absolutePath()).isDir();
}

// The partial file is read back and compared before it is moved into place: what is published is
// exactly what passed the check.
int publish(const QByteArray& bytes, const QString& outPath, const QString& suffix, const QString& temporaryFolder)
{
    const QFileInfo out(outPath);
    QString finalPath = outPath;
    if (out.suffix() != suffix)
        finalPath = out.absolutePath() + QLatin1Char('/') + out.completeBaseName() + QLatin1Char('.') + suffix;
    SafeOutput output(temporaryFolder);
    if (!output.isOpen() || !writeAllTo(output.partialPath(), bytes)) {
        qWarning().noquote() << "cannot write in the temporary folder" << temporaryFolder;
        return NotWritable;
    }
    QByteArray written;
    if (!SourceFile::readAll(output.partialPath(), kMaxSourceBytes, &written) || written != bytes) {
        qWarning() << "the result did not read back as written";
        return NotWritable;
    }
    switch (output.commit(finalPath)) {
    case SafeOutput::Commit::Done:
        qInfo().noquote() << "wrote" << finalPath;
        return Success;
    case SafeOutput::Commit::Exists:
        qWarning().noquote() << "not writing over the existing" << finalPath;
        return NotWritable;
    case SafeOutput::Commit::Failed:
        break;
    }
    qWarning().noquote() << "cannot move the result to" << finalPath;
    return NotWritable;
}

// Reads a source for a repair: Unreadable when the file is there but may not be read.
int readSource(const QString& source, QByteArray* data)
{
    if (SourceFile::readAll(source, kMaxSourceBytes, data))
        return Success;
    const int error = errno;
    const QFileInfo info(source);
    if (info.isFile() && (!info.isReadable() || error == EACCES)) {
        qInfo() << "no permission to read the source";
        return Unreadable;
    }
    qInfo() << "the source is not a readable regular file";
    return Unsupported;
}

// A PNG whose pixel data breaks off: the rows it holds whole, the rest left empty.
int salvagePng(const QByteArray& data, const Decoded& d, const QString& outPath, Candidate* chosen)
{
    PngSalvage::Result salvaged;
    if (!PngSalvage::salvage(data, &salvaged)) {
        // Damage the salvage cannot read around (no header, not one row): what the reader still
        // made of the file, if anything.
        return d.image.isNull() ? NothingRecovered : pickVerified(candidatesFor(data, d, outPath), chosen);
    }
    qInfo() << "the PNG breaks off; keeping the" << salvaged.intactRows << "of" << salvaged.height << "rows it holds whole";
    const Decoded rebuilt = decode(salvaged.png);
    if (!rebuilt.clean() || rebuilt.image.width() != salvaged.width || rebuilt.image.height() != salvaged.height)
        return NothingRecovered;
    // What the reader could still make of the input, where it made anything, must agree.
    if (!d.image.isNull() && d.image.size() == rebuilt.image.size()) {
        const int row = firstDifferentRow(rebuilt.image, d.image, salvaged.intactRows);
        if (row >= 0) {
            qInfo() << "the salvaged rows differ from the reader's at row" << row;
            return NothingRecovered;
        }
    }
    Decoded whole = rebuilt;
    whole.transformation = QImageIOHandler::TransformationNone;
    QList<MakeCandidate> candidates;
    if (writerFormat(QFileInfo(outPath).suffix()) == "png") {
        candidates.append([&salvaged, &rebuilt, outPath](Candidate* c) {
            *c = {salvaged.png, QFileInfo(outPath).suffix(), rebuilt.image};
            return true;
        });
    }
    candidates.append([&whole, outPath](Candidate* c) { return encodeLossless(whole, outPath, c); });
    return pickVerified(candidates, chosen);
}

// A JPEG whose start is damaged, put together from the segments that survive in it and, for what
// is lost, the sample's, which must come from a picture of the same size and sampling.
struct Rebuilt
{
    int code = Success;
    QByteArray bytes;
    bool borrowed = false; // tables, frame or scan header taken from the sample
    // Huffman tables, the frame or the scan header taken from the sample: the data decodes with
    // them only if they are the ones it was written with, so it must decode without any fault.
    bool borrowedCoding = false;
};

// Without a sample (empty), only a file that keeps everything its scan needs is rebuilt.
Rebuilt rebuildJpeg(const QByteArray& damaged, const QByteArray& sample)
{
    Rebuilt r;
    const JpegSegments::Survey own = JpegSegments::survey(damaged);
    const bool haveSample = !sample.isEmpty();
    const JpegSegments::Header sampleHeader = JpegSegments::walk(sample);
    const JpegSegments::Survey lender = haveSample ? JpegSegments::survey(sample) : JpegSegments::Survey{};
    if (haveSample && (!sampleHeader.valid || !lender.frame.valid || lender.scanOffset < 0)) {
        r.code = UnusableSample;
        return r;
    }
    if (!haveSample && (!own.frame.valid || own.scanOffset < 0)) {
        r.code = NothingRecovered;
        return r;
    }
    const JpegSegments::Frame frame = own.frame.valid ? own.frame : lender.frame;
    const bool progressive = frame.marker == 0xC2 || frame.marker == 0xC6 || frame.marker == 0xCA || frame.marker == 0xCE;
    const QByteArray sos = own.scanOffset >= 0 ? own.segments.last().bytes : lender.segments.last().bytes;
    const qsizetype scanData = own.scanOffset >= 0 ? own.scanOffset + sos.size() : sampleHeader.scanStart;
    if (scanData >= damaged.size()) {
        r.code = NothingRecovered;
        return r;
    }
    for (const auto& segment : own.segments)
        if (own.scanOffset < 0 && segment.offset + segment.bytes.size() > scanData) {
            r.code = NothingRecovered; // the scan cannot start inside a segment the file still has
            return r;
        }

    // What the scan needs and the file has lost.
    bool needQuant[4] = {}, needDc[4] = {}, needAc[4] = {};
    for (const auto& c : frame.components)
        needQuant[c.quantTable] = !own.quant[c.quantTable];
    const JpegSegments::ScanTables tables = JpegSegments::scanTables(sos, progressive);
    for (int i = 0; i < 4; ++i) {
        needDc[i] = tables.dc[i] && !own.dcTable[i];
        needAc[i] = tables.ac[i] && !own.acTable[i];
    }
    const bool needFrame = !own.frame.valid;
    const bool needScanHeader = own.scanOffset < 0;
    const bool needRestart = !own.hasRestartInterval && lender.hasRestartInterval;
    bool needTables = false;
    for (int i = 0; i < 4; ++i)
        needTables = needTables || needQuant[i] || needDc[i] || needAc[i];
    r.borrowed = needFrame || needScanHeader || needTables;
    for (int i = 0; i < 4; ++i)
        r.borrowedCoding = r.borrowedCoding || needDc[i] || needAc[i];
    r.borrowedCoding = r.borrowedCoding || needFrame || needScanHeader;
    if (r.borrowed && !haveSample) {
        r.code = NothingRecovered;
        return r;
    }
    if (r.borrowed && own.frame.valid && !own.frame.matches(lender.frame)) {
        qInfo() << "the sample's frame (" << lender.frame.width << "x" << lender.frame.height
                << ") does not match the file's (" << own.frame.width << "x" << own.frame.height << ")";
        r.code = UnusableSample;
        return r;
    }

    QByteArray out("\xFF\xD8", 2);
    bool ownApp = false;
    for (const auto& segment : own.segments)
        ownApp = ownApp || segment.marker == 0xE0 || segment.marker == 0xE1;
    for (const auto& segment : lender.segments) {
        const QByteArray& b = segment.bytes;
        bool take = false;
        if (segment.marker == 0xE0 && !ownApp && b.mid(4, 5) == QByteArray("JFIF\0", 5)) {
            take = true; // the marker readers look for first; it says nothing about the pixels
        } else if (segment.marker == 0xDB) {
            bool ids[4] = {};
            for (qsizetype p = 4; p < b.size();) {
                const int pq = uchar(b[p]) >> 4, tq = uchar(b[p]) & 0x0F;
                if (tq < 4)
                    ids[tq] = true;
                p += 1 + (pq == 0 ? 64 : 128);
            }
            for (int i = 0; i < 4; ++i)
                take = take || (ids[i] && needQuant[i]);
        } else if (segment.marker == 0xC4) {
            for (qsizetype p = 4; p + 17 <= b.size();) {
                const int tc = uchar(b[p]) >> 4, th = uchar(b[p]) & 0x0F;
                qsizetype codes = 0;
                for (int k = 1; k <= 16; ++k)
                    codes += uchar(b[p + k]);
                if (th < 4 && ((tc == 0 && needDc[th]) || (tc == 1 && needAc[th])))
                    take = true;
                p += 17 + codes;
            }
        } else if (segment.marker == 0xDD) {
            take = needRestart && damaged.indexOf("\xFF\xD0", scanData) >= 0;
        } else if (segment.marker != 0xDA && segment.marker >= 0xC0 && segment.marker <= 0xCF) {
            take = needFrame;
        }
        if (take)
            out.append(b);
    }
    for (const auto& segment : own.segments)
        out.append(segment.bytes);
    if (needScanHeader)
        out.append(sos);
    out.append(damaged.constData() + scanData, damaged.size() - scanData);
    if (!JpegSegments::endsWithEoi(out))
        out.append("\xFF\xD9", 2);
    r.bytes = out;
    return r;
}

// A JPEG whose scan data is damaged in the middle: every unit before the damage, and after it
// where a restart marker lets decoding pick up again, rewritten from the file's own coefficients;
// the damaged stretch left flat grey at the picture's full height (cut off only where the data
// also runs out). False when the file shows no such damage (or cannot be read this way): the
// other repairs then apply, and *decoded holds the file's decode when the file was read as it is.
bool salvageJpeg(const QByteArray& data, const QString& outPath, int* code, Candidate* chosen, std::optional<Decoded>* decoded)
{
    int neutralised = 0;
    const QByteArray fixed = JpegSalvage::withoutFalseMarkers(data, &neutralised);
    const Decoded d = decode(fixed);
    if (neutralised == 0)
        *decoded = d;
    if (d.image.isNull())
        return false;
    // Where restart markers let each interval be read on its own, damage is found exactly, even
    // where it decodes without a fault. Elsewhere such damage (Huffman codes fall back into step a
    // few units on) shows only in the picture: by the DC step it leaves behind it.
    bool judged = false;
    const QList<JpegTranscode::LostUnits> broken = JpegSalvage::brokenIntervals(fixed, &judged);
    // Both readings: intervals that do not read as written, and those that decode to noise.
    JpegSalvage::Damage damage = JpegSalvage::findDamage(fixed);
    // The finder's own decode read the data through to its end: its faults are the data's.
    const int faults = damage.readable ? damage.faults : JpegSalvage::dataFaults(fixed);
    if (neutralised == 0 && !d.dataErrors && broken.isEmpty() && damage.lost.isEmpty() && faults == 0)
        return false;
    if (neutralised > 0)
        qInfo() << "turned" << neutralised << "false markers in the damaged scan data into data";
    if (judged) {
        QList<JpegTranscode::LostUnits> all = damage.lost + broken;
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        damage.lost.clear();
        for (const auto& stretch : all) {
            if (!damage.lost.isEmpty() && damage.lost.last().end >= stretch.first)
                damage.lost.last().end = std::max(damage.lost.last().end, stretch.end);
            else
                damage.lost.append(stretch);
        }
    }
    if (!damage.readable || d.image.height() != damage.height)
        return false;
    int height = damage.height;
    QList<QPair<int, int>> unchecked;
    QList<JpegTranscode::LostUnits> lost = damage.lost;
    // The picture keeps its size: the rows from the damage on are left grey (without restart
    // markers nothing after the damage decodes in step again, and a progressive file's later
    // scans would paint noise over them). The row above the grey keeps its own colour where the
    // colour of the row below it was flat, as it is on paper; a cut there would blend it with the
    // picture's edge instead. A file whose data also runs out is cut where it does, as before.
    if (damage.lostToEnd() && d.dataRanOut && !damage.progressive) {
        height = JpegTranscode::faithfulHeight(JpegTranscode::layoutOf(fixed), damage.rowsBefore());
        lost.removeLast();
    }
    if (d.dataRanOut)
        height = std::min(height, JpegTranscode::faithfulHeight(JpegTranscode::layoutOf(fixed), d.intactRows));
    for (const auto& stretch : lost) {
        const int first = stretch.first / damage.unitsAcross * damage.unitHeight;
        const int end = (stretch.end + damage.unitsAcross - 1) / damage.unitsAcross * damage.unitHeight;
        unchecked.append({std::max(0, first - 1), std::min(height, end + 1)});
    }
    // Damaged from its first row of units to its end, the picture keeps nothing but grey; where
    // restart markers let decoding pick up again, the rows after a damaged first row are kept.
    if (!damage.lost.isEmpty() && damage.lost.first().first < damage.unitsAcross && damage.lost.first().end >= damage.units)
        height = 0;
    if (height <= 0) {
        // Not one row before the damage: what the file's start still gives, if anything, unless
        // what it decodes to is the damage's noise.
        if (damage.lost.isEmpty())
            return false;
        qInfo() << "the JPEG's scan data is damaged from its first row of units";
        *code = Unsupported;
        return true;
    }
    qInfo() << "the JPEG's scan data is damaged; keeping" << height << "of" << damage.height << "rows,"
            << lost.size() << "damaged stretches inside them left grey";
    QList<MakeCandidate> candidates;
    QByteArray rewritten;
    const QString outSuffix = QFileInfo(outPath).suffix();
    candidates.append([&](Candidate* c) {
        rewritten = JpegTranscode::keepRows(fixed, height, lost);
        if (rewritten.isEmpty())
            return false;
        if (!isJpegSuffix(outSuffix)) {
            // Another format asked for: the rewritten picture's pixels, without loss.
            Decoded r = decode(rewritten);
            if (!r.clean() || !encodeLossless(r, outPath, c))
                return false;
        } else {
            c->bytes = rewritten;
            c->suffix = suffixFor("jpeg", outSuffix);
        }
        c->expected = d.image.copy(0, 0, d.image.width(), height);
        c->unchecked = unchecked;
        return true;
    });
    *code = pickVerified(candidates, chosen);
    return true;
}

// Quick repair without publishing: the verified result for source.
int repairCandidate(const QString& source, const QString& outPath, Candidate* chosen)
{
    if (isRefusedSuffix(QFileInfo(source).suffix()) || isRefusedSuffix(QFileInfo(outPath).suffix())) {
        qInfo() << "format not repaired by this service";
        return Unsupported;
    }
    QByteArray data;
    if (const int code = readSource(source, &data); code != Success)
        return code;
    // GIF, TIFF, WebP and animated PNG keep their format, their frames and what their own decoders
    // yield.
    const QString sourceSuffix = QFileInfo(source).suffix();
    if (const ImageFormats::Kind kind = ImageFormats::kindOf(data, sourceSuffix); kind != ImageFormats::Kind::None) {
        if (const int code = ImageFormats::repair(kind, data, sourceSuffix, &chosen->bytes, &chosen->suffix); code != ImageFormats::Declined)
            return code;
    }
    std::optional<Decoded> salvageDecoded;
    if (JpegSegments::looksLikeJpeg(data)) {
        int code = Success;
        if (salvageJpeg(data, outPath, &code, chosen, &salvageDecoded))
            return code;
    }
    // A large photo is decoded once: the salvage's decode when it read the file as it is.
    const Decoded d = salvageDecoded ? *salvageDecoded : decode(data);
    if (PngSalvage::looksLikePng(data) && !d.clean())
        return salvagePng(data, d, outPath, chosen);
    if (d.image.isNull() && (d.format.isEmpty() || d.format == "jpeg")) {
        // A JPEG that lost only its start marker or segments its scan does not need.
        const Rebuilt rebuilt = rebuildJpeg(data, QByteArray());
        const Decoded check = rebuilt.code == Success ? decode(rebuilt.bytes) : Decoded();
        if (check.image.isNull() || check.dataErrors)
            return Unsupported;
        qInfo() << "the JPEG's start is damaged; rebuilt from the segments it keeps";
        return pickVerified(candidatesFor(rebuilt.bytes, check, outPath), chosen);
    }
    if (d.image.isNull())
        return Unsupported;
    if (d.dataRanOut)
        qInfo() << "the JPEG ends early; keeping the" << d.intactRows << "rows it holds";
    return pickVerified(candidatesFor(data, d, outPath), chosen);
}

// Advanced repair without publishing.
int rebuildCandidate(const QString& source, const QString& samplePath, const QString& outPath, Candidate* chosen)
{
    QByteArray damaged;
    if (const int code = readSource(source, &damaged); code != Success)
        return code;
    const QString sourceSuffix = QFileInfo(source).suffix();
    if (const ImageFormats::Kind kind = ImageFormats::kindOf(damaged, sourceSuffix); kind != ImageFormats::Kind::None) {
        QByteArray sample; // only a TIFF borrows from it; an unreadable one lends nothing
        SourceFile::readAll(samplePath, kMaxSourceBytes, &sample);
        if (const int code = ImageFormats::rebuild(kind, damaged, sample, sourceSuffix, &chosen->bytes, &chosen->suffix); code != ImageFormats::Declined)
            return code;
    }

    // A PNG has no header a sample could lend: the repair is the quick one.
    if (PngSalvage::looksLikePng(damaged))
        return repairCandidate(source, outPath, chosen);

    QByteArray sample;
    if (!SourceFile::readAll(samplePath, kMaxSourceBytes, &sample) || !JpegSegments::looksLikeJpeg(sample))
        return UnusableSample;
    const JpegSegments::Header header = JpegSegments::walk(sample);
    if (!header.valid || !header.hasFrame)
        return UnusableSample;

    // A file that decodes whole on its own needs no borrowed header.
    {
        const Decoded own = decode(damaged);
        if (own.clean()) {
            qInfo() << "the damaged file decodes on its own";
            return pickVerified(candidatesFor(damaged, own, outPath), chosen);
        }
    }

    // A file whose own header is whole lends nothing from the sample: its damage is in the data.
    if (const JpegSegments::Header own = JpegSegments::walk(damaged); own.valid && own.hasFrame)
        return repairCandidate(source, outPath, chosen);
    // Nothing of a picture in the file: the sample is not what failed.
    if (const JpegSegments::Survey own = JpegSegments::survey(damaged);
        !own.frame.valid && own.scanOffset < 0 && !JpegSalvage::looksLikeScanData(damaged)) {
        qInfo() << "the file holds no JPEG header and no picture data";
        return NothingRecovered;
    }

    const Rebuilt rebuilt = rebuildJpeg(damaged, sample);
    if (rebuilt.code != Success)
        return rebuilt.code;
    const Decoded check = decode(rebuilt.bytes);
    // Tables that do not belong to the data show as undecodable data: a guess, never a result.
    if (check.image.isNull() || check.dataErrors || (rebuilt.borrowedCoding && !check.clean())) {
        qInfo() << (rebuilt.borrowed ? "the sample's header does not fit the damaged scan" : "the file's own header does not decode its scan");
        return rebuilt.borrowed ? UnusableSample : NothingRecovered;
    }
    return pickVerified(candidatesFor(rebuilt.bytes, check, outPath), chosen);
}

} // namespace

int repair(const QString& source, const QString& outPath, const QString& temporaryFolder)
{
    if (!isUsableOutPath(outPath))
        return NotWritable;
    Candidate result;
    const int code = repairCandidate(source, outPath, &result);
    return code == Success ? publish(result.bytes, outPath, result.suffix, temporaryFolder) : code;
}

int rebuild(const QString& source, const QString& sample, const QString& outPath, const QString& temporaryFolder)
{
    if (!isUsableOutPath(outPath))
        return NotWritable;
    Candidate result;
    const int code = rebuildCandidate(source, sample, outPath, &result);
    return code == Success ? publish(result.bytes, outPath, result.suffix, temporaryFolder) : code;
}

int repairToBytes(const QString& source, const QString& outPath, QByteArray* bytes, QString* suffix)
{
    Candidate result;
    const int code = repairCandidate(source, outPath, &result);
    if (code == Success) {
        *bytes = result.bytes;
        *suffix = result.suffix;
    }
    return code;
}

int rebuildToBytes(const QString& source, const QString& samplePath, const QString& outPath, QByteArray* bytes,
                   QString* suffix)
{
    Candidate result;
    const int code = rebuildCandidate(source, samplePath, outPath, &result);
    if (code == Success) {
        *bytes = result.bytes;
        *suffix = result.suffix;
    }
    return code;
}

bool isJpegFileCorrupted(const QString& path)
{
    // A path that names no readable file holds no picture to call damaged.
    QByteArray data;
    if (!SourceFile::readAll(path, kMaxSourceBytes, &data))
        return false;
    if (JpegSegments::looksLikeJpeg(data) && !JpegSegments::endsWithEoi(data))
        return true;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const bool isJpeg = reader.format() == "jpeg";
    WarningCapture warnings;
    return reader.read().isNull() || (isJpeg && warnings.any());
}

bool isBlackAndWhiteImage(const QString& path)
{
    QByteArray data;
    if (!SourceFile::readAll(path, kMaxSourceBytes, &data))
        return false;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    if (image.isGrayscale())
        return true;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    qint64 coloured = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            if (std::max({r, g, b}) - std::min({r, g, b}) > 16)
                ++coloured;
        }
    }
    const qint64 total = qint64(rgb.width()) * rgb.height();
    return coloured * 1000 <= total * 5;
}

} // namespace ImageRepair
