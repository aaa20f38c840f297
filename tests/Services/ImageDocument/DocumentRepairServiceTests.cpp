// The document service executable on ZIP packages and PDFs made here and damaged
// deterministically; results are checked with libzip (CRC of every entry) and qpdf (recovery off).
#include "ServiceProcess.h"

#include <gtest/gtest.h>

#include "QeRepairReportSDK.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QProcess>

#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <functional>
#include <set>

using namespace ImageDocumentTests;

namespace {

// The test sends these two strings as the names of the calls it makes to the service. The quick
// repair takes the source and the output path; the advanced one takes a sample between them. Both
// answer with an array that holds one number: in these tests 0 means a result was written and a
// negative number says why none was.
const QString kRepair = QStringLiteral("repairDocument:outPath:withReply:");
const QString kAdvanced = QStringLiteral("proRepairDucument:samplePath:outPath:withReply:");

// One running service for one test. The last constructor argument is also the folder name that
// starts the expected output paths in the tree comparisons, such as
// "DocumentRepairDataTmp/1Temp.docx", so the two must change together. Tests assert initialised
// before their first call, since replies mean nothing without it.
struct DocumentService : ServiceProcess
{
    DocumentService()
        : ServiceProcess(QStringLiteral("DocumentRepairService"), QStringLiteral("initDocumentRepairSDKLog:logPath:tempPath:withReply:"),
                         QStringLiteral("DocumentRepairDataTmp"))
    {
    }
};

// One entry of a ZIP package, used both to describe what goes into an archive and what was read
// back. data holds the uncompressed bytes. readArchive fills name, data and stored, while link
// keeps its default there, so comparisons of results say nothing about links.
struct Part
{
    QByteArray name;
    QByteArray data;
    // True writes the bytes as they are, false deflates them. expectArchive compares this flag
    // too, so a repair that changes the compression method of a part fails the test.
    bool stored = false;
    // True marks the entry as a Unix symbolic link; data then holds the path the link points to.
    bool link = false;
};

using Parts = QList<Part>;

// Makes lines that differ only in their number, so deflate shrinks them well and yet every line
// can be told from the others. The seed keeps parts apart: the body made from "document" can't be
// mistaken for the one made from "sample". Callers that damage a part need enough lines for its
// compressed data to reach past byte 48, where damagePart stops writing.
QByteArray text(const char* seed, int lines)
{
    QByteArray b;
    for (int i = 0; i < lines; ++i)
        b += QByteArray(seed) + " line " + QByteArray::number(i) + " of a document that compresses well\n";
    return b;
}

// The argument goes in just before the closing tag, so two lists can mean the same to a reader and
// still differ in their bytes. sampleDocx uses that to show which of two packages a content types
// part came from.
QByteArray docxTypes(const QByteArray& comment)
{
    return "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"bin\" ContentType=\"application/octet-stream\"/>"
        + comment + "</Types>";
}

// A minimal Word package whose order the tests rely on: {0} is the content types, {1} the package
// relationships, {2} the document body and {3} a stored binary part. Inserting a part in front of
// these would silently change what without() drops and what sampleDocx replaces. The static list
// is built once and handed out by reference, so callers that change it must copy it first.
const Parts& docxParts()
{
    static const Parts parts = {
        {"[Content_Types].xml", docxTypes("")},
        {"_rels/.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>"},
        {"word/document.xml", text("document", 400)},
        {"word/media/image1.bin", text("media", 50), true},
    };
    return parts;
}

// OpenDocument wants "mimetype" as the first entry and uncompressed, so that the type can be read
// at a fixed place in the file. The order and the stored flag here are therefore part of what the
// tests check after a repair.
const Parts& odtParts()
{
    static const Parts parts = {
        {"mimetype", "application/vnd.oasis.opendocument.text", true},
        {"content.xml", text("content", 200)},
        {"META-INF/manifest.xml", "<?xml version=\"1.0\"?><manifest:manifest/>"},
    };
    return parts;
}

// A package written by libzip, with its central directory.
QByteArray libzipArchive(const Parts& parts)
{
    QTemporaryDir dir;
    // libzip works on a file path here, so the archive is built in a temporary folder and read
    // back into memory. The folder and the file go away when the function returns.
    const QByteArray path = QFile::encodeName(dir.filePath("a.zip"));
    int error = 0;
    zip_t* za = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const Part& p : parts) {
        // The final 0 tells libzip not to free the buffer, which stays the property of the part.
        // The bytes are read when the archive is closed, not here, so the list of parts has to
        // stay alive and unchanged until zip_close returns.
        zip_source_t* src = zip_source_buffer(za, p.data.constData(), zip_uint64_t(p.data.size()), 0);
        const zip_int64_t i = zip_file_add(za, p.name.constData(), src, ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(za, zip_uint64_t(i), p.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
        // ZIP keeps the Unix mode in the upper sixteen bits of the external attributes. S_IFLNK |
        // 0777 is 0xA1FF, so the shifted value is 0xA1FF0000, and an unpacker that honours it
        // would create a link instead of a file.
        if (p.link)
            zip_file_set_external_attributes(za, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, zip_uint32_t(S_IFLNK | 0777) << 16);
    }
    // Compression and writing happen in this call. Before it there is no finished file, so the
    // read must come after.
    zip_close(za);
    return readFile(dir.filePath("a.zip"));
}

// The archive cut where its central directory starts, as a copy interrupted near its end leaves it.
QByteArray withoutCentralDirectory(const QByteArray& zip)
{
    // The end record is the last structure of the archive, hence the search from the back. Its
    // bytes 16 to 19 hold the offset of the central directory, lowest byte first. Everything
    // before that offset is kept: local headers and data of all parts stay whole, and only the
    // index to them is gone. The last byte is widened to an unsigned type because shifting a value
    // of 128 or more by 24 would not fit a signed int.
    const qsizetype end = zip.lastIndexOf("PK\x05\x06");
    const auto* p = reinterpret_cast<const uchar*>(zip.constData() + end + 16);
    const qsizetype directory = qsizetype(p[0] | (p[1] << 8) | (p[2] << 16) | (quint32(p[3]) << 24));
    return zip.left(directory);
}

// ZIP numbers are stored lowest byte first whatever the machine does, so the bytes are split by
// hand: 0x0008 is appended as 08 00.
void le16(QByteArray& b, quint16 v)
{
    b.append(char(v & 0xFF)).append(char(v >> 8));
}

// The low half goes first, again as ZIP wants it: 0x04034B50 comes out as 50 4B 03 04, the bytes
// "PK" 3 4.
void le32(QByteArray& b, quint32 v)
{
    le16(b, quint16(v & 0xFFFF));
    le16(b, quint16(v >> 16));
}

QByteArray rawDeflate(const QByteArray& data)
{
    // Negative window bits make zlib write a bare deflate stream without its own header and
    // checksum, which is the form a ZIP entry holds. With a positive value the extra two bytes in
    // front would make every part unreadable.
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest size the result can have, so a single call with Z_FINISH is
    // enough and no loop over output blocks is needed. The array is cut to the bytes really
    // produced afterwards; without that, the padding would be taken for part of the entry.
    QByteArray out(qsizetype(deflateBound(&zs, uLong(data.size()))), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// A package written as a stream: sizes and CRC only in a descriptor after each part's data, and
// no central directory (the writer never finished).
QByteArray streamedArchive(const Parts& parts)
{
    QByteArray b;
    for (const Part& p : parts) {
        // The header is written before the sizes are known to a streaming writer, but this
        // function needs both forms of the data: the descriptor states the size of the compressed
        // bytes and the size and CRC of the original ones. For a stored part the two sizes are
        // equal.
        const QByteArray data = p.stored ? p.data : rawDeflate(p.data);
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(p.data.constData()), uInt(p.data.size())));
        b += "PK\x03\x04";
        le16(b, 20);
        // Bit 3 of the flags announces that CRC and sizes follow the data. It is what makes the
        // zeros written further down legal, and what tells a reader to look for the descriptor.
        le16(b, 0x0008);
        le16(b, p.stored ? 0 : 8);
        le16(b, 0);
        // The date field packs day, month and years since 1980: 0x21 is day 1 plus month 1 shifted
        // left by 5, so 1 January 1980. A plain zero would be day 0 of month 0.
        le16(b, 0x21);
        // These three zeros stand where the CRC, the compressed size and the uncompressed size
        // would be. A reader can't step over the data by adding a length: for a deflated part it
        // can inflate to the end of the stream, for a stored part it has to find the descriptor
        // that follows.
        le32(b, 0);
        le32(b, 0);
        le32(b, 0);
        le16(b, quint16(p.name.size()));
        le16(b, 0);
        // The data follows the name directly because the extra field length above is 0. The
        // signature before the three values is optional in the format; it is written here, and it
        // gives a search something to look for.
        b += p.name + data + "PK\x07\x08";
        le32(b, crc);
        le32(b, quint32(data.size()));
        le32(b, quint32(p.data.size()));
    }
    return b;
}

// Reads every entry with libzip, which fails a read whose CRC does not match; the entries in order.
Parts readArchive(const QString& path, QString* problem)
{
    // The result is returned even when something failed, and problem is written only on a failure.
    // Callers start with an empty string and check it before they trust the parts. When several
    // entries fail, the message names the last of them.
    Parts parts;
    int error = 0;
    // ZIP_CHECKCONS makes libzip compare the local headers with the central directory while
    // opening. A repaired archive whose index disagrees with its entries is then refused here
    // instead of passing because only one side was read.
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!za) {
        *problem = QStringLiteral("libzip cannot open it: %1").arg(error);
        return parts;
    }
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(za, zip_uint64_t(i), 0, &st);
        QByteArray data(qsizetype(st.size), '\0');
        zip_file_t* f = zip_fopen_index(za, zip_uint64_t(i), 0);
        const zip_int64_t got = f ? zip_fread(f, data.data(), st.size) : -1;
        char extra = 0;
        // Reading past the end is where libzip compares the CRC.
        const zip_int64_t after = f ? zip_fread(f, &extra, 1) : -1;
        if (f)
            zip_fclose(f);
        // An entry that can't be opened gives -1 for both reads and so fails the first comparison.
        // An empty entry passes with 0 bytes read and 0 after it. The CRC is also worked out once
        // more from the bytes received, so the check does not hang on the library's own comparison
        // alone.
        if (got != zip_int64_t(st.size) || after != 0
            || st.crc != quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()))))
            *problem = QStringLiteral("entry %1 does not read back").arg(QString::fromUtf8(st.name));
        // The entry is added even if it did not read back, which keeps the positions in the list
        // equal to those in the archive.
        parts.append({st.name, data, st.comp_method == ZIP_CM_STORE});
    }
    zip_close(za);
    return parts;
}

// Compares name, bytes and compression method position by position, so the order of the parts
// counts as well. The size assertion leaves only this function when it fails; the calling test
// goes on with its remaining checks.
void expectArchive(const QString& path, const Parts& expected)
{
    QString problem;
    const Parts got = readArchive(path, &problem);
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    ASSERT_EQ(got.size(), expected.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].name, expected[i].name);
        EXPECT_EQ(got[i].data, expected[i].data) << expected[i].name.constData();
        EXPECT_EQ(got[i].stored, expected[i].stored) << expected[i].name.constData();
    }
}

// Positions refer to the full list, not to what is left after an earlier drop:
// without(docxParts(), {0, 1}) keeps the document body and the media part. The order of the rest
// does not change, as expectArchive needs.
Parts without(const Parts& parts, std::initializer_list<int> dropped)
{
    Parts kept;
    for (int i = 0; i < parts.size(); ++i)
        if (std::find(dropped.begin(), dropped.end(), i) == dropped.end())
            kept.append(parts[i]);
    return kept;
}

// Flips bytes in the middle of the named part's stored data.
QByteArray damagePart(QByteArray zip, const QByteArray& name)
{
    // The first place the name occurs is the local header, because the central directory lies
    // behind all the data. In a streamed archive, which has no extra field, the eight bytes
    // changed are 40 to 47 of the part's data. Inverting a byte changes it whatever its value, so
    // the damage can't fall on bytes that happen to be right already. The header stays whole, and
    // the part is still found but fails its check.
    const qsizetype at = zip.indexOf(name);
    for (int i = 0; i < 8; ++i)
        zip[at + name.size() + 40 + i] = char(~zip[at + name.size() + 40 + i]);
    return zip;
}

// Works on its own copy and returns it. The range must lie inside the array. Four bytes from 0
// wipe just the signature of the first local header, so a scan no longer sees that part. Forty
// bytes cover the 30 fixed header bytes and the first ten characters of the name.
QByteArray zeroed(QByteArray b, qsizetype from, qsizetype length)
{
    std::fill(b.begin() + from, b.begin() + from + length, '\0');
    return b;
}

// A PDF of the given objects, numbered from 1 (the first the catalog), with a correct
// cross-reference table.
QByteArray pdfOf(const QList<QByteArray>& objects)
{
    // Objects are numbered by their position in the list, and references inside them are plain
    // text, so a caller has to count: the fifth entry is "5 0 R". Moving an entry breaks every
    // reference to it without any error here.
    QByteArray b = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended. The header is 9 bytes long, so object
        // 1 starts at offset 9, which is where pdf_offsets_shifted inserts its comment.
        offsets.append(b.size());
        b += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = b.size();
    // The table has one entry more than there are objects, because entry 0 is the head of the free
    // list. A PDF reader jumps to an entry by multiplying, so each one must be exactly 20 bytes:
    // ten digits, a space, five digits, a space, the letter, a space and the line feed.
    b += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets)
        b += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    b += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref)
        + "\n%%EOF\n";
    return b;
}

// A one-page PDF with a correct cross-reference table; damage() may break it.
QByteArray pdf()
{
    // "(Mended)" is the mark that pdfProblem looks for after a repair, so the text must stay the
    // same in both places. The stream's /Length counts this string alone, without the line feeds
    // around it.
    const QByteArray content = "BT /F1 12 Tf 20 100 Td (Mended) Tj ET";
    return pdfOf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    });
}

QByteArray withStartXref(QByteArray b, qint64 offset)
{
    // The number begins 10 bytes after the start of "startxref\n" and ends at the next line feed.
    // The last occurrence is used, as a reader would. Since the cross-reference table lies before
    // it, a number of a different length shifts nothing the table points to.
    const qsizetype at = b.lastIndexOf("startxref\n") + 10;
    const qsizetype end = b.indexOf('\n', at);
    return b.replace(at, end - at, QByteArray::number(offset));
}

// Opens with recovery off: a rebuilt file must need none. Empty when it opens cleanly.
QString pdfProblem(const QString& path)
{
    // qpdf reports most faults by throwing, so the whole check sits in one try block and the
    // message of the exception becomes the result.
    try {
        QPDF q;
        // This keeps warnings off the error output, but qpdf still records them, and the last
        // check asks for them.
        q.setSuppressWarnings(true);
        // By default qpdf rebuilds a broken cross-reference table on its own. Left on, that would
        // hide exactly the fault the repair had to remove.
        q.setAttemptRecovery(false);
        q.processFile(QFile::encodeName(path).constData());
        const auto pages = QPDFPageDocumentHelper(q).getAllPages();
        if (pages.size() != 1)
            return QStringLiteral("%1 pages").arg(pages.size());
        QPDFObjectHandle page = pages[0].getObjectHandle();
        const auto data = page.getKey("/Contents").getStreamData();
        const std::string content(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        if (content.find("(Mended)") == std::string::npos)
            return QStringLiteral("the page content is lost");
        // qpdf reads an object when it is first asked about. Asking each one whether it is null
        // forces that read, so an offset that leads nowhere shows up here and not only for the
        // objects the page happened to use. The warnings are looked at after this loop for the
        // same reason.
        for (auto& object : q.getAllObjects())
            (void)object.isNull();
        if (q.anyWarnings())
            return QStringLiteral("warnings with recovery off");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// What the report analyzer finds wrong with a document's header or structure, as the health
// report would show it; empty when nothing, or when it has no check for the format.
std::string structuralFaults(const QString& path)
{
    // The caller states the size of the structure it was built with and a time limit of 30
    // seconds. All other options stay zero through the braces.
    qe_repair_report_options options{};
    options.structSize = sizeof options;
    options.timeoutMs = 30000;
    // One MiB filled with zeros. The report is later read as a C string, so the zeros after it
    // also mark its end.
    std::vector<char> report(1 << 20);
    size_t required = 0;
    const QByteArray native = QFile::encodeName(path);
    const int32_t result = qe_repair_report_analyze(native.constData(), &options, report.data(), report.size(), &required);
    // A format without checks counts as no fault, so the tests can call this for every package
    // they write. Any other failure of the analyzer returns a text, which makes the comparison
    // with "" fail instead of passing unnoticed.
    if (result == QE_REPAIR_REPORT_UNSUPPORTED)
        return {};
    if (result != QE_REPAIR_REPORT_OK)
        return "analyzer result " + std::to_string(result);
    QStringList faults;
    // Issues of other dimensions are left out: a small test document may well be remarked on for
    // things that have nothing to do with the repair.
    for (const QJsonValue& issue : QJsonDocument::fromJson(report.data()).object().value("issues").toArray()) {
        const QString dimension = issue.toObject().value("dimension").toString();
        if (dimension == "header" || dimension == "structure")
            faults << issue.toObject().value("code").toString();
    }
    return faults.join(' ').toStdString();
}

// One row of the quick repair table: what the user's file is called, what is in it, where the
// result should go and what must come of it. bytes is a function, so a row's file is built when
// its test runs and not while the table is set up.
struct QuickCase
{
    const char* name;
    const char* sourceName;
    std::function<QByteArray()> bytes;
    const char* outName;
    // The reply expected. In this table 0 stands for a written result, -1 for a type of file the
    // service does not repair, and -2 for a document from which no usable result can be made.
    int code;
    std::function<void(const QString& written)> check; // null: nothing may be written
};

class DocumentQuickRepairTest : public ::testing::TestWithParam<QuickCase>
{
};

// Runs one row against its own service. Besides the reply it checks three things that hold for
// success and failure alike: the source keeps its digest, no file appears except the expected one,
// and the expected one appears only when the row has a check.
TEST_P(DocumentQuickRepairTest, RebuildsWhatChecksOutAndWritesNothingElse)
{
    const QuickCase& c = GetParam();
    DocumentService s;
    ASSERT_TRUE(s.initialised);
    const QString source = s.userFile(c.sourceName);
    ASSERT_TRUE(writeFile(source, c.bytes()));
    const QByteArray before = digest(source);
    // Taken after the source is written and before the call, so any difference found later was
    // made by the service.
    const QSet<QString> treeBefore = s.tree();

    EXPECT_EQ(s.call(kRepair, {source, s.saveFile(c.outName)}), QJsonArray{c.code});

    EXPECT_EQ(digest(source), before);
    QSet<QString> expected = treeBefore;
    if (c.check)
        expected.insert(QStringLiteral("DocumentRepairDataTmp/") + c.outName);
    // The whole tree is compared, not just the output path. A forgotten temporary file or a
    // half-written result after a refusal fails the test here.
    EXPECT_EQ(s.tree(), expected);
    if (c.check) {
        c.check(s.saveFile(c.outName));
        EXPECT_EQ(structuralFaults(s.saveFile(c.outName)), "");
    }
}

// The name's ending picks the kind of repair, in either case, as "report.DOCX" shows; a text file
// or a name without an ending is answered with -1. A startxref of 17 points into object 1: that
// object starts at 9 and "1 0 obj\n" takes 8 bytes. The inserted comment is 19 bytes long, so
// every offset in that file is 19 too small. The final lambda names the tests; gtest wants these
// names unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentQuickRepairTest,
    ::testing::Values(
        QuickCase{"docx_without_central_directory", "report.docx", [] { return withoutCentralDirectory(libzipArchive(docxParts())); },
                  "1Temp.docx", 0, [](const QString& out) { expectArchive(out, docxParts()); }},
        QuickCase{"docx_streamed_without_central_directory", "report.DOCX", [] { return streamedArchive(docxParts()); }, "1Temp.docx",
                  0, [](const QString& out) { expectArchive(out, docxParts()); }},
        QuickCase{"docx_one_part_damaged", "report.docx",
                  [] { return damagePart(withoutCentralDirectory(libzipArchive(docxParts())), "word/document.xml"); }, "1Temp.docx", 0,
                  [](const QString& out) { expectArchive(out, without(docxParts(), {2})); }},
        QuickCase{"docx_streamed_one_part_damaged", "report.docx", [] { return damagePart(streamedArchive(docxParts()), "word/document.xml"); },
                  "1Temp.docx", 0, [](const QString& out) { expectArchive(out, without(docxParts(), {2})); }},
        // The damage takes "[Content_Types].xml", without which no reader opens the package: the
        // quick repair refuses it, the advanced repair takes the part from a sample.
        QuickCase{"docx_start_zeroed", "report.docx", [] { return zeroed(libzipArchive(docxParts()), 0, 40); }, "1Temp.docx", -2, {}},
        QuickCase{"docx_relationships_part_damaged", "report.docx",
                  [] { return damagePart(withoutCentralDirectory(libzipArchive(docxParts())), "_rels/.rels"); }, "1Temp.docx", -2, {}},
        QuickCase{"intact_docx", "report.docx", [] { return libzipArchive(docxParts()); }, "1Temp.docx", 0,
                  [](const QString& out) { expectArchive(out, docxParts()); }},
        QuickCase{"intact_odt_keeps_mimetype_stored", "notes.odt", [] { return libzipArchive(odtParts()); }, "1Temp.odt", 0,
                  [](const QString& out) { expectArchive(out, odtParts()); }},
        QuickCase{"docx_nothing_left", "report.docx", [] { return libzipArchive(docxParts()).replace(QByteArray("PK\x03\x04"), QByteArray("PK\0\0", 4)); }, "1Temp.docx", -2, {}},
        QuickCase{"docx_empty", "report.docx", [] { return QByteArray(); }, "1Temp.docx", -2, {}},
        QuickCase{"pdf_bad_startxref", "paper.pdf", [] { return withStartXref(pdf(), 17); }, "1Temp.pdf", 0,
                  [](const QString& out) { EXPECT_EQ(pdfProblem(out), QString()); }},
        QuickCase{"pdf_startxref_past_end", "paper.pdf", [] { return withStartXref(pdf(), 999999); }, "1Temp.pdf", 0,
                  [](const QString& out) { EXPECT_EQ(pdfProblem(out), QString()); }},
        QuickCase{"pdf_offsets_shifted", "paper.pdf", [] { return pdf().insert(9, QByteArray("% inserted comment\n")); }, "1Temp.pdf", 0,
                  [](const QString& out) { EXPECT_EQ(pdfProblem(out), QString()); }},
        QuickCase{"pdf_cut_before_xref", "paper.pdf", [] { const QByteArray b = pdf(); return b.left(b.indexOf("xref\n")); }, "1Temp.pdf", 0,
                  [](const QString& out) { EXPECT_EQ(pdfProblem(out), QString()); }},
        QuickCase{"pdf_no_objects", "paper.pdf", [] { return QByteArray("%PDF-1.4\nnothing here\n%%EOF\n"); }, "1Temp.pdf", -2, {}},
        QuickCase{"txt", "notes.txt", [] { return text("plain", 20); }, "1Temp.txt", -1, {}},
        QuickCase{"txt_named_like_nothing", "README", [] { return text("plain", 20); }, "1Temp.", -1, {}}),
    [](const ::testing::TestParamInfo<QuickCase>& info) { return std::string(info.param.name); });

// Parts a package cannot be opened without come from the sample when the damage took them.
struct AdvancedCase
{
    const char* name;
    const char* sourceName;
    // Both functions build full files. The sample is written next to the source under the same
    // name with "sample-" in front, so the two share their ending.
    std::function<QByteArray()> damaged;
    std::function<QByteArray()> sample;
    const char* outName;
    int code;
    std::function<Parts()> expected; // null: nothing may be written
};

class DocumentAdvancedRepairTest : public ::testing::TestWithParam<AdvancedCase>
{
};

// Like the quick repair test, with a second user file. The sample must come through as untouched
// as the source, because it too belongs to the user. A row without an expected list must leave the
// tree exactly as it was.
TEST_P(DocumentAdvancedRepairTest, BorrowsLostPackagePartsFromTheSample)
{
    const AdvancedCase& c = GetParam();
    DocumentService s;
    ASSERT_TRUE(s.initialised);
    const QString source = s.userFile(c.sourceName);
    const QString sample = s.userFile(QStringLiteral("sample-") + c.sourceName);
    ASSERT_TRUE(writeFile(source, c.damaged()));
    ASSERT_TRUE(writeFile(sample, c.sample()));
    const QByteArray sourceBefore = digest(source);
    const QByteArray sampleBefore = digest(sample);
    const QSet<QString> treeBefore = s.tree();

    EXPECT_EQ(s.call(kAdvanced, {source, sample, s.saveFile(c.outName)}), QJsonArray{c.code});

    EXPECT_EQ(digest(source), sourceBefore);
    EXPECT_EQ(digest(sample), sampleBefore);
    QSet<QString> expected = treeBefore;
    if (c.expected)
        expected.insert(QStringLiteral("DocumentRepairDataTmp/") + c.outName);
    EXPECT_EQ(s.tree(), expected);
    if (c.expected) {
        expectArchive(s.saveFile(c.outName), c.expected());
        EXPECT_EQ(structuralFaults(s.saveFile(c.outName)), "");
    }
}

// A package with the same part names as docxParts but a marked content types list and a different
// body. A result holding the marked list together with the original body proves that the lost part
// was borrowed and the surviving one was not replaced.
Parts sampleDocx()
{
    Parts parts = docxParts();
    parts[0].data = docxTypes("<!-- sample -->");
    parts[2].data = text("sample", 30);
    return parts;
}

// Wiping the first four bytes hides the content types, which the expected list then takes from the
// sample and puts first. In "nothing_lost" the expected parts are all the original ones: a sample
// is not used where nothing needs it. A sample that is no ZIP gives -4, which sets it apart from a
// source that can't be repaired.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentAdvancedRepairTest,
    ::testing::Values(
        AdvancedCase{"docx_lost_content_types", "report.docx", [] { return zeroed(withoutCentralDirectory(libzipArchive(docxParts())), 0, 4); },
                     [] { return libzipArchive(sampleDocx()); }, "2Temp.docx", 0,
                     [] { return Parts{sampleDocx()[0]} + without(docxParts(), {0}); }},
        AdvancedCase{"docx_lost_both_package_parts", "report.docx",
                     [] {
                         // The search for the second local header starts at 4 to step over the
                         // first signature. It runs on the intact archive, because both positions
                         // are needed before either is wiped.
                         const QByteArray zip = libzipArchive(docxParts());
                         return zeroed(zeroed(zip, 0, 4), zip.indexOf("PK\x03\x04", 4), 4);
                     },
                     [] { return libzipArchive(sampleDocx()); }, "2Temp.docx", 0,
                     [] { return Parts{sampleDocx()[0], sampleDocx()[1]} + without(docxParts(), {0, 1}); }},
        AdvancedCase{"odt_lost_mimetype", "notes.odt", [] { return zeroed(libzipArchive(odtParts()), 0, 4); },
                     [] { return libzipArchive(odtParts()); }, "2Temp.odt", 0, [] { return odtParts(); }},
        AdvancedCase{"nothing_lost", "report.docx", [] { return withoutCentralDirectory(libzipArchive(docxParts())); },
                     [] { return libzipArchive(sampleDocx()); }, "2Temp.docx", 0, [] { return docxParts(); }},
        AdvancedCase{"sample_not_a_package", "report.docx", [] { return zeroed(libzipArchive(docxParts()), 0, 4); },
                     [] { return text("not a zip", 10); }, "2Temp.docx", -4, {}},
        AdvancedCase{"txt", "notes.txt", [] { return text("plain", 10); }, [] { return text("plain", 10); }, "2Temp.txt", -1, {}}),
    [](const ::testing::TestParamInfo<AdvancedCase>& info) { return std::string(info.param.name); });

TEST(DocumentRepairServiceTest, AZipIsOpenedIntoTheFolderNamedByTheOutPathWithoutEscaping)
{
    DocumentService s;
    ASSERT_TRUE(s.initialised);
    // An absolute path inside the test's own root. If the service did follow it, the file would
    // turn up where the test can see it and nothing outside the test folder would be touched.
    const QString escape = s.root() + QStringLiteral("/abs.txt");
    // Three harmless entries, then one for each way out of the target folder: a leading "..", a
    // ".." behind a folder name, a backslash, an absolute path, and two symbolic links, one
    // deflated and one stored.
    const Parts parts = {
        {"top.txt", text("top", 10)},
        {"dir/", ""},
        {"dir/ok.txt", text("ok", 10), true},
        {"../x.txt", "escaped one level"},
        {"a/../../y.txt", "escaped through a folder"},
        {"..\\w.txt", "escaped with a backslash"},
        {escape.toUtf8(), "absolute"},
        {"link", "/etc/passwd", false, true},
        {"dir/link2", "../../..", true, true},
    };
    const QString source = s.userFile("photos.zip");
    ASSERT_TRUE(writeFile(source, libzipArchive(parts)));
    const QByteArray before = digest(source);
    // The application makes the folder before it asks.
    const QString stamp = QStringLiteral("1765000000.250000");
    // The folder must be there before the tree is recorded, otherwise it would count as something
    // the service made.
    ASSERT_TRUE(QDir().mkpath(s.saveFile(stamp)));
    const QSet<QString> treeBefore = s.tree();

    // The output path ends in ".zip", yet no such file is expected. The entries go into the folder
    // of the same name without the ending.
    EXPECT_EQ(s.call(kRepair, {source, s.saveFile(stamp + ".zip")}), QJsonArray{0});

    const QString folder = QStringLiteral("DocumentRepairDataTmp/") + stamp;
    const QSet<QString> extracted{folder + "/top.txt", folder + "/dir", folder + "/dir/ok.txt"};
    // Exactly three new entries: two files and the folder between them. "../x.txt" would have
    // landed beside the stamp folder and the links inside it, so comparing the whole tree covers
    // them all at once. The reply is still 0, since refused entries do not make the rest fail.
    EXPECT_EQ(s.tree(), treeBefore + extracted);
    EXPECT_EQ(readFile(s.saveFile(stamp + "/top.txt")), parts[0].data);
    EXPECT_EQ(readFile(s.saveFile(stamp + "/dir/ok.txt")), parts[2].data);
    EXPECT_FALSE(QFileInfo(escape).exists());
    EXPECT_EQ(digest(source), before);
}

TEST(DocumentRepairServiceTest, ADamagedZipGivesEveryEntryThatChecksOutAndKeepsExistingFiles)
{
    DocumentService s;
    ASSERT_TRUE(s.initialised);
    const Parts parts = {{"a.txt", text("a", 50)}, {"b.txt", text("b", 50)}, {"c.txt", text("c", 50)}};
    const QString source = s.userFile("archive.ZIP");
    // Without a central directory the service has to find the entries by their local headers, and
    // "b.txt" fails its check on the way. One archive thus covers a good entry, a damaged one and
    // one whose target exists already.
    ASSERT_TRUE(writeFile(source, damagePart(withoutCentralDirectory(libzipArchive(parts)), "b.txt")));
    const QString stamp = QStringLiteral("1765000001.000001");
    ASSERT_TRUE(QDir().mkpath(s.saveFile(stamp)));
    ASSERT_TRUE(writeFile(s.saveFile(stamp + "/c.txt"), "already here"));

    // Success means that something was recovered, not that everything was: one entry is lost and
    // one is skipped here, and the reply is 0 all the same.
    EXPECT_EQ(s.call(kRepair, {source, s.saveFile(stamp + ".zip")}), QJsonArray{0});

    EXPECT_EQ(readFile(s.saveFile(stamp + "/a.txt")), parts[0].data);
    EXPECT_FALSE(QFile::exists(s.saveFile(stamp + "/b.txt")));
    EXPECT_EQ(readFile(s.saveFile(stamp + "/c.txt")), "already here");
    // Hidden entries are listed too, so a leftover whose name starts with a dot is found as well.
    EXPECT_TRUE(QDir(s.temporaryFolder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// Lack of permission gets its own code, -5, so that it is not reported as a document beyond
// repair, -2. Both kinds of repair are asked, the advanced one with the locked file as its own
// sample. Root passes over file permissions, so the test has nothing to show there and is skipped.
TEST(DocumentRepairServiceTest, ADocumentThatMayNotBeReadIsToldApart)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "every file is readable to root";
    DocumentService s;
    ASSERT_TRUE(s.initialised);
    const QString source = s.userFile("locked.pdf");
    ASSERT_TRUE(writeFile(source, pdf()));
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0), 0);
    const QSet<QString> before = s.tree();
    EXPECT_EQ(s.call(kRepair, {source, s.saveFile("1Temp.pdf")}), QJsonArray{-5});
    EXPECT_EQ(s.call(kAdvanced, {source, source, s.saveFile("2Temp.pdf")}), QJsonArray{-5});
    EXPECT_EQ(s.tree(), before);
}

TEST(DocumentRepairServiceTest, NeverWritesOverAnExistingFileOrTheSource)
{
    DocumentService s;
    ASSERT_TRUE(s.initialised);
    const QString source = s.userFile("report.docx");
    ASSERT_TRUE(writeFile(source, withoutCentralDirectory(libzipArchive(docxParts()))));
    const QByteArray before = digest(source);
    ASSERT_TRUE(writeFile(s.saveFile("1Temp.docx"), "earlier"));
    // An existing output file is refused with -3 although the source could be repaired. The same
    // answer is expected when the output path is the source itself, for packages and for PDFs,
    // which shows the rule for both formats.
    EXPECT_EQ(s.call(kRepair, {source, s.saveFile("1Temp.docx")}), QJsonArray{-3});
    EXPECT_EQ(readFile(s.saveFile("1Temp.docx")), "earlier");
    EXPECT_EQ(s.call(kRepair, {source, source}), QJsonArray{-3});
    EXPECT_EQ(digest(source), before);
    const QString pdfSource = s.userFile("paper.pdf");
    ASSERT_TRUE(writeFile(pdfSource, withStartXref(pdf(), 3)));
    EXPECT_EQ(s.call(kRepair, {pdfSource, pdfSource}), QJsonArray{-3});
    EXPECT_EQ(readFile(pdfSource), withStartXref(pdf(), 3));
    EXPECT_TRUE(QDir(s.temporaryFolder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

} // namespace

namespace {

// Declared here because the next test uses it and its definition stands further down. Blocks of
// the unnamed namespace in one file are the same namespace, so the two belong together.
QString dangling(const Parts& parts);

// Damage anywhere: a byte flipped at each of many places in a package without its central
// directory. Every answer is a valid archive of untouched parts, or nothing; the content types
// alone may be rebuilt from what survives of them, naming every part.
TEST(DocumentRepairServiceTest, AFlippedByteAnywhereGivesCheckedPartsOrNothing)
{
    DocumentService s;
    ASSERT_TRUE(s.initialised);
    // A package whose content types list names no part: the repair gives every part a type.
    Parts untyped = docxParts();
    // The list is well-formed but gives no type to anything. dangling() would complain about every
    // part if the repair copied it unchanged, so each successful round also proves that types were
    // added.
    untyped[0].data = "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
    const QByteArray intact = withoutCentralDirectory(libzipArchive(untyped));
    int step = 0;
    // Adding 1 to the quotient keeps the step above zero and the number of rounds at 48 or below.
    // An archive of 2000 bytes gives a step of 42 and 48 offsets, spread over headers, names and
    // data alike.
    for (qsizetype at = 0; at < intact.size(); at += intact.size() / 48 + 1, ++step) {
        QByteArray damaged = intact;
        // XOR with a value other than zero changes the byte whatever it was, so no round runs on
        // an intact file.
        damaged[at] = char(damaged[at] ^ 0x5A);
        const QString source = s.userFile(QStringLiteral("flip%1.docx").arg(step));
        ASSERT_TRUE(writeFile(source, damaged));
        // Every round has its own output name. A result left by an earlier round would otherwise
        // be answered with -3, because existing files are never written over.
        const QString out = s.saveFile(QStringLiteral("%1Temp.docx").arg(step));
        const QJsonArray reply = s.call(kRepair, {source, out});
        ASSERT_EQ(reply.size(), 1) << "offset " << at;
        const int code = reply.at(0).toInt();
        // Other codes would be wrong for this input: the type is known, the target is free and the
        // file can be read. The next check ties the code to the file, which must exist exactly
        // when the answer is 0.
        ASSERT_TRUE(code == 0 || code == -2) << "offset " << at << " code " << code;
        EXPECT_EQ(code == 0, QFile::exists(out)) << "offset " << at;
        if (code != 0)
            continue;
        QString problem;
        const Parts got = readArchive(out, &problem);
        EXPECT_TRUE(problem.isEmpty()) << "offset " << at << ": " << problem.toStdString();
        for (const Part& p : got) {
            // A flipped byte may fall into a name. The part must then be dropped or come back
            // under its true name; a name that was never in the package ends the test.
            const auto original = std::find_if(untyped.begin(), untyped.end(), [&](const Part& o) { return o.name == p.name; });
            ASSERT_NE(original, untyped.end()) << "offset " << at << " invented " << p.name.constData();
            // The content types are the one part the repair may rewrite, so their bytes are not
            // compared. They are judged below by whether every part has a type.
            if (p.name != "[Content_Types].xml") {
                EXPECT_EQ(p.data, original->data) << "offset " << at;
            }
        }
        EXPECT_EQ(dangling(got), QString()) << "offset " << at;
    }
    EXPECT_TRUE(QDir(s.temporaryFolder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

} // namespace

namespace {

// Office packages as office suites write them, small: a workbook of three sheets (a summary sums
// the first), a document body of paragraphs, a deck of slides.
const char kMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char kRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// The beginnings of the long type names. relationships() and contentTypes() put them in front of
// the short names in the tables, so a test that compares a full type has to add kOfficeType
// itself.
const char kRelType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const char kOfficeType[] = "application/vnd.openxmlformats-officedocument.";
// Counts the heading as well: one row of titles and 200 rows of amounts, numbered 2 to 201. The
// range B2:B201 in the workbook's name and formula is written out as text and must follow this
// number.
constexpr int kRows = 201;
constexpr int kParagraphs = 200;

// Takes pairs of a part path without its leading slash and the end of its type. The two defaults
// make every .xml part "application/xml", so a part whose override is lost still has a type,
// though the wrong one; tests that care about that ask typeOf instead of dangling.
QByteArray contentTypes(const QList<std::pair<QByteArray, QByteArray>>& overrides)
{
    QByteArray b = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                   "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                   "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    for (const auto& [part, type] : overrides)
        b += "<Override PartName=\"/" + part + "\" ContentType=\"" + kOfficeType + type + "\"/>";
    return b + "</Types>";
}

// Ids are given by position, starting at rId1. The parts that use them write the id as text, so
// the order of the pairs is part of the package: the workbook's r:id="rId2" means the second pair.
QByteArray relationships(const QList<std::pair<QByteArray, QByteArray>>& typeAndTarget)
{
    QByteArray b = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (int i = 0; i < typeAndTarget.size(); ++i)
        b += "<Relationship Id=\"rId" + QByteArray::number(i + 1) + "\" Type=\"" + kRelType + typeAndTarget[i].first + "\" Target=\""
            + typeAndTarget[i].second + "\"/>";
    return b + "</Relationships>";
}

// The text sits in the cell itself, so these workbooks need no shared strings part. It is inserted
// as it is; a caller must not pass characters that XML treats specially.
QByteArray inlineCell(const QByteArray& ref, const QByteArray& text)
{
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

// Three sheets tied together in several ways: Summary has a formula over Data, one defined name
// refers to Data, another belongs to the third sheet by its index, and the third sheet is the
// active one. Losing Data therefore forces changes all through workbook.xml. Tests reach into the
// list by position: 5 is sheet3.xml with the formula, and the last entry is sheet1.xml.
Parts xlsxParts()
{
    QByteArray data = QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"") + kMain + "\"><sheetData><row r=\"1\">"
        + inlineCell("A1", "Item") + inlineCell("B1", "Amount") + "</row>";
    for (int r = 2; r <= kRows; ++r) {
        const QByteArray n = QByteArray::number(r);
        // Each row has a text and a number of its own, for example "Item 2" and 49 in row 2. Rows
        // kept after a repair can so be compared with the originals byte by byte.
        data += "<row r=\"" + n + "\">" + inlineCell("A" + n, "Item " + n) + "<c r=\"B" + n + "\"><v>" + QByteArray::number(r + 47) + "</v></c></row>";
    }
    data += "</sheetData></worksheet>";
    // Left open on purpose: it is the common beginning of the two small sheets, and each adds its
    // row and the closing tags below.
    const QByteArray sheet = QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"") + kMain + "\"><sheetData>";
    return {
        {"[Content_Types].xml", contentTypes({{"xl/workbook.xml", "spreadsheetml.sheet.main+xml"},
                                              {"xl/worksheets/sheet2.xml", "spreadsheetml.worksheet+xml"},
                                              {"xl/worksheets/sheet3.xml", "spreadsheetml.worksheet+xml"},
                                              {"xl/worksheets/sheet1.xml", "spreadsheetml.worksheet+xml"}})},
        {"_rels/.rels", relationships({{"officeDocument", "xl/workbook.xml"}})},
        {"xl/workbook.xml", QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel
                                + "\"><bookViews><workbookView activeTab=\"2\"/></bookViews><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/>"
                                  "<sheet name=\"Notes\" sheetId=\"2\" r:id=\"rId2\"/><sheet name=\"Summary\" sheetId=\"3\" r:id=\"rId3\"/></sheets>"
                                  "<definedNames><definedName name=\"Amounts\">Data!$B$2:$B$201</definedName>"
                                  "<definedName name=\"Wide\" localSheetId=\"2\">Summary!$A$1</definedName></definedNames><calcPr calcId=\"191029\"/></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         relationships({{"worksheet", "worksheets/sheet1.xml"}, {"worksheet", "worksheets/sheet2.xml"}, {"worksheet", "worksheets/sheet3.xml"}})},
        {"xl/worksheets/sheet2.xml", sheet + "<row r=\"1\">" + inlineCell("A1", "Counted by hand") + "</row></sheetData></worksheet>"},
        {"xl/worksheets/sheet3.xml", sheet + "<row r=\"1\">" + inlineCell("A1", "Total")
                                         + "<c r=\"B1\"><f>SUM(Data!B2:B201)</f><v>29900</v></c></row></sheetData></worksheet>"},
        // Last, where a cut at the end of the file lands.
        {"xl/worksheets/sheet1.xml", data},
    };
}

// The positions matter here too. docxStyledParts replaces entry 3, the style sheet, and tests take
// entry 4, the body, as the last part. The body's last element before the closing tags is the
// section settings, so a cut anywhere before it loses them along with the later paragraphs.
Parts docxBodyParts()
{
    const QByteArray w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"" + w + "\"><w:body>";
    for (int i = 1; i <= kParagraphs; ++i)
        body += "<w:p><w:r><w:t>Paragraph " + QByteArray::number(i) + " of the yearly report, kept as it was written.</w:t></w:r></w:p>";
    body += "<w:sectPr/></w:body></w:document>";
    return {
        {"[Content_Types].xml", contentTypes({{"word/document.xml", "wordprocessingml.document.main+xml"},
                                              {"word/styles.xml", "wordprocessingml.styles+xml"}})},
        {"_rels/.rels", relationships({{"officeDocument", "word/document.xml"}})},
        {"word/_rels/document.xml.rels", relationships({{"styles", "styles.xml"}})},
        {"word/styles.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:styles xmlns:w=\"" + w + "\"/>"},
        {"word/document.xml", body},
    };
}

constexpr int kWordStyles = 120;

// The document body with a style sheet of kWordStyles paragraph styles, most of them unused.
Parts docxStyledParts()
{
    QByteArray styles = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                        "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"22\"/></w:rPr></w:rPrDefault></w:docDefaults>";
    // The number in a style's name is i * 37 modulo 1009. As 1009 is a prime above 120, no two
    // styles get the same name; style 28, for instance, has 1036 - 1009 = 27. All styles are based
    // on Style0, which comes first, so a style kept from the front of the list never loses its
    // base.
    for (int i = 0; i < kWordStyles; ++i)
        styles += "<w:style w:type=\"paragraph\" w:styleId=\"Style" + QByteArray::number(i) + "\"><w:name w:val=\"Style number "
            + QByteArray::number(i * 37 % 1009) + "\"/><w:basedOn w:val=\"Style0\"/><w:rPr><w:sz w:val=\"" + QByteArray::number(16 + i % 30)
            + "\"/></w:rPr></w:style>";
    styles += "</w:styles>";
    Parts parts = docxBodyParts();
    // Entry 3 is word/styles.xml. It keeps its name, so the relationships and content types made
    // by docxBodyParts still fit.
    parts[3].data = styles;
    return parts;
}

// root is used for both the opening and the closing tag, with the three namespaces declared on it.
// The inner text can therefore use the prefixes a, r and p without declaring them.
QByteArray pptxXml(const char* root, const QByteArray& inner)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><p:") + root
        + " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:r=\"" + kRel
        + "\" xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\">" + inner + "</p:" + root + ">";
}

QByteArray shapeTree(const QByteArray& shapes)
{
    return "<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" + shapes
        + "</p:spTree></p:cSld>";
}

QByteArray theme()
{
    QByteArray colours;
    // The first letter decides the colour: lt1 and lt2 become white, every other entry the same
    // dark blue.
    for (const char* c : {"dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3", "accent4", "accent5", "accent6", "hlink", "folHlink"})
        colours += QByteArray("<a:") + c + "><a:srgbClr val=\"" + (c[0] == 'l' ? "FFFFFF" : "1F3864") + "\"/></a:" + c + ">";
    const QByteArray font = "<a:latin typeface=\"Arial\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/>";
    // One fill that is reused for all the fills and lines below. The DrawingML schema asks for at
    // least three entries in each list of the format scheme, which is why everything there is
    // repeated three times.
    const QByteArray fill = "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"T\">"
           "<a:themeElements><a:clrScheme name=\"C\">" + colours + "</a:clrScheme><a:fontScheme name=\"F\"><a:majorFont>" + font
        + "</a:majorFont><a:minorFont>" + font + "</a:minorFont></a:fontScheme><a:fmtScheme name=\"M\"><a:fillStyleLst>" + fill + fill + fill
        + "</a:fillStyleLst><a:lnStyleLst><a:ln>" + fill + "</a:ln><a:ln>" + fill + "</a:ln><a:ln>" + fill
        + "</a:ln></a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle>"
          "<a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst>" + fill + fill + fill
        + "</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>";
}

// Gives nine fixed parts followed by two for each slide, the slide and its relationships, so five
// slides make 19 parts. That pairing is why the loss of one slide is expected to shrink the
// package by two.
Parts pptxParts(int slides)
{
    QList<std::pair<QByteArray, QByteArray>> types = {{"ppt/presentation.xml", "presentationml.presentation.main+xml"},
                                                      {"ppt/slideMasters/slideMaster1.xml", "presentationml.slideMaster+xml"},
                                                      {"ppt/slideLayouts/slideLayout1.xml", "presentationml.slideLayout+xml"},
                                                      {"ppt/theme/theme1.xml", "theme+xml"}};
    QList<std::pair<QByteArray, QByteArray>> rels = {{"slideMaster", "slideMasters/slideMaster1.xml"}, {"theme", "theme/theme1.xml"}};
    QByteArray list;
    Parts slideParts;
    for (int n = 1; n <= slides; ++n) {
        const QByteArray name = "slide" + QByteArray::number(n) + ".xml";
        types.append({"ppt/slides/" + name, "presentationml.slide+xml"});
        // The relationship is added before its number is used, so the size of the list is the
        // slide's id. The master and the theme hold rId1 and rId2, which makes slide 1 rId3. Its
        // slide id is 256, the lowest value the format allows.
        rels.append({"slide", "slides/" + name});
        list += "<p:sldId id=\"" + QByteArray::number(255 + n) + "\" r:id=\"rId" + QByteArray::number(rels.size()) + "\"/>";
        QByteArray shapes;
        for (int k = 1; k <= 6; ++k)
            shapes += "<p:sp><p:nvSpPr><p:cNvPr id=\"" + QByteArray::number(k + 1) + "\" name=\"Text " + QByteArray::number(k)
                + "\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"457200\" y=\"" + QByteArray::number(k * 900000)
                + "\"/><a:ext cx=\"8000000\" cy=\"600000\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr><p:txBody>"
                  "<a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\" sz=\"2400\"/><a:t>Slide " + QByteArray::number(n) + ", point "
                + QByteArray::number(k) + "</a:t></a:r></a:p></p:txBody></p:sp>";
        slideParts.append({"ppt/slides/" + name, pptxXml("sld", shapeTree(shapes))});
        slideParts.append({"ppt/slides/_rels/" + name + ".rels", relationships({{"slideLayout", "../slideLayouts/slideLayout1.xml"}})});
    }
    Parts parts = {
        {"[Content_Types].xml", contentTypes(types)},
        {"_rels/.rels", relationships({{"officeDocument", "ppt/presentation.xml"}})},
        {"ppt/presentation.xml", pptxXml("presentation", "<p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst><p:sldIdLst>"
                                                         + list + "</p:sldIdLst><p:sldSz cx=\"9144000\" cy=\"6858000\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/>")},
        {"ppt/_rels/presentation.xml.rels", relationships(rels)},
        {"ppt/slideMasters/slideMaster1.xml",
         pptxXml("sldMaster", shapeTree("") + "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\" "
                                              "accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" "
                                              "folHlink=\"folHlink\"/><p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/></p:sldLayoutIdLst>")},
        {"ppt/slideMasters/_rels/slideMaster1.xml.rels", relationships({{"slideLayout", "../slideLayouts/slideLayout1.xml"}, {"theme", "../theme/theme1.xml"}})},
        {"ppt/slideLayouts/slideLayout1.xml", pptxXml("sldLayout", shapeTree(""))},
        {"ppt/slideLayouts/_rels/slideLayout1.xml.rels", relationships({{"slideMaster", "../slideMasters/slideMaster1.xml"}})},
        {"ppt/theme/theme1.xml", theme()},
    };
    return parts + slideParts;
}

// Where a part's compressed data lies in an archive libzip wrote.
std::pair<qsizetype, qsizetype> dataOf(const QByteArray& zip, const QByteArray& name)
{
    // Steps from one local header signature to the next and compares the name behind it. A
    // signature that turns up inside compressed data is passed over because no matching name
    // follows.
    for (qsizetype at = zip.indexOf("PK\x03\x04"); at >= 0; at = zip.indexOf("PK\x03\x04", at + 4)) {
        const auto* h = reinterpret_cast<const uchar*>(zip.constData() + at);
        const qsizetype nameLength = h[26] | (h[27] << 8);
        const qsizetype extraLength = h[28] | (h[29] << 8);
        // The data begins after the 30 fixed bytes, the name and the extra field; the compressed
        // size is read from offset 18. This needs an archive with the sizes in its local headers.
        // streamedArchive writes zeros there, so the size found for its parts would be 0.
        if (zip.mid(at + 30, nameLength) == name)
            return {at + 30 + nameLength + extraLength, qsizetype(h[18] | (h[19] << 8) | (h[20] << 16) | (quint32(h[21]) << 24))};
    }
    // With this result overwritten() changes nothing at all, since its loop ends at data + size.
    return {-1, 0};
}

// Sixteen bytes of the part's compressed data overwritten at a fraction of it, as a bad sector does.
QByteArray overwritten(QByteArray zip, const QByteArray& name, double fraction)
{
    const auto [data, size] = dataOf(zip, name);
    const qsizetype at = data + qsizetype(double(size) * fraction);
    // The second condition keeps the damage inside the part, so the next local header stays
    // readable even when the fraction is close to 1. With 1000 bytes of data and a fraction of
    // 0.5, bytes 500 to 515 are replaced. The pattern changes from byte to byte and depends only
    // on the position, which makes every run the same.
    for (qsizetype i = at; i < at + 16 && i < data + size; ++i)
        zip[i] = char(0xA5 ^ (i * 37));
    return zip;
}

// The end of the file takes the central directory with it, so a repair has just the local headers
// to go by. What lies last in the file is lost first, and the fixtures put the interesting part
// there.
QByteArray cutAt(const QByteArray& bytes, double fraction)
{
    return bytes.left(qsizetype(double(bytes.size()) * fraction));
}

// What a lenient reader gets of a damaged part: its data inflated up to the first error, as long as
// it still matches the original text.
QByteArray cleanPrefix(const QByteArray& damagedZip, const Part& original)
{
    const auto [data, size] = dataOf(damagedZip, original.name);
    const QByteArray compressed = damagedZip.mid(data, size);
    // Damaged data may inflate to more than the original held, hence the 64 KiB on top. The output
    // is bounded by avail_out in any case.
    QByteArray out(original.data.size() + 65536, '\0');
    z_stream zs{};
    inflateInit2(&zs, -MAX_WBITS);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
    zs.avail_in = uInt(compressed.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    // The return code is not looked at, because an error is the expected outcome. total_out then
    // tells how many bytes came out before it.
    inflate(&zs, Z_SYNC_FLUSH);
    out.truncate(qsizetype(zs.total_out));
    inflateEnd(&zs);
    // Overwritten bytes can decode to something for a while before inflate notices. Comparing with
    // the original cuts those bytes off, so what remains really is text that survived. The result
    // serves as the yardstick for how many records a repair should keep.
    qsizetype same = 0;
    while (same < out.size() && same < original.data.size() && out[same] == original.data[same])
        ++same;
    return original.data.left(same);
}

// Gives an empty array both for a part that is not there and for an empty one. The tests use it in
// the first sense, to see that a part was dropped; none of the parts they ask about is empty by
// design.
QByteArray partData(const Parts& parts, const QByteArray& name)
{
    for (const Part& p : parts)
        if (p.name == name)
            return p.data;
    return {};
}

// Every relationship names a part that is there and every part has a content type: what a reader
// of the package relies on. Empty when so.
QString dangling(const Parts& parts)
{
    // Names are lowered on both sides because part names in an Office package are compared without
    // regard to case.
    QSet<QString> names;
    for (const Part& p : parts)
        names.insert(QString::fromUtf8(p.name).toLower());
    QSet<QString> defaults;
    QSet<QString> overrides;
    QXmlStreamReader types(partData(parts, "[Content_Types].xml"));
    // readNextStartElement returns false at each closing tag, not just at the end of the document.
    // The second half of the condition keeps the loop going then, and the line below skips those
    // rounds.
    while (types.readNextStartElement() || (!types.atEnd() && !types.hasError())) {
        if (!types.isStartElement())
            continue;
        if (types.name() == QLatin1String("Default"))
            defaults.insert(types.attributes().value("Extension").toString().toLower());
        // Overrides name a part with a leading slash, while ZIP entries have none, so the first
        // character is dropped.
        if (types.name() == QLatin1String("Override"))
            overrides.insert(types.attributes().value("PartName").toString().toLower().mid(1));
    }
    for (const Part& p : parts) {
        const QString name = QString::fromUtf8(p.name);
        if (name == "[Content_Types].xml")
            continue;
        // An override or a default for the ending will do. The content types part itself is left
        // out above, since the format gives it no type.
        if (!overrides.contains(name.toLower()) && !defaults.contains(name.section('.', -1).toLower()))
            return name + " has no content type";
        if (!name.endsWith(".rels"))
            continue;
        // From "word/_rels/document.xml.rels" this takes "word/", and the next line builds
        // "word/document.xml" by cutting the five characters ".rels" from the file name. For
        // "_rels/.rels" both come out empty: those relationships belong to the package and not to
        // a part, so there is no source to look for.
        const QString folder = name.section("_rels/", 0, 0);
        const QString source = folder + name.section('/', -1).chopped(5);
        if (!source.isEmpty() && !names.contains(source.toLower()))
            return name + " describes a missing part";
        QXmlStreamReader rels(p.data);
        while (!rels.atEnd() && !rels.hasError()) {
            if (rels.readNext() != QXmlStreamReader::StartElement || rels.name() != QLatin1String("Relationship"))
                continue;
            const QString target = rels.attributes().value("Target").toString();
            // A relative target counts from the folder of the source part, not from the _rels
            // folder. "ppt/slides/" and "../slideLayouts/slideLayout1.xml" become
            // "ppt/slideLayouts/slideLayout1.xml". Every target is taken for a part of the
            // package, which holds for the fixtures here.
            const QString path = target.startsWith('/') ? target.mid(1) : QDir::cleanPath(folder + target);
            if (!names.contains(path.toLower()))
                return name + " names the missing " + target;
        }
    }
    return {};
}

int occurrences(const QByteArray& text, const QByteArray& what)
{
    return int(text.count(what));
}

// The content type the package gives a part.
QByteArray typeOf(const Parts& parts, const QByteArray& name)
{
    const QByteArray types = partData(parts, "[Content_Types].xml");
    // Looks at overrides alone. A part that has just the default for its ending gives an empty
    // result, and tests use that to tell whether the list still names a dropped part.
    const qsizetype at = types.indexOf("PartName=\"/" + name + "\"");
    if (at < 0)
        return {};
    // 13 is the length of the text searched for, so the value starts right behind its opening
    // quote. PartName has to come before ContentType in the element, as contentTypes() writes it.
    const qsizetype start = types.indexOf("ContentType=\"", at) + 13;
    return types.mid(start, types.indexOf('"', start) - start);
}

// Records kept whole from the damaged part: as many as inflate cleanly, each as it was written.
void expectRecordsKept(const Parts& got, const QByteArray& damagedZip, const Part& original, const QByteArray& recordEnd, int total)
{
    // The number of records to expect is not fixed in the tests but worked out from the damaged
    // bytes, so a different zlib that compresses in another way does not break them.
    const QByteArray kept = partData(got, original.name);
    const QByteArray clean = cleanPrefix(damagedZip, original);
    const int expected = occurrences(clean, recordEnd);
    // These two lines check the test itself: the damage must leave at least one record and destroy
    // at least one, or the comparison below would prove nothing.
    EXPECT_GT(expected, 0);
    EXPECT_LT(expected, total);
    EXPECT_EQ(occurrences(kept, recordEnd), expected) << original.name.constData();
    // Everything up to the end of the last whole record must be kept byte for byte, including the
    // head of the part. What follows is up to the repair, which has to close the open elements;
    // the reader below checks that the result is well-formed XML.
    const qsizetype lastEnd = clean.lastIndexOf(recordEnd) + recordEnd.size();
    EXPECT_TRUE(kept.startsWith(clean.left(lastEnd))) << "the kept records differ from the original";
    QXmlStreamReader reader(kept);
    while (!reader.atEnd())
        reader.readNext();
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
}

constexpr int kPdfPages = 40;

// Forty pages written by qpdf with their objects packed in object streams (two, as qpdf keeps a
// stream to a hundred objects): each page has its own resources and media box objects, all
// share one font.
QByteArray packedPdf()
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    for (int n = 1; n <= kPdfPages; ++n) {
        // The resources are made an object of their own rather than part of the page, and so is
        // the media box below. Each page then spreads over several entries of the object streams,
        // and damage to one stream can take a page's resources while leaving the page.
        QPDFObjectHandle resources = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        resources.replaceKey("/Font", QPDFObjectHandle::parse("<< >>"));
        resources.getKey("/Font").replaceKey("/F1", font);
        QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page >>"));
        page.replaceKey("/MediaBox", pdf.makeIndirectObject(QPDFObjectHandle::parse("[0 0 200 200]")));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "BT /F1 24 Tf 20 100 Td (Page " + std::to_string(n) + ") Tj ET"));
        // false appends the page at the end, so page n of the file carries the text "(Page n)".
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    }
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setObjectStreamMode(qpdf_o_generate);
    // A fixed file identifier in place of one made from the time keeps the output equal from run
    // to run.
    writer.setStaticID(true);
    writer.write();
    // The buffer belongs to the writer's result, so it is held here until the bytes have been
    // copied into the returned array.
    const std::shared_ptr<Buffer> b = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(b->getBuffer()), qsizetype(b->getSize()));
}

// Sixteen bytes in the middle of the compressed data of the last object stream overwritten.
QByteArray objectStreamDamaged()
{
    QByteArray b = packedPdf();
    // The last object stream is chosen. Its data starts 7 bytes after "stream\n" is found, and the
    // overwritten stretch begins one third of the way into it, so the objects packed at the front
    // of the stream can still be read. The first object stream is left alone.
    const qsizetype stream = b.lastIndexOf("/ObjStm");
    const qsizetype data = b.indexOf("stream\n", stream) + 7;
    const qsizetype end = b.indexOf("endstream", data);
    for (qsizetype i = data + (end - data) / 3; i < data + (end - data) / 3 + 16; ++i)
        b[i] = char(0xA5 ^ (i * 37));
    return b;
}

// Four pages, each with a line, a picture of its own and text in the shared font; the pictures
// and the font come last in the file, where a cut takes them.
QByteArray picturesPdf()
{
    // The references follow from the order of the list: 1 is the catalog, 2 the page tree, 3 to 6
    // the pages, 7 to 10 their contents, 11 to 14 the pictures and 15 the font. Page n, counted
    // from 0, therefore uses 7 + n and 11 + n.
    QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>"};
    for (int n = 0; n < 4; ++n)
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + QByteArray::number(7 + n)
                       + " 0 R /Resources << /Font << /F1 15 0 R >> /XObject << /Im1 " + QByteArray::number(11 + n) + " 0 R >> >> >>");
    for (int n = 0; n < 4; ++n) {
        // Three separate drawings in one stream: a filled bar, the picture and the text. The tests
        // look for "re", "/Im1 Do" and "Tj" to see which of them a repair kept.
        const QByteArray content = "0 0 1 rg 10 10 180 5 re f q 64 0 0 64 20 30 cm /Im1 Do Q BT /F1 18 Tf 20 150 Td (Page "
            + QByteArray::number(n + 1) + ") Tj ET";
        objects.append("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    for (int n = 0; n < 4; ++n) {
        // 16 by 16 pixels of three bytes make 768 bytes of one value, 40, 90, 140 or 190. Nothing
        // in this file is compressed, so tests can count "endstream" in the raw bytes to learn how
        // many streams are whole.
        const QByteArray pixels(16 * 16 * 3, char(40 + 50 * n));
        objects.append("<< /Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length "
                       + QByteArray::number(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream");
    }
    objects.append("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    return pdfOf(objects);
}

// The exit code of the command-line check: 0 clean, 3 warnings, 2 errors.
int qpdfCheck(const QString& path)
{
    QProcess qpdf;
    // Needs the qpdf program on the search path. It gives a second opinion, independent of the
    // library calls in this process. If the program can't be run the function returns -1, which
    // also differs from the expected 0, and for other results its output goes into the failure
    // message.
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    if (!qpdf.waitForFinished(-1))
        return -1;
    if (qpdf.exitCode() != 0)
        ADD_FAILURE() << qpdf.readAll().toStdString();
    return qpdf.exitCode();
}

// What a test needs to know of one page: its decoded drawing commands, and which resources it can
// name. Comparing the two shows whether a page still draws something it no longer has.
struct PdfPage
{
    std::string content;
    std::set<std::string> resources; // "/Font/F1", "/XObject/Im1"
};

std::vector<PdfPage> pagesOf(const QString& path, QString* problem)
{
    std::vector<PdfPage> pages;
    try {
        QPDF q;
        q.setSuppressWarnings(true);
        // As in pdfProblem, the file has to open without any rebuilding by qpdf. An exception ends
        // the reading, and the pages gathered so far are returned along with the message.
        q.setAttemptRecovery(false);
        q.processFile(QFile::encodeName(path).constData());
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(q).getAllPages()) {
            PdfPage p;
            const auto data = page.getObjectHandle().getKey("/Contents").getStreamData();
            p.content.assign(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
            // Asks for the attribute as a reader does, so resources inherited from the page tree
            // are found too. The false says that the object won't be changed and needs no copy.
            QPDFObjectHandle resources = page.getAttribute("/Resources", false);
            for (const std::string& category : resources.getKeys())
                for (const std::string& name : resources.getKey(category).getKeys()) {
                    // A reference to an object that is not in the file reads as null. A result
                    // that still names a lost font or picture is caught here even though the page
                    // itself opens.
                    if (resources.getKey(category).getKey(name).isNull())
                        *problem = QStringLiteral("a null resource");
                    p.resources.insert(category + name);
                }
            pages.push_back(p);
        }
    } catch (const std::exception& e) {
        *problem = QString::fromUtf8(e.what());
    }
    return pages;
}

// The pages a lenient reader still finds in the damaged file: page dictionaries that resolve.
int readablePages(const QByteArray& damaged)
{
    // Recovery stays at its default, on, unlike in the checks of repaired files: the question here
    // is how much of the damaged file can be reached at all.
    QPDF q;
    q.setSuppressWarnings(true);
    // qpdf reads from this memory without copying it, so the string has to stay in place while the
    // document is used.
    const std::string bytes = damaged.toStdString();
    q.processMemoryFile("damaged", bytes.data(), bytes.size());
    int n = 0;
    // Looks only at the direct children of the root of the page tree, which is enough for the flat
    // tree packedPdf makes. A child whose object was lost reads as null and is not counted.
    for (QPDFObjectHandle kid : q.getRoot().getKey("/Pages").getKey("/Kids").getArrayAsVector())
        n += kid.isDictionary() ? 1 : 0;
    return n;
}

struct PackageCase
{
    const char* name;
    const char* sourceName;
    std::function<QByteArray()> damaged;
    std::function<QByteArray()> sample; // null: the quick repair
    int code;
    // For packages, gets the parts of the result. Both checks also receive the damaged bytes, so
    // they can work out from them what should have survived.
    std::function<void(const Parts& result, const QByteArray& damaged)> check;
    // When this is set the result is treated as a PDF and check is not called. The default lets
    // package rows leave it out.
    std::function<void(const std::vector<PdfPage>& pages, const QByteArray& damaged)> pdfCheck = nullptr;
};

class DocumentConsistencyTest : public ::testing::TestWithParam<PackageCase>
{
};

// Runs a row through the quick or the advanced repair and then splits three ways. After a refusal
// only the tree is compared; a PDF goes through qpdf and its own check; a package must read back,
// hold together by dangling(), show no structural fault, and pass the row's check.
TEST_P(DocumentConsistencyTest, ASuccessKeepsWhatSurvivedAndNamesOnlyWhatItHolds)
{
    const PackageCase& c = GetParam();
    DocumentService s;
    ASSERT_TRUE(s.initialised);
    // Built once and kept, because the same bytes are written to the source, compared with it
    // afterwards and handed to the check.
    const QByteArray damaged = c.damaged();
    const QString source = s.userFile(c.sourceName);
    ASSERT_TRUE(writeFile(source, damaged));
    const QString suffix = QFileInfo(source).suffix();
    const QString out = s.saveFile(QStringLiteral("1Temp.") + suffix);
    // Recorded before the sample is written. That is why the branch for refusals adds the sample's
    // path to what it expects.
    const QSet<QString> treeBefore = s.tree();
    QJsonArray reply;
    if (c.sample) {
        const QString sample = s.userFile(QStringLiteral("sample.") + suffix);
        ASSERT_TRUE(writeFile(sample, c.sample()));
        reply = s.call(kAdvanced, {source, sample, out});
    } else {
        reply = s.call(kRepair, {source, out});
    }
    ASSERT_EQ(reply, QJsonArray{c.code});
    EXPECT_EQ(readFile(source), damaged);
    if (c.code != 0) {
        QSet<QString> expected = treeBefore;
        if (c.sample)
            expected.insert(QStringLiteral("user/sample.") + suffix);
        EXPECT_EQ(s.tree(), expected);
        return;
    }
    QString problem;
    if (c.pdfCheck) {
        EXPECT_EQ(qpdfCheck(out), 0);
        const std::vector<PdfPage> pages = pagesOf(out, &problem);
        EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        c.pdfCheck(pages, damaged);
        return;
    }
    const Parts got = readArchive(out, &problem);
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    EXPECT_EQ(dangling(got), QString());
    EXPECT_EQ(structuralFaults(out), "");
    c.check(got, damaged);
}

QByteArray damagedXlsx(double fraction)
{
    return overwritten(libzipArchive(xlsxParts()), "xl/worksheets/sheet1.xml", fraction);
}

QByteArray damagedDocx(double fraction)
{
    return overwritten(libzipArchive(docxBodyParts()), "word/document.xml", fraction);
}

// The deck with its content types stored and overwritten where the first override begins: only
// the defaults survive, "xml" among them.
QByteArray contentTypesWithDefaultsOnly()
{
    Parts parts = pptxParts(5);
    // Stored data has the same layout as the text, so a position found in the text is also the
    // position in the file. In a deflated part the fraction would lead to some unrelated place.
    parts[0].stored = true;
    return overwritten(libzipArchive(parts), parts[0].name, double(parts[0].data.indexOf("<Override")) / double(parts[0].data.size()));
}

// Asks for the exact type of every slide through typeOf, since the default for "xml" would satisfy
// dangling() while no presentation program could open the deck. The slide count in
// presentation.xml shows that none was dropped along the way.
void expectAllSlidesTyped(const Parts& got, int slides)
{
    EXPECT_EQ(typeOf(got, "ppt/presentation.xml"), QByteArray(kOfficeType) + "presentationml.presentation.main+xml");
    EXPECT_EQ(occurrences(partData(got, "ppt/presentation.xml"), "<p:sldId "), slides);
    for (int n = 1; n <= slides; ++n)
        EXPECT_EQ(typeOf(got, "ppt/slides/slide" + QByteArray::number(n) + ".xml"),
                  QByteArray(kOfficeType) + "presentationml.slide+xml") << n;
}

// A workbook whose cells name their texts and formats by number: a shared strings list of
// kStrings entries and a style sheet of kCellFormats cell formats over fonts, fills, borders and
// two number formats of its own. Row r's text is string r - 1 in format r % kCellFormats.
constexpr int kStrings = 300;
// The column style in xlsxSharedParts is written as the text "79", the last of these formats, and
// has to follow this number.
constexpr int kCellFormats = 80;

// Rows run through the formats in a circle: row 79 has format 79, row 80 format 0 and row 81
// format 1. With 300 rows every format is in use, so losing any of them touches some cell.
qint64 formatOfRow(int r)
{
    return r % kCellFormats;
}

Parts xlsxSharedParts()
{
    QByteArray strings = QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"") + kMain + "\" count=\""
        + QByteArray::number(kStrings) + "\" uniqueCount=\"" + QByteArray::number(kStrings) + "\">";
    QByteArray rows;
    for (int r = 1; r <= kStrings; ++r) {
        const QByteArray n = QByteArray::number(r);
        // The customer numbers are r * 7919 modulo 100003, which do not repeat within 300 rows.
        // Each string is therefore different, and a list that was shifted by one entry can't pass
        // for the original.
        strings += "<si><t>Customer " + QByteArray::number(r * 7919 % 100003) + " of the " + (r % 2 ? "north" : "south") + " office</t></si>";
        // Two cells per row: A names a string and a format, B holds the row number as a plain
        // value. The strings are counted from 0, so row 1 names string 0. Cell B depends on
        // neither list and has to survive the loss of both.
        rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\" s=\"" + QByteArray::number(formatOfRow(r)) + "\" t=\"s\"><v>" + QByteArray::number(r - 1)
            + "</v></c><c r=\"B" + n + "\"><v>" + n + "</v></c></row>";
    }
    strings += "</sst>";
    QByteArray styles = QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet xmlns=\"") + kMain
        + "\"><numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"0.000\"/><numFmt numFmtId=\"165\" formatCode=\"#,##0.0\"/></numFmts>"
          "<fonts count=\"40\">";
    for (int i = 0; i < 40; ++i)
        styles += "<font><sz val=\"" + QByteArray::number(8 + i % 20) + "\"/><color rgb=\"FF" + QByteArray::number(0x102030 + i * 4099, 16).rightJustified(6, '0')
            + "\"/><name val=\"Font " + QByteArray::number(i) + "\"/></font>";
    // The first two fills are the ones spreadsheets reserve, none and gray125. The loop starts at
    // 2 to bring the total to the 12 that the count states.
    styles += "</fonts><fills count=\"12\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>";
    for (int i = 2; i < 12; ++i)
        styles += "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF" + QByteArray::number(0xA0B0C0 + i * 811, 16) + "\"/></patternFill></fill>";
    styles += "</fills><borders count=\"6\">";
    for (int i = 0; i < 6; ++i)
        styles += i == 0 ? QByteArray("<border><left/><right/><top/><bottom/><diagonal/></border>")
                         : "<border><left style=\"thin\"/><right/><top/><bottom style=\"" + QByteArray(i % 2 ? "thin" : "medium") + "\"/><diagonal/></border>";
    styles += "</borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs count=\""
        + QByteArray::number(kCellFormats) + "\">";
    // Each format points into all the other lists. Format 50, for example, has number format 0,
    // font 10, fill 2 and border 2. A repair that shortens one of those lists has to correct the
    // formats that named the lost entries.
    for (int i = 0; i < kCellFormats; ++i)
        styles += "<xf numFmtId=\"" + QByteArray(i % 3 == 0 ? "164" : i % 3 == 1 ? "165" : "0") + "\" fontId=\"" + QByteArray::number(i % 40)
            + "\" fillId=\"" + QByteArray::number(i % 12) + "\" borderId=\"" + QByteArray::number(i % 6) + "\" xfId=\"0\" applyFont=\"1\"/>";
    styles += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>";
    // Position 5 is the strings list and position 6 the style sheet; the checks take the originals
    // from there. The column element in the sheet names format 79, the last one, so it is left
    // pointing at nothing as soon as the format list loses its end.
    return {
        {"[Content_Types].xml", contentTypes({{"xl/workbook.xml", "spreadsheetml.sheet.main+xml"},
                                              {"xl/worksheets/sheet1.xml", "spreadsheetml.worksheet+xml"},
                                              {"xl/sharedStrings.xml", "spreadsheetml.sharedStrings+xml"},
                                              {"xl/styles.xml", "spreadsheetml.styles+xml"}})},
        {"_rels/.rels", relationships({{"officeDocument", "xl/workbook.xml"}})},
        {"xl/workbook.xml", QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel
                                + "\"><sheets><sheet name=\"Customers\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         relationships({{"worksheet", "worksheets/sheet1.xml"}, {"sharedStrings", "sharedStrings.xml"}, {"styles", "styles.xml"}})},
        {"xl/worksheets/sheet1.xml", QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"") + kMain
                                         + "\"><cols><col min=\"1\" max=\"1\" width=\"30\" style=\"79\" customWidth=\"1\"/></cols><sheetData>" + rows
                                         + "</sheetData></worksheet>"},
        {"xl/sharedStrings.xml", strings},
        {"xl/styles.xml", styles},
    };
}

QByteArray damagedShared(const QByteArray& part, double fraction)
{
    return overwritten(libzipArchive(xlsxSharedParts()), part, fraction);
}

// The elements named name in xml, each as written.
QByteArrayList elementsOf(const QByteArray& xml, const QByteArray& name)
{
    QByteArrayList found;
    // Finds only tags without attributes, which is how the fixtures write "si" and "font". The
    // closing bracket in the search also keeps "<fonts" from matching "<font". An element whose
    // end is not there stops the search and is not returned.
    for (qsizetype at = xml.indexOf("<" + name + ">"); at >= 0; at = xml.indexOf("<" + name + ">", at + 1)) {
        const qsizetype end = xml.indexOf("</" + name + ">", at);
        if (end < 0)
            break;
        // Three more than the name: the two characters "</" and the closing bracket.
        found << xml.mid(at, end + name.size() + 3 - at);
    }
    return found;
}

struct SheetCell
{
    QString ref;
    QXmlStreamAttributes attributes;
    QString value;
    // Separates a cell without a value element from one whose value is empty. After a loss of
    // strings the cell has to be there without a value.
    bool hasValue = false;
};

std::vector<SheetCell> cellsOf(const QByteArray& sheet)
{
    std::vector<SheetCell> cells;
    QXmlStreamReader r(sheet);
    while (!r.atEnd() && !r.hasError()) {
        if (r.readNext() != QXmlStreamReader::StartElement || r.name() != QLatin1String("c"))
            continue;
        SheetCell c{r.attributes().value("r").toString(), r.attributes(), {}, false};
        // Reads on to the end of this cell. readElementText below stops at the closing tag of the
        // value, not of the cell, so the loop goes on correctly after it.
        while (r.readNext() != QXmlStreamReader::EndElement || r.name() != QLatin1String("c"))
            if (r.isStartElement() && r.name() == QLatin1String("v")) {
                c.value = r.readElementText();
                c.hasValue = true;
            }
        cells.push_back(c);
    }
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return cells;
}

// Every count the style sheet states is its entries', every number an entry names is within the
// list it names, and every number a cell, row or column names is a cell format that is there;
// the strings list likewise. Gives the cell formats kept (-1 without a style sheet) and the
// strings kept (-1 without a list).
std::pair<int, int> expectIndexesConsistent(const Parts& got)
{
    const QByteArray styles = partData(got, "xl/styles.xml");
    std::map<QString, int> counts;
    int cellFormats = -1;
    if (!styles.isEmpty()) {
        QXmlStreamReader r(styles);
        // Depth 1 is the root, depth 2 a list such as fonts or cellXfs, and depth 3 an entry of
        // that list. Anything deeper belongs to an entry and is not counted.
        int depth = 0;
        QString list;
        std::map<QString, int> stated;
        std::vector<std::pair<QString, QXmlStreamAttributes>> entries;
        while (!r.atEnd() && !r.hasError()) {
            r.readNext();
            if (r.isStartElement()) {
                ++depth;
                if (depth == 2) {
                    list = r.name().toString();
                    // Set to 0 when the list is opened, so an empty list that claims to have
                    // entries is found by the comparison with stated.
                    counts[list] = 0;
                    if (r.attributes().hasAttribute("count"))
                        stated[list] = r.attributes().value("count").toInt();
                } else if (depth == 3) {
                    ++counts[list];
                    entries.push_back({list, r.attributes()});
                }
            } else if (r.isEndElement()) {
                --depth;
            }
        }
        EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
        for (const auto& [name, count] : stated)
            EXPECT_EQ(count, counts[name]) << name.toStdString();
        // A list that is gone altogether counts as 0 and fails here. Two fills are needed because
        // the first two are reserved; the other lists need one entry each for index 0 to mean
        // something.
        EXPECT_GE(counts["fonts"], 1);
        EXPECT_GE(counts["fills"], 2);
        EXPECT_GE(counts["borders"], 1);
        EXPECT_GE(counts["cellStyleXfs"], 1);
        EXPECT_GE(counts["cellXfs"], 1);
        const std::set<QString> customFormats = [&] {
            std::set<QString> ids;
            for (const auto& [name, a] : entries)
                if (name == "numFmts")
                    ids.insert(a.value("numFmtId").toString());
            return ids;
        }();
        // An attribute that is not there reads as 0. Formats in cellStyleXfs have no xfId and pass
        // that way, because the list was just shown to have an entry 0.
        for (const auto& [name, a] : entries) {
            if (name != "cellXfs" && name != "cellStyleXfs")
                continue;
            EXPECT_LT(a.value("fontId").toInt(), counts["fonts"]);
            EXPECT_LT(a.value("fillId").toInt(), counts["fills"]);
            EXPECT_LT(a.value("borderId").toInt(), counts["borders"]);
            EXPECT_LT(a.value("xfId").toInt(), counts["cellStyleXfs"]);
            const int format = a.value("numFmtId").toInt();
            // Numbers below 164 are built into spreadsheet programs and need no entry; from 164 on
            // the workbook has to define them itself.
            EXPECT_TRUE(format < 164 || customFormats.count(a.value("numFmtId").toString())) << format;
        }
        cellFormats = counts["cellXfs"];
    }
    const QByteArray strings = partData(got, "xl/sharedStrings.xml");
    const int kept = strings.isEmpty() ? -1 : int(elementsOf(strings, "si").size());
    const QByteArray sheet = partData(got, "xl/worksheets/sheet1.xml");
    int uses = 0;
    for (const SheetCell& c : cellsOf(sheet)) {
        if (c.attributes.hasAttribute("s")) {
            // Without a style sheet cellFormats is -1 and the limit becomes 0, so a cell that
            // names any format fails. The limit for columns below works the same way.
            EXPECT_LT(c.attributes.value("s").toInt(), std::max(cellFormats, 0)) << c.ref.toStdString();
        }
        if (c.attributes.value("t") == QLatin1String("s")) {
            // With no strings list kept is -1, and a cell that still claims to hold a shared
            // string fails, since even an unreadable index counts as 0.
            EXPECT_LT(c.value.toInt(), kept) << c.ref.toStdString();
            ++uses;
        }
    }
    QXmlStreamReader r(sheet);
    while (!r.atEnd() && !r.hasError())
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == QLatin1String("col") && r.attributes().hasAttribute("style")) {
            EXPECT_LT(r.attributes().value("style").toInt(), std::max(cellFormats, 0));
        }
    if (kept >= 0) {
        QXmlStreamReader list(strings);
        // Moves to the root element, whose two counts differ in meaning: uniqueCount is the number
        // of strings in the list, count the number of cells that use one. The second has to shrink
        // when cells lose their text.
        list.readNextStartElement();
        EXPECT_EQ(list.attributes().value("uniqueCount").toInt(), kept);
        EXPECT_EQ(list.attributes().value("count").toInt(), uses);
    }
    return {cellFormats, kept};
}

// Whole strings kept as written, as many as inflate cleanly; each row's text is its string or,
// where that is gone, nothing (the cell and its format stay).
void expectStringsKept(const Parts& got, const QByteArray& damaged)
{
    const auto [formats, kept] = expectIndexesConsistent(got);
    // The style sheet was not damaged, so all 80 formats must still be there. Losing strings must
    // not cost a row its look.
    EXPECT_EQ(formats, kCellFormats);
    const Part original = xlsxSharedParts()[5];
    const QByteArrayList clean = elementsOf(cleanPrefix(damaged, original), "si");
    const QByteArrayList all = elementsOf(original.data, "si");
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, kStrings);
    // The repair has to keep as many strings as come out of the damaged data whole, no fewer. The
    // next line compares them with the first entries of the original list, so the order counts
    // too.
    EXPECT_EQ(kept, clean.size());
    EXPECT_EQ(elementsOf(partData(got, original.name), "si"), all.mid(0, kept));
    const std::vector<SheetCell> cells = cellsOf(partData(got, "xl/worksheets/sheet1.xml"));
    // All 600 cells must still be there, which also makes the positions below valid: the cells of
    // row r are at 2 * (r - 1) and 2 * r - 1.
    ASSERT_EQ(int(cells.size()), 2 * kStrings);
    for (int r = 1; r <= kStrings; ++r) {
        const SheetCell& a = cells[size_t(2 * (r - 1))];
        EXPECT_EQ(a.attributes.value("s").toInt(), formatOfRow(r)) << r;
        // Row r names string r - 1, so it has a value exactly when r is not above the number of
        // strings kept. With 140 strings row 140 still has its text and row 141 has none. The type
        // attribute must go together with the value, or the cell would name a string that isn't
        // there.
        EXPECT_EQ(a.hasValue, r <= kept) << r;
        EXPECT_EQ(a.attributes.hasAttribute("t"), r <= kept) << r;
        if (r <= kept) {
            EXPECT_EQ(a.value.toInt(), r - 1);
        }
        EXPECT_EQ(cells[size_t(2 * r - 1)].value.toInt(), r) << "the number beside it stays";
    }
}

// Damage in the middle of a part should cost just the records behind it; damage at its start costs
// the whole part. Which parts may be lost differs: a sheet, a slide or the strings list can go
// once nothing refers to it any more, whereas the body of a document can't, and that row expects
// -2.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentConsistencyTest,
    ::testing::Values(
        PackageCase{"xlsx_sheet_overwritten_midway", "book.xlsx", [] { return damagedXlsx(0.5); }, {}, 0,
                    [](const Parts& got, const QByteArray& damaged) {
                        // last() is sheet1.xml, the one that was overwritten. The sheet stays in
                        // the workbook with fewer rows, as the next line checks.
                        expectRecordsKept(got, damaged, xlsxParts().last(), "</row>", kRows);
                        EXPECT_EQ(occurrences(partData(got, "xl/workbook.xml"), "<sheet "), 3);
                        // The summary's stored total counted rows that are gone: it is computed afresh.
                        EXPECT_EQ(partData(got, "xl/worksheets/sheet3.xml"), QByteArray(xlsxParts()[5].data).replace("<v>29900</v>", ""));
                        // This attribute makes a spreadsheet program recalculate everything when
                        // it opens the file, which fills in the result that was taken out of the
                        // summary.
                        EXPECT_EQ(occurrences(partData(got, "xl/workbook.xml"), "fullCalcOnLoad=\"1\""), 1);
                    }},
        PackageCase{"xlsx_sheet_overwritten_at_start", "book.xlsx", [] { return damagedXlsx(0.0); }, {}, 0,
                    [](const Parts& got, const QByteArray&) {
                        const QByteArray workbook = partData(got, "xl/workbook.xml");
                        // No row of Data survived, so the sheet is taken out of the workbook
                        // together with the defined name that referred to it. No trace of the word
                        // "Data" may be left in workbook.xml.
                        EXPECT_EQ(occurrences(workbook, "<sheet "), 2);
                        EXPECT_EQ(occurrences(workbook, "Data"), 0) << workbook.constData();
                        // Sheets are counted from 0 in these attributes. With Data gone, Summary
                        // moves from index 2 to 1, and its local name has to move along. The old
                        // active tab 2 would now lie past the end, and the expected value is 0.
                        EXPECT_EQ(occurrences(workbook, "localSheetId=\"1\""), 1) << workbook.constData();
                        EXPECT_EQ(occurrences(workbook, "activeTab=\"0\""), 1);
                        EXPECT_EQ(typeOf(got, "xl/worksheets/sheet1.xml"), QByteArray());
                        // One part fewer than before, the sheet itself. dangling() has already
                        // shown by now that no relationship still names it.
                        EXPECT_EQ(got.size(), xlsxParts().size() - 1);
                    }},
        PackageCase{"xlsx_cut_at_80_percent", "book.xlsx", [] { return cutAt(libzipArchive(xlsxParts()), 0.8); }, {}, 0,
                    [](const Parts& got, const QByteArray& damaged) {
                        const QByteArray kept = partData(got, "xl/worksheets/sheet1.xml");
                        const QByteArray original = xlsxParts().last().data;
                        EXPECT_GT(occurrences(kept, "</row>"), 0);
                        EXPECT_LT(occurrences(kept, "</row>"), kRows);
                        // The comparison stops before the last closing row tag, because what the
                        // repair writes after the records to close the sheet is not in the
                        // original at that place.
                        EXPECT_TRUE(original.startsWith(kept.left(kept.lastIndexOf("</row>"))));
                        (void)damaged;
                    }},
        PackageCase{"docx_body_overwritten_midway", "report.docx", [] { return damagedDocx(0.5); }, {}, 0,
                    [](const Parts& got, const QByteArray& damaged) {
                        expectRecordsKept(got, damaged, docxBodyParts().last(), "</w:p>", kParagraphs);
                    }},
        PackageCase{"docx_body_overwritten_at_start", "report.docx", [] { return damagedDocx(0.0); }, {}, -2, {}},
        PackageCase{"xlsx_shared_strings_overwritten_midway", "book.xlsx", [] { return damagedShared("xl/sharedStrings.xml", 0.5); }, {}, 0,
                    expectStringsKept},
        PackageCase{"xlsx_shared_strings_overwritten_at_start", "book.xlsx", [] { return damagedShared("xl/sharedStrings.xml", 0.0); }, {}, 0,
                    [](const Parts& got, const QByteArray&) {
                        // -1 says that the strings part is gone, while all formats stay. The
                        // shared checks inside have then also shown that no cell names a string
                        // any more.
                        EXPECT_EQ(expectIndexesConsistent(got), std::make_pair(kCellFormats, -1));
                        EXPECT_EQ(typeOf(got, "xl/sharedStrings.xml"), QByteArray());
                        const std::vector<SheetCell> cells = cellsOf(partData(got, "xl/worksheets/sheet1.xml"));
                        ASSERT_EQ(int(cells.size()), 2 * kStrings);
                        for (int r = 1; r <= kStrings; ++r) {
                            // Every text cell is still in its place but empty, and the numbers
                            // beside them are unchanged.
                            EXPECT_FALSE(cells[size_t(2 * (r - 1))].hasValue) << r;
                            EXPECT_EQ(cells[size_t(2 * r - 1)].value.toInt(), r);
                        }
                    }},
        PackageCase{"xlsx_styles_overwritten_midway", "book.xlsx", [] { return damagedShared("xl/styles.xml", 0.5); }, {}, 0,
                    [](const Parts& got, const QByteArray&) {
                        const auto [formats, strings] = expectIndexesConsistent(got);
                        EXPECT_EQ(strings, kStrings);
                        EXPECT_GE(formats, 1);
                        EXPECT_LT(formats, kCellFormats);
                        // The fonts before the damage are kept as written.
                        const QByteArrayList fonts = elementsOf(partData(got, "xl/styles.xml"), "font");
                        // Compares as many fonts as were kept with the same number from the front
                        // of the original list. This holds whether the damage cut into the fonts
                        // or came after them.
                        EXPECT_EQ(fonts, elementsOf(xlsxSharedParts()[6].data, "font").mid(0, fonts.size()));
                        const std::vector<SheetCell> cells = cellsOf(partData(got, "xl/worksheets/sheet1.xml"));
                        ASSERT_EQ(int(cells.size()), 2 * kStrings);
                        for (int r = 1; r <= kStrings; ++r) {
                            const SheetCell& a = cells[size_t(2 * (r - 1))];
                            // A format past the kept ones falls back to 0. If 30 were kept, row 35
                            // would get format 0, and row 85, whose format is 5, would keep it.
                            EXPECT_EQ(a.attributes.value("s").toInt(), formatOfRow(r) < formats ? formatOfRow(r) : 0) << r;
                            EXPECT_EQ(a.value.toInt(), r - 1) << "the text stays";
                        }
                    }},
        PackageCase{"docx_styles_overwritten_midway", "report.docx",
                    [] { return overwritten(libzipArchive(docxStyledParts()), "word/styles.xml", 0.5); }, {}, 0,
                    [](const Parts& got, const QByteArray& damaged) {
                        // Entry 3 is the style sheet and entry 4 the body. The body must come
                        // through byte for byte, although styles behind the damage are gone.
                        expectRecordsKept(got, damaged, docxStyledParts()[3], "</w:style>", kWordStyles);
                        EXPECT_EQ(partData(got, "word/document.xml"), docxStyledParts()[4].data);
                    }},
        PackageCase{"pptx_slide_overwritten_at_start", "deck.pptx",
                    [] { return overwritten(libzipArchive(pptxParts(5)), "ppt/slides/slide2.xml", 0.0); }, {}, 0,
                    [](const Parts& got, const QByteArray&) {
                        EXPECT_EQ(partData(got, "ppt/slides/slide2.xml"), QByteArray());
                        EXPECT_EQ(partData(got, "ppt/slides/_rels/slide2.xml.rels"), QByteArray());
                        // The slide's entry in presentation.xml goes as well as its two parts,
                        // leaving four of five.
                        EXPECT_EQ(occurrences(partData(got, "ppt/presentation.xml"), "<p:sldId "), 4);
                        EXPECT_EQ(got.size(), pptxParts(5).size() - 2);
                    }},
        PackageCase{"pptx_content_types_overwritten", "deck.pptx",
                    [] { return overwritten(libzipArchive(pptxParts(5)), "[Content_Types].xml", 0.5); }, {}, 0,
                    [](const Parts& got, const QByteArray&) { expectAllSlidesTyped(got, 5); }},
        PackageCase{"pptx_content_types_overwritten_after_its_defaults", "deck.pptx", contentTypesWithDefaultsOnly, {}, 0,
                    [](const Parts& got, const QByteArray&) { expectAllSlidesTyped(got, 5); }},
        PackageCase{"pptx_content_types_overwritten_with_sample", "deck.pptx",
                    [] { return overwritten(libzipArchive(pptxParts(5)), "[Content_Types].xml", 0.5); },
                    [] { return libzipArchive(pptxParts(3)); }, 0, [](const Parts& got, const QByteArray&) { expectAllSlidesTyped(got, 5); }},
        PackageCase{"pptx_content_types_lost_with_sample", "deck.pptx", [] { return zeroed(libzipArchive(pptxParts(5)), 0, 4); },
                    [] { return libzipArchive(pptxParts(3)); }, 0,
                    [](const Parts& got, const QByteArray&) {
                        // The sample has three slides and the deck five, so a list copied from the
                        // sample would leave slides 4 and 5 without their type. The repair has to
                        // complete it from the parts that are there. The size check below shows
                        // that nothing else was taken from the sample.
                        expectAllSlidesTyped(got, 5);
                        EXPECT_EQ(got.size(), pptxParts(5).size());
                    }},

        PackageCase{"pdf_object_stream_overwritten", "paper.pdf", objectStreamDamaged, {}, 0, {},
                [](const std::vector<PdfPage>& pages, const QByteArray& damaged) {
                    // How many pages can be saved depends on how qpdf and zlib laid out the
                    // stream, so the number is measured on the damaged file. The two checks after
                    // it make sure the damage cost some pages but not all.
                    const int readable = readablePages(damaged);
                    EXPECT_GT(readable, 0);
                    EXPECT_LT(readable, kPdfPages);
                    ASSERT_EQ(int(pages.size()), readable);
                    // The pages kept are the first ones, in order, each with its text and font; where
                    // a page's resources were in the damaged stream, its text went with its font.
                    int withoutFont = 0;
                    for (int n = 0; n < readable; ++n) {
                        const PdfPage& p = pages[size_t(n)];
                        if (p.resources.empty()) {
                            ++withoutFont;
                            // A page without a font must not show text any more: a text operator
                            // without its font would be an error in the result.
                            EXPECT_EQ(p.content.find("Tj"), std::string::npos) << n;
                            continue;
                        }
                        EXPECT_NE(p.content.find("(Page " + std::to_string(n + 1) + ")"), std::string::npos) << n;
                        EXPECT_EQ(p.resources, std::set<std::string>{"/Font/F1"}) << n;
                    }
                    // The objects of a page lie close together, so the edge of the damage can fall
                    // inside one page at most.
                    EXPECT_LE(withoutFont, 1);
                }},
        PackageCase{"pdf_intact_packed", "paper.pdf", packedPdf, {}, 0, {},
                [](const std::vector<PdfPage>& pages, const QByteArray&) { EXPECT_EQ(int(pages.size()), kPdfPages); }},
        PackageCase{"pdf_cut_at_80_percent", "paper.pdf", [] { return cutAt(picturesPdf(), 0.8); }, {}, 0, {},
                [](const std::vector<PdfPage>& pages, const QByteArray& damaged) {
                    // Pages and their contents stand in front of the pictures, so all four pages
                    // survive the cut and just the things they use are lost.
                    ASSERT_EQ(pages.size(), 4u);
                    int pictures = 0;
                    for (size_t n = 0; n < pages.size(); ++n) {
                        const PdfPage& p = pages[n];
                        // The font is gone with the cut: its text goes, the line and pictures stay.
                        EXPECT_EQ(p.resources.count("/Font/F1"), 0u);
                        EXPECT_EQ(p.content.find(" Tf"), std::string::npos);
                        EXPECT_EQ(p.content.find(" Tj"), std::string::npos);
                        EXPECT_NE(p.content.find("re"), std::string::npos);
                        const bool picture = p.resources.count("/XObject/Im1") > 0;
                        // Either both or neither: the page may draw the picture only if its
                        // resources still have it.
                        EXPECT_EQ(picture, p.content.find("/Im1 Do") != std::string::npos) << n;
                        pictures += picture ? 1 : 0;
                    }
                    // Each picture whose data is whole before the cut is kept (four content streams end
                    // before them).
                    EXPECT_GT(pictures, 0);
                    EXPECT_LT(pictures, 4);
                    // A stream counts as whole when its end mark is still in the file. Four of
                    // those belong to the page contents, and the rest are pictures.
                    EXPECT_EQ(pictures, int(damaged.count("\nendstream")) - 4);
                }},
        PackageCase{"pdf_catalog_overwritten", "paper.pdf",
                    [] {
                        QByteArray b = picturesPdf();
                        // The catalog is replaced by the same number of spaces, so nothing behind
                        // it moves and the cross-reference table stays right for every other
                        // object. The 6 is the length of "endobj", which is wiped along with it.
                        const qsizetype catalog = b.indexOf("1 0 obj");
                        return b.replace(catalog, b.indexOf("endobj", catalog) + 6 - catalog, QByteArray(b.indexOf("endobj", catalog) + 6 - catalog, ' '));
                    },
                    {}, 0, {},
                    [](const std::vector<PdfPage>& pages, const QByteArray&) {
                        // The page tree is left: a new catalog names it, the pages in their order.
                        ASSERT_EQ(pages.size(), 4u);
                        for (size_t n = 0; n < pages.size(); ++n)
                            EXPECT_NE(pages[n].content.find("(Page " + std::to_string(n + 1) + ")"), std::string::npos) << n;
                    }},
        PackageCase{"pdf_nothing_but_a_header", "paper.pdf", [] { return QByteArray("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"); }, {}, -2, {}, {}}),
    [](const ::testing::TestParamInfo<PackageCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A PDF that is mostly a hole, as a sparse file costs nothing to make: head, hole, tail.
struct SparseCase
{
    const char* name;
    // The full length of the file in bytes, hole included. What is written to disk is just the
    // head and the tail.
    qint64 size;
    std::function<std::pair<QByteArray, QByteArray>()> headAndTail;
    int code;
};

class SparsePdfTest : public ::testing::TestWithParam<SparseCase>
{
};

// Past its read cap the file is refused at once; under it the hole is not searched byte by byte
// for objects (that would only stop at the deadline): the objects on either side are what counts.
TEST_P(SparsePdfTest, AHoleIsSkippedAndNothingIsLeftOnFailure)
{
    const SparseCase& c = GetParam();
    DocumentService s;
    ASSERT_TRUE(s.initialised);
    const QString source = s.userFile(QStringLiteral("huge.pdf"));
    const auto [head, tail] = c.headAndTail();
    {
        // The inner block closes the file before the service is called, so everything written has
        // reached it by then.
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(head), head.size());
        // Growing the file this way leaves a stretch that reads as zeros and takes no space on
        // file systems with sparse files. The new end is where the tail has to start, so that the
        // file ends up exactly c.size long.
        ASSERT_EQ(::ftruncate(f.handle(), c.size - tail.size()), 0);
        ASSERT_TRUE(f.seek(c.size - tail.size()));
        ASSERT_EQ(f.write(tail), tail.size());
    }
    const QSet<QString> before = s.tree();
    const QString out = s.saveFile(QStringLiteral("1Temp.pdf"));
    EXPECT_EQ(s.call(kRepair, {source, out}), QJsonArray{c.code});
    // The size is compared in place of a digest, which would have to read gigabytes of zeros.
    EXPECT_EQ(QFileInfo(source).size(), c.size);
    if (c.code != 0) {
        // The advanced repair must refuse the file as well, here with the source as its own
        // sample. The tree check after it covers both calls.
        EXPECT_EQ(s.call(kAdvanced, {source, source, s.saveFile(QStringLiteral("2Temp.pdf"))}), QJsonArray{-2});
        EXPECT_EQ(s.tree(), before);
        return;
    }
    EXPECT_EQ(qpdfCheck(out), 0);
    QString problem;
    const std::vector<PdfPage> pages = pagesOf(out, &problem);
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    ASSERT_EQ(pages.size(), 4u);
    for (size_t n = 0; n < pages.size(); ++n)
        EXPECT_NE(pages[n].content.find("(Page " + std::to_string(n + 1) + ")"), std::string::npos) << n;
}

std::pair<QByteArray, QByteArray> catalogAndBogusTail()
{
    // Nothing in this file leads to a page. The catalog names object 2 and the trailer object 7,
    // and neither exists; the startxref number points into the hole. So the expected answer is -2
    // whether the file is refused for its size or searched in vain.
    return {"%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n",
            "\nxref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 9 /Root 7 0 R >>\nstartxref\n123456789\n%%EOF\n"};
}

// Four pages whose file was split between its third and fourth page by a hole: the offsets of
// the cross-reference table after it are off by the hole.
std::pair<QByteArray, QByteArray> pagesAroundAHole()
{
    const QByteArray pdf = picturesPdf();
    // The 1 keeps the line feed in the head and lets the tail begin with "9 0 obj", the content
    // stream of the third page. All four page objects are in the head, while two content streams,
    // the pictures and the font are in the tail. A repair that looked at one side alone could not
    // bring back all the text.
    const qsizetype split = pdf.indexOf("\n9 0 obj") + 1;
    return {pdf.left(split), pdf.mid(split)};
}

// The read cap counts what qpdf walks through, not its read-ahead: a sound file of many small
// objects is read about three times (its objects, its streams as they are copied, the pages'
// content as it is checked). Counting every 10 KiB line search made such a file cost a hundred
// times its size, so a sound 40 MB PDF of small pages spent the 4 GiB cap and was refused.
TEST(PdfReadBudget, ASoundFileOfManySmallObjectsCostsAFewTimesItsSize)
{
    // The second entry is an empty place for the page tree. It has to be object 2, since the pages
    // name it as their parent, but its list of children is known only after the loop.
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", {}, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    QByteArray kids;
    constexpr int kPages = 2000;
    for (int n = 0; n < kPages; ++n) {
        const QByteArray content = "BT /F1 12 Tf 20 100 Td (Page " + QByteArray::number(n + 1) + ") Tj ET";
        // The numbers are taken from the size before anything is appended. In the first round the
        // list has three entries, so the page becomes object 4 and its content object 5.
        kids += QByteArray::number(objects.size() + 1) + " 0 R ";
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + QByteArray::number(objects.size() + 2)
                       + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
        objects.append("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(kPages) + " >>";
    const QByteArray file = pdfOf(objects);

    DocumentService s;
    ASSERT_TRUE(s.initialised);
    const QString source = s.userFile(QStringLiteral("pages.pdf"));
    ASSERT_TRUE(writeFile(source, file));
    EXPECT_EQ(s.call(kRepair, {source, s.saveFile(QStringLiteral("1Temp.pdf"))}), QJsonArray{0});

    // The test reads the amount from the service's log, so the wording of that line is part of
    // what it depends on. The second number must be the size of the file, which shows that the
    // line is about this document.
    QFile log(s.root() + QStringLiteral("/logs/DocumentRepairService.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QRegularExpressionMatch read = QRegularExpression(QStringLiteral("read (\\d+) bytes of the PDF's (\\d+)")).match(QString::fromUtf8(log.readAll()));
    ASSERT_TRUE(read.hasMatch());
    EXPECT_EQ(read.captured(2).toLongLong(), file.size());
    // Four times the size leaves some room above the three passes expected. The bound grows with
    // the file, so it still holds if the number of pages is changed.
    EXPECT_LE(read.captured(1).toLongLong(), 4 * file.size());
}

// The LL makes the arithmetic 64 bits wide; 20 GiB is 21474836480 and does not fit into 32.
constexpr qint64 kGiB = 1024LL * 1024 * 1024;

// The first two rows share their content and differ in length, one above the 4 GiB cap and one
// below it, and both must fail without leaving a file. The third shows that a hole of nearly 2 GiB
// does not keep the service from finding the objects behind it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SparsePdfTest,
    ::testing::Values(SparseCase{"past_the_read_cap", 20 * kGiB, catalogAndBogusTail, -2},
                      SparseCase{"under_the_read_cap", 3 * kGiB, catalogAndBogusTail, -2},
                      SparseCase{"pages_on_both_sides_of_a_hole", 2 * kGiB, pagesAroundAHole, 0}),
    [](const ::testing::TestParamInfo<SparseCase>& info) { return std::string(info.param.name); });

} // namespace
