#include "PdfPages.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QPDFWriter.hh>

#include <QDebug>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace PdfPages {

namespace {

// Page trees are shallow; a deeper one is a loop or a crafted file.
constexpr int kMaxTreeDepth = 64;

const char* const kInherited[] = {"/MediaBox", "/CropBox", "/Resources", "/Rotate"};

using Inherited = std::map<std::string, QPDFObjectHandle>;

// An unfiltered picture cut short by the damage: fewer bytes than its size needs.
bool isShortPicture(QPDFObjectHandle stream)
{
    QPDFObjectHandle dict = stream.getDict();
    if (dict.hasKey("/Filter") || !dict.getKey("/Subtype").isNameAndEquals("/Image"))
        return false;
    static const std::map<std::string, long long> components = {{"/DeviceGray", 1}, {"/DeviceRGB", 3}, {"/DeviceCMYK", 4}};
    QPDFObjectHandle space = dict.getKey("/ColorSpace");
    const auto found = space.isName() ? components.find(space.getName()) : components.end();
    QPDFObjectHandle width = dict.getKey("/Width");
    QPDFObjectHandle height = dict.getKey("/Height");
    QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
    if (found == components.end() || !width.isInteger() || !height.isInteger() || !bits.isInteger())
        return false;
    const long long w = width.getIntValue();
    const long long h = height.getIntValue();
    const long long b = bits.getIntValue();
    if (w <= 0 || h <= 0 || b <= 0 || w > 1000000 || h > 1000000 || b > 16)
        return false;
    const long long needed = (w * found->second * b + 7) / 8 * h;
    return stream.getRawStreamData()->getSize() < size_t(needed);
}

bool decodes(QPDFObjectHandle stream)
{
    Pl_Discard discard;
    try {
        return stream.pipeStreamData(&discard, nullptr, 0, qpdf_dl_generalized, true);
    } catch (const std::exception&) {
        return false;
    }
}

// Tells whether a named resource a page's content uses is gone; given (category, name).
using LostResource = std::function<bool(const std::string&, const std::string&)>;

class Mender
{
public:
    explicit Mender(QPDF& pdf) : m_pdf(pdf) {}
    Outcome run();

private:
    void walk(QPDFObjectHandle node, Inherited inherited, int depth);
    bool keepsContent(QPDFObjectHandle page);
    void mendResources(QPDFObjectHandle page, const Inherited& inherited);
    bool usable(QPDFObjectHandle resource, const std::string& category);

    QPDF& m_pdf;
    std::vector<std::pair<QPDFObjectHandle, Inherited>> m_pages;
    std::set<QPDFObjGen> m_seen;
    std::map<QPDFObjGen, bool> m_usable;
    Outcome m_outcome;
};

void Mender::walk(QPDFObjectHandle node, Inherited inherited, int depth)
{
    if (depth > kMaxTreeDepth)
        return;
    for (const char* key : kInherited)
        if (node.hasKey(key))
            inherited[key] = node.getKey(key);
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (!kids.isArray())
        return;
    for (QPDFObjectHandle kid : kids.getArrayAsVector()) {
        if (!kid.isDictionary() || (kid.isIndirect() && !m_seen.insert(kid.getObjGen()).second)) {
            ++m_outcome.dropped;
            continue;
        }
        if (kid.hasKey("/Kids")) {
            walk(kid, inherited, depth + 1);
            continue;
        }
        if (!keepsContent(kid)) {
            ++m_outcome.dropped;
            continue;
        }
        m_pages.emplace_back(kid, inherited);
    }
}

// A page whose content is named but lost has nothing left to show. Of several content streams,
// those that no longer decode go.
bool Mender::keepsContent(QPDFObjectHandle page)
{
    if (!page.hasKey("/Contents"))
        return true; // a blank page
    QPDFObjectHandle contents = page.getKey("/Contents");
    if (contents.isStream())
        return decodes(contents);
    if (!contents.isArray())
        return false;
    std::vector<QPDFObjectHandle> kept;
    for (QPDFObjectHandle part : contents.getArrayAsVector())
        if (part.isStream() && decodes(part))
            kept.push_back(part);
    if (kept.empty())
        return false;
    if (kept.size() < size_t(contents.getArrayNItems()))
        page.replaceKey("/Contents", QPDFObjectHandle::newArray(kept));
    return true;
}

bool Mender::usable(QPDFObjectHandle resource, const std::string& category)
{
    if (resource.isNull())
        return false;
    if (category != "/XObject")
        return true;
    if (!resource.isStream())
        return false;
    const auto cached = m_usable.find(resource.getObjGen());
    if (cached != m_usable.end())
        return cached->second;
    const bool ok = decodes(resource) && !isShortPicture(resource);
    m_usable[resource.getObjGen()] = ok;
    return ok;
}

// The content without the operators that draw with a lost resource: a picture or form (Do), a
// graphics state (gs), a shading (sh), and the text shown in a lost font (Tf, then Tj, TJ, ' and
// " until another font is chosen or the graphics state is restored).
std::string withoutLost(const std::string& content, const LostResource& isGone, size_t* dropped)
{
    auto input = std::make_shared<BufferInputSource>("content", content);
    QPDFTokenizer tokenizer;
    tokenizer.allowEOF();
    std::string out;
    std::vector<std::string> operands; // as written
    std::vector<std::string> names;    // the name each operand gives, as resources key it
    std::vector<bool> fontLostStack;
    bool fontLost = false;
    int nesting = 0;
    const auto isLost = [&](const char* category, size_t fromEnd) {
        return names.size() >= fromEnd && !names[names.size() - fromEnd].empty() && isGone(category, names[names.size() - fromEnd]);
    };
    for (;;) {
        const QPDFTokenizer::Token token = tokenizer.readToken(input, "content", true);
        const auto type = token.getType();
        if (type == QPDFTokenizer::tt_eof || type == QPDFTokenizer::tt_bad)
            break;
        if (type == QPDFTokenizer::tt_array_open || type == QPDFTokenizer::tt_dict_open)
            ++nesting;
        if (type == QPDFTokenizer::tt_array_close || type == QPDFTokenizer::tt_dict_close)
            --nesting;
        const bool isOperator = type == QPDFTokenizer::tt_word && nesting <= 0;
        if (!isOperator) {
            operands.push_back(token.getRawValue());
            names.push_back(type == QPDFTokenizer::tt_name ? token.getValue() : std::string());
            continue;
        }
        const std::string op = token.getValue();
        bool drop = false;
        if (op == "q") {
            fontLostStack.push_back(fontLost);
        } else if (op == "Q") {
            if (!fontLostStack.empty()) {
                fontLost = fontLostStack.back();
                fontLostStack.pop_back();
            }
        } else if (op == "Tf") {
            fontLost = isLost("/Font", 2);
            drop = fontLost;
        } else if (op == "Do") {
            drop = isLost("/XObject", 1);
        } else if (op == "gs") {
            drop = isLost("/ExtGState", 1);
        } else if (op == "sh") {
            drop = isLost("/Shading", 1);
        } else if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
            drop = fontLost;
        }
        std::string statement;
        for (const std::string& operand : operands)
            statement += operand + ' ';
        statement += token.getRawValue();
        operands.clear();
        names.clear();
        if (op == "ID") {
            // The picture's bytes follow after one white-space character, up to "EI".
            char c = ' ';
            input->read(&c, 1);
            tokenizer.expectInlineImage(input);
            const QPDFTokenizer::Token image = tokenizer.readToken(input, "content", true);
            statement += c + image.getRawValue();
        }
        if (!drop)
            out += statement + '\n';
        else
            ++*dropped;
    }
    return out;
}

// Resources the page's content draws with but that are gone leave the resource dictionaries, and
// the operators using them leave the content. A page with no resources left at all gets an empty
// dictionary.
void Mender::mendResources(QPDFObjectHandle page, const Inherited& inherited)
{
    if (!page.hasKey("/Contents"))
        return;
    QPDFObjectHandle resources = page.getKey("/Resources");
    if (!resources.isDictionary()) {
        const auto it = inherited.find("/Resources");
        resources = it != inherited.end() ? it->second : QPDFObjectHandle::newNull();
    }
    if (!resources.isDictionary()) {
        resources = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Resources", resources);
    }
    std::set<std::pair<std::string, std::string>> gone;
    const LostResource isGone = [&](const std::string& category, const std::string& name) {
        if (gone.count({category, name}))
            return true;
        QPDFObjectHandle entries = resources.getKey(category);
        if (entries.isDictionary() && usable(entries.getKey(name), category))
            return false;
        gone.insert({category, name});
        return true;
    };
    QPDFObjectHandle contents = page.getKey("/Contents");
    const auto read = [](QPDFObjectHandle stream) {
        const std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
        return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    };
    std::string text;
    try {
        if (contents.isStream()) {
            text = read(contents);
        } else {
            // An operator may run across streams: the parts are read as one.
            for (QPDFObjectHandle part : contents.getArrayAsVector())
                text += read(part) + '\n';
        }
    } catch (const std::exception&) {
        return; // kept as it is: keepsContent found it decodes
    }
    size_t dropped = 0;
    const std::string kept = withoutLost(text, isGone, &dropped);
    if (dropped == 0)
        return;
    for (const auto& [category, name] : gone) {
        QPDFObjectHandle entries = resources.getKey(category);
        if (entries.isDictionary())
            entries.removeKey(name);
    }
    m_outcome.resourcesRemoved += gone.size();
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&m_pdf, kept));
}

// The catalog of a file cut before it, or whose object stream held it, is lost while the pages
// survive: a new catalog names the root of the page tree that is left (the one node without a
// parent), or else every page in the order of its object number.
QPDFObjectHandle pageTree(QPDF& pdf, bool* rebuilt)
{
    try {
        QPDFObjectHandle tree = pdf.getRoot().getKey("/Pages");
        if (tree.isDictionary())
            return tree;
    } catch (const std::exception&) {
        // no catalog: made below
    }
    std::vector<QPDFObjectHandle> pages;
    std::vector<QPDFObjectHandle> roots;
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (!object.isDictionary())
            continue;
        QPDFObjectHandle type = object.getKey("/Type");
        if (type.isNameAndEquals("/Page"))
            pages.push_back(object);
        else if (type.isNameAndEquals("/Pages") && !object.getKey("/Parent").isDictionary() && object.getKey("/Kids").isArray())
            roots.push_back(object);
    }
    QPDFObjectHandle tree;
    if (roots.size() == 1) {
        tree = roots.front();
    } else if (!pages.empty()) {
        tree = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages >>"));
        tree.replaceKey("/Kids", QPDFObjectHandle::newArray(pages));
        tree.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
        for (QPDFObjectHandle& page : pages)
            page.replaceKey("/Parent", tree);
    } else {
        return QPDFObjectHandle::newNull();
    }
    QPDFObjectHandle catalog = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Catalog >>"));
    catalog.replaceKey("/Pages", tree);
    pdf.getTrailer().replaceKey("/Root", catalog);
    pdf.updateAllPagesCache();
    *rebuilt = true;
    qInfo() << "the catalog is lost; a new one names" << (roots.size() == 1 ? "the page tree that is left" : "the pages found") << ":"
            << pages.size() << "page objects";
    return tree;
}

Outcome Mender::run()
{
    QPDFObjectHandle tree = pageTree(m_pdf, &m_outcome.catalogRebuilt);
    if (!tree.isDictionary())
        return m_outcome;
    if (tree.isIndirect())
        m_seen.insert(tree.getObjGen());
    walk(tree, {}, 0);
    for (auto& [page, inherited] : m_pages)
        mendResources(page, inherited);
    m_outcome.kept = m_pages.size();
    if (m_outcome.dropped > 0) {
        // One level of pages under the root, each carrying what it inherited from the levels that
        // held it, numbered afresh.
        std::vector<QPDFObjectHandle> kids;
        for (auto& [page, inherited] : m_pages) {
            for (const auto& [key, value] : inherited)
                if (!page.hasKey(key))
                    page.replaceKey(key, value);
            page.replaceKey("/Parent", tree);
            kids.push_back(page);
        }
        tree.replaceKey("/Kids", QPDFObjectHandle::newArray(kids));
        tree.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(kids.size())));
        m_pdf.updateAllPagesCache();
    }
    return m_outcome;
}

class DiscardCallbacks : public QPDFObjectHandle::ParserCallbacks
{
public:
    void handleObject(QPDFObjectHandle) override {}
    void handleEOF() override {}
};

} // namespace

Outcome mend(QPDF& pdf)
{
    return Mender(pdf).run();
}

bool passesCheck(QPDF& pdf)
{
    try {
        DiscardCallbacks callbacks;
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages())
            page.parseContents(&callbacks);
        Pl_Discard discard;
        QPDFWriter writer(pdf);
        writer.setOutputPipeline(&discard);
        writer.setDecodeLevel(qpdf_dl_generalized);
        writer.write();
    } catch (const std::exception& e) {
        qInfo() << "the check of the rewritten PDF fails:" << e.what();
        return false;
    }
    return true;
}

} // namespace PdfPages
