// The document service executable on ZIP packages and PDFs made here and damaged
// deterministically; results are checked with libzip (CRC of every entry) and qpdf (recovery off).
#include "ServiceProcess.h"

#include <gtest/gtest.h>

#include "QeRepairReportSDK.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <functional>

using namespace ImageDocumentTests;

namespace {

const QString kRepair = QStringLiteral("repairDocument:outPath:withReply:");
const QString kAdvanced = QStringLiteral("proRepairDucument:samplePath:outPath:withReply:");

struct DocumentService : ServiceProcess
{
    DocumentService()
        : ServiceProcess(QStringLiteral("DocumentRepairService"), QStringLiteral("initDocumentRepairSDKLog:logPath:tempPath:withReply:"),
                         QStringLiteral("DocumentRepairDataTmp"))
    {
    }
};

struct Part
{
    QByteArray name;
    QByteArray data;
    bool stored = false;
    bool link = false;
};

using Parts = QList<Part>;

QByteArray text(const char* seed, int lines)
{
    QByteArray b;
    for (int i = 0; i < lines; ++i)
        b += QByteArray(seed) + " line " + QByteArray::number(i) + " of a document that compresses well\n";
    return b;
}

const Parts& docxParts()
{
    static const Parts parts = {
        {"[Content_Types].xml", "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {"_rels/.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>"},
        {"word/document.xml", text("document", 400)},
        {"word/media/image1.bin", text("media", 50), true},
    };
    return parts;
}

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
    const QByteArray path = QFile::encodeName(dir.filePath("a.zip"));
    int error = 0;
    zip_t* za = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const Part& p : parts) {
        zip_source_t* src = zip_source_buffer(za, p.data.constData(), zip_uint64_t(p.data.size()), 0);
        const zip_int64_t i = zip_file_add(za, p.name.constData(), src, ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(za, zip_uint64_t(i), p.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
        if (p.link)
            zip_file_set_external_attributes(za, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, zip_uint32_t(S_IFLNK | 0777) << 16);
    }
    zip_close(za);
    return readFile(dir.filePath("a.zip"));
}

// The archive cut where its central directory starts, as a copy interrupted near its end leaves it.
QByteArray withoutCentralDirectory(const QByteArray& zip)
{
    const qsizetype end = zip.lastIndexOf("PK\x05\x06");
    const auto* p = reinterpret_cast<const uchar*>(zip.constData() + end + 16);
    const qsizetype directory = qsizetype(p[0] | (p[1] << 8) | (p[2] << 16) | (quint32(p[3]) << 24));
    return zip.left(directory);
}

void le16(QByteArray& b, quint16 v)
{
    b.append(char(v & 0xFF)).append(char(v >> 8));
}

void le32(QByteArray& b, quint32 v)
{
    le16(b, quint16(v & 0xFFFF));
    le16(b, quint16(v >> 16));
}

QByteArray rawDeflate(const QByteArray& data)
{
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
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
        const QByteArray data = p.stored ? p.data : rawDeflate(p.data);
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(p.data.constData()), uInt(p.data.size())));
        b += "PK\x03\x04";
        le16(b, 20);
        le16(b, 0x0008);
        le16(b, p.stored ? 0 : 8);
        le16(b, 0);
        le16(b, 0x21);
        le32(b, 0);
        le32(b, 0);
        le32(b, 0);
        le16(b, quint16(p.name.size()));
        le16(b, 0);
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
    Parts parts;
    int error = 0;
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
        if (got != zip_int64_t(st.size) || after != 0
            || st.crc != quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()))))
            *problem = QStringLiteral("entry %1 does not read back").arg(QString::fromUtf8(st.name));
        parts.append({st.name, data, st.comp_method == ZIP_CM_STORE});
    }
    zip_close(za);
    return parts;
}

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
    const qsizetype at = zip.indexOf(name);
    for (int i = 0; i < 8; ++i)
        zip[at + name.size() + 40 + i] = char(~zip[at + name.size() + 40 + i]);
    return zip;
}

QByteArray zeroed(QByteArray b, qsizetype from, qsizetype length)
{
    std::fill(b.begin() + from, b.begin() + from + length, '\0');
    return b;
}

// A one-page PDF with a correct cross-reference table; damage() may break it.
QByteArray pdf()
{
    const QByteArray content = "BT /F1 12 Tf 20 100 Td (Mended) Tj ET";
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray b = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets.append(b.size());
        b += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = b.size();
    b += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets)
        b += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    b += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref)
        + "\n%%EOF\n";
    return b;
}

QByteArray withStartXref(QByteArray b, qint64 offset)
{
    const qsizetype at = b.lastIndexOf("startxref\n") + 10;
    const qsizetype end = b.indexOf('\n', at);
    return b.replace(at, end - at, QByteArray::number(offset));
}

// Opens with recovery off: a rebuilt file must need none. Empty when it opens cleanly.
QString pdfProblem(const QString& path)
{
    try {
        QPDF q;
        q.setSuppressWarnings(true);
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
    qe_repair_report_options options{};
    options.structSize = sizeof options;
    options.timeoutMs = 30000;
    std::vector<char> report(1 << 20);
    size_t required = 0;
    const QByteArray native = QFile::encodeName(path);
    const int32_t result = qe_repair_report_analyze(native.constData(), &options, report.data(), report.size(), &required);
    if (result == QE_REPAIR_REPORT_UNSUPPORTED)
        return {};
    if (result != QE_REPAIR_REPORT_OK)
        return "analyzer result " + std::to_string(result);
    QStringList faults;
    for (const QJsonValue& issue : QJsonDocument::fromJson(report.data()).object().value("issues").toArray()) {
        const QString dimension = issue.toObject().value("dimension").toString();
        if (dimension == "header" || dimension == "structure")
            faults << issue.toObject().value("code").toString();
    }
    return faults.join(' ').toStdString();
}

struct QuickCase
{
    const char* name;
    const char* sourceName;
    std::function<QByteArray()> bytes;
    const char* outName;
    int code;
    std::function<void(const QString& written)> check; // null: nothing may be written
};

class DocumentQuickRepairTest : public ::testing::TestWithParam<QuickCase>
{
};

TEST_P(DocumentQuickRepairTest, RebuildsWhatChecksOutAndWritesNothingElse)
{
    const QuickCase& c = GetParam();
    DocumentService s;
    ASSERT_TRUE(s.initialised);
    const QString source = s.userFile(c.sourceName);
    ASSERT_TRUE(writeFile(source, c.bytes()));
    const QByteArray before = digest(source);
    const QSet<QString> treeBefore = s.tree();

    EXPECT_EQ(s.call(kRepair, {source, s.saveFile(c.outName)}), QJsonArray{c.code});

    EXPECT_EQ(digest(source), before);
    QSet<QString> expected = treeBefore;
    if (c.check)
        expected.insert(QStringLiteral("DocumentRepairDataTmp/") + c.outName);
    EXPECT_EQ(s.tree(), expected);
    if (c.check) {
        c.check(s.saveFile(c.outName));
        EXPECT_EQ(structuralFaults(s.saveFile(c.outName)), "");
    }
}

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
    std::function<QByteArray()> damaged;
    std::function<QByteArray()> sample;
    const char* outName;
    int code;
    std::function<Parts()> expected; // null: nothing may be written
};

class DocumentAdvancedRepairTest : public ::testing::TestWithParam<AdvancedCase>
{
};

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

Parts sampleDocx()
{
    Parts parts = docxParts();
    parts[0].data = "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><!-- sample --></Types>";
    parts[2].data = text("sample", 30);
    return parts;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentAdvancedRepairTest,
    ::testing::Values(
        AdvancedCase{"docx_lost_content_types", "report.docx", [] { return zeroed(withoutCentralDirectory(libzipArchive(docxParts())), 0, 4); },
                     [] { return libzipArchive(sampleDocx()); }, "2Temp.docx", 0,
                     [] { return Parts{sampleDocx()[0]} + without(docxParts(), {0}); }},
        AdvancedCase{"docx_lost_both_package_parts", "report.docx",
                     [] {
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
    const QString escape = s.root() + QStringLiteral("/abs.txt");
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
    ASSERT_TRUE(QDir().mkpath(s.saveFile(stamp)));
    const QSet<QString> treeBefore = s.tree();

    EXPECT_EQ(s.call(kRepair, {source, s.saveFile(stamp + ".zip")}), QJsonArray{0});

    const QString folder = QStringLiteral("DocumentRepairDataTmp/") + stamp;
    const QSet<QString> extracted{folder + "/top.txt", folder + "/dir", folder + "/dir/ok.txt"};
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
    ASSERT_TRUE(writeFile(source, damagePart(withoutCentralDirectory(libzipArchive(parts)), "b.txt")));
    const QString stamp = QStringLiteral("1765000001.000001");
    ASSERT_TRUE(QDir().mkpath(s.saveFile(stamp)));
    ASSERT_TRUE(writeFile(s.saveFile(stamp + "/c.txt"), "already here"));

    EXPECT_EQ(s.call(kRepair, {source, s.saveFile(stamp + ".zip")}), QJsonArray{0});

    EXPECT_EQ(readFile(s.saveFile(stamp + "/a.txt")), parts[0].data);
    EXPECT_FALSE(QFile::exists(s.saveFile(stamp + "/b.txt")));
    EXPECT_EQ(readFile(s.saveFile(stamp + "/c.txt")), "already here");
    EXPECT_TRUE(QDir(s.temporaryFolder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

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

// Damage anywhere: a byte flipped at each of many places in a package without its central
// directory. Every answer is a valid archive of untouched parts, or nothing.
TEST(DocumentRepairServiceTest, AFlippedByteAnywhereGivesCheckedPartsOrNothing)
{
    DocumentService s;
    ASSERT_TRUE(s.initialised);
    const QByteArray intact = withoutCentralDirectory(libzipArchive(docxParts()));
    int step = 0;
    for (qsizetype at = 0; at < intact.size(); at += intact.size() / 48 + 1, ++step) {
        QByteArray damaged = intact;
        damaged[at] = char(damaged[at] ^ 0x5A);
        const QString source = s.userFile(QStringLiteral("flip%1.docx").arg(step));
        ASSERT_TRUE(writeFile(source, damaged));
        const QString out = s.saveFile(QStringLiteral("%1Temp.docx").arg(step));
        const QJsonArray reply = s.call(kRepair, {source, out});
        ASSERT_EQ(reply.size(), 1) << "offset " << at;
        const int code = reply.at(0).toInt();
        ASSERT_TRUE(code == 0 || code == -2) << "offset " << at << " code " << code;
        EXPECT_EQ(code == 0, QFile::exists(out)) << "offset " << at;
        if (code != 0)
            continue;
        QString problem;
        const Parts got = readArchive(out, &problem);
        EXPECT_TRUE(problem.isEmpty()) << "offset " << at << ": " << problem.toStdString();
        for (const Part& p : got) {
            const auto original = std::find_if(docxParts().begin(), docxParts().end(), [&](const Part& o) { return o.name == p.name; });
            ASSERT_NE(original, docxParts().end()) << "offset " << at << " invented " << p.name.constData();
            EXPECT_EQ(p.data, original->data) << "offset " << at;
        }
    }
    EXPECT_TRUE(QDir(s.temporaryFolder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

} // namespace
