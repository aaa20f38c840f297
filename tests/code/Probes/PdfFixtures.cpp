/*
 * Builds PDF documents as strings and can have libqpdf encrypt one on disk. BuildPdf hands the
 * objects to Writer, which notes where each one starts and later turns those positions into the
 * cross-reference table. The trailer must therefore follow the last object. Offsets are measured
 * while writing, so a changed header or added padding still yields a matching table.
 */
#include "PdfFixtures.h"

#include <cstdio>
#include <vector>

#include <dlfcn.h>
#include <qpdf/qpdf-c.h>

namespace qe_repair_report_tests {
namespace {

// A line is 64 bytes and lines are not cut, so the result is rounded up: 100 bytes become 128, and
// 0 stays empty. The leading percent sign makes each line a PDF comment.
std::string Padding(uint64_t bytes)
{
    static const std::string line = "%" + std::string(62, '.') + "\n";
    std::string padding;
    padding.reserve(bytes + line.size());
    while (padding.size() < bytes)
        padding += line;
    return padding;
}

class Writer {
public:
    void Raw(const std::string& bytes) { m_out += bytes; }
    void Object(int number, const std::string& body)
    {
        // Grows the table to reach the number, so objects need not arrive in order. The numbers
        // should have no gaps, because a skipped one would be listed as in use at offset 0.
        if (static_cast<size_t>(number) >= m_offsets.size())
            m_offsets.resize(static_cast<size_t>(number) + 1, 0);
        m_offsets[static_cast<size_t>(number)] = m_out.size();
        m_out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    }
    // The cross-reference table and trailer; returns the table's offset.
    void Trailer(bool rootInTrailer)
    {
        // Taken before anything of the table is written, since startxref must point at the word
        // xref.
        const size_t table = m_out.size();
        char entry[32];
        m_out += "xref\n0 " + std::to_string(m_offsets.size()) + "\n0000000000 65535 f \n";
        for (size_t number = 1; number < m_offsets.size(); ++number) {
            // An entry must be exactly 20 bytes, as readers find entry n by multiplication. An
            // object at offset 17 becomes 0000000017 00000 n, then a space and a newline.
            std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", m_offsets[number]);
            m_out += entry;
        }
        m_out += "trailer\n<< /Size " + std::to_string(m_offsets.size());
        if (rootInTrailer)
            m_out += " /Root 1 0 R";
        m_out += " >>\nstartxref\n" + std::to_string(table) + "\n";
    }
    // Moves the text out, so the writer is finished after this call.
    std::string Take() { return std::move(m_out); }

private:
    std::string m_out;
    // Slot 0 stands for the head of the free list, which is no real object. Having it here makes
    // the vector's size equal to the /Size value.
    std::vector<size_t> m_offsets{0};
};

}  // namespace

// Object 1 is the catalog, 2 the page tree, and page p takes 3 + 2p for itself and 4 + 2p for its
// content. Ten pages thus end at object 22, and /Size is 23.
std::string BuildPdf(const PdfSpec& params)
{
    Writer pdf;
    pdf.Raw(params.header);
    // Four bytes above 127 in a comment tell tools that the file is binary.
    pdf.Raw("%\xE2\xE3\xCF\xD3\n");
    pdf.Raw(Padding(params.padding));
    pdf.Object(1, "<< " + params.catalogType + " /Pages 2 0 R >>");
    const int pages = params.emptyPageTree ? 0 : params.pages;
    std::string kids;
    for (int page = 0; page < pages; ++page)
        kids += std::to_string(3 + 2 * page) + " 0 R ";
    pdf.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    std::string content;
    content.reserve(params.pageContent.size() * params.pageContentRepeat);
    for (uint64_t i = 0; i < params.pageContentRepeat; ++i)
        content += params.pageContent;
    for (int page = 0; page < pages; ++page) {
        const int number = 3 + 2 * page;
        pdf.Object(number, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " +
                               std::to_string(number + 1) + " 0 R >>");
        // The length covers the content alone. The newline before endstream is not part of it.
        pdf.Object(number + 1, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                                   content + "\nendstream");
    }
    pdf.Trailer(params.rootInTrailer);
    if (params.endMarker)
        pdf.Raw("%%EOF\n");
    // Pushes the body and trailer away from the end too, so the tail of the file shows comments
    // and the repeated end marker.
    if (params.padding > 0) {
        pdf.Raw(Padding(params.padding));
        if (params.endMarker)
            pdf.Raw("%%EOF\n");
    }
    return pdf.Take();
}

bool EncryptPdf(const std::string& plain, const std::string& encrypted, std::string& reason)
{
    // Test-only: the tests load libqpdf at run time, so nothing else in the build links it.
    void* library = ::dlopen("libqpdf.so.29", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        library = ::dlopen("libqpdf.so", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        reason = "libqpdf is not installed (./setup installs libqpdf-dev)";
        return false;
    }
    // decltype uses the header's declaration for the type alone, so the program gets no link-time
    // reference to the library.
    const auto init = reinterpret_cast<decltype(&qpdf_init)>(::dlsym(library, "qpdf_init"));
    const auto cleanup = reinterpret_cast<decltype(&qpdf_cleanup)>(::dlsym(library, "qpdf_cleanup"));
    const auto read = reinterpret_cast<decltype(&qpdf_read)>(::dlsym(library, "qpdf_read"));
    const auto initWrite =
        reinterpret_cast<decltype(&qpdf_init_write)>(::dlsym(library, "qpdf_init_write"));
    const auto encrypt = reinterpret_cast<decltype(&qpdf_set_r6_encryption_parameters2)>(
        ::dlsym(library, "qpdf_set_r6_encryption_parameters2"));
    const auto write = reinterpret_cast<decltype(&qpdf_write)>(::dlsym(library, "qpdf_write"));
    if (!init || !cleanup || !read || !initWrite || !encrypt || !write) {
        reason = "libqpdf lacks the calls used";
        return false;
    }
    qpdf_data data = init();
    // The mask ignores warnings, so a document that libqpdf merely complains about still counts as
    // read. Writing is not set up when reading failed.
    bool ok = (read(data, plain.c_str(), nullptr) & QPDF_ERRORS) == 0 &&
              (initWrite(data, encrypted.c_str()) & QPDF_ERRORS) == 0;
    if (ok) {
        // Has to come after the writer is set up and before qpdf_write, which applies these
        // settings.
        encrypt(data, "user-secret", "owner-secret", QPDF_TRUE, QPDF_TRUE, QPDF_TRUE, QPDF_TRUE,
                QPDF_TRUE, QPDF_TRUE, qpdf_r3p_full, QPDF_TRUE);
        ok = (write(data) & QPDF_ERRORS) == 0;
    }
    // Runs on success and failure alike, as data is owned here once init has returned it.
    cleanup(&data);
    if (!ok)
        reason = "libqpdf failed to rewrite the document";
    return ok;
}

}  // namespace qe_repair_report_tests
