// Build tool: packs the engine archive and the two model packages, byte for byte the same at every
// build (fixed entry order, times and modes), and writes the packages' MD5s into a header.
//
//   EnginePackager dml <out.zip> <engine executable>
//   EnginePackager models <extra folder> <digest header> <CUnet folder> <GAN folder> <CUnet licence> <GAN licence>
#include <zip.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cstdio>
#include <map>
#include <vector>

namespace {

// 2020-01-01 00:00 in MS-DOS form: every entry carries this time.
constexpr zip_uint16_t kDosTime = 0;
constexpr zip_uint16_t kDosDate = ((2020 - 1980) << 9) | (1 << 5) | 1;

struct Entry {
    QString name;      // inside the archive; ends with '/' for a folder
    QByteArray bytes;  // file contents
    quint32 mode = 0644;
};

bool fail(const QString& why)
{
    std::fprintf(stderr, "EnginePackager: %s\n", qPrintable(why));
    return false;
}

bool readFile(const QString& path, QByteArray& out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read ") + path);
    out = f.readAll();
    return true;
}

// Writes the archive beside its final name and renames it into place.
bool writeZip(const QString& path, std::vector<Entry> entries)
{
    const QString partial = path + QStringLiteral(".partial");
    QFile::remove(partial);
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(partial).constData(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!zip)
        return fail(QStringLiteral("cannot create ") + partial);
    for (const Entry& e : entries) {
        const QByteArray name = e.name.toUtf8();
        zip_int64_t index;
        if (e.name.endsWith(QLatin1Char('/'))) {
            index = zip_dir_add(zip, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // The buffer stays alive until zip_close: entries are kept by the caller's vector.
            zip_source_t* source = zip_source_buffer(zip, e.bytes.constData(), zip_uint64_t(e.bytes.size()), 0);
            index = source ? zip_file_add(zip, name.constData(), source, ZIP_FL_ENC_UTF_8) : -1;
            if (index < 0 && source)
                zip_source_free(source);
            if (index >= 0)
                zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 9);
        }
        const quint32 type = e.name.endsWith(QLatin1Char('/')) ? 0040000 : 0100000;
        if (index < 0 || zip_file_set_dostime(zip, zip_uint64_t(index), kDosTime, kDosDate, 0) != 0
            || zip_file_set_external_attributes(zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, (type | (e.name.endsWith(QLatin1Char('/')) ? 0755 : e.mode)) << 16) != 0) {
            zip_discard(zip);
            return fail(QStringLiteral("cannot add ") + e.name);
        }
    }
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        QFile::remove(partial);
        return fail(QStringLiteral("cannot write ") + partial);
    }
    QFile::remove(path);
    return QFile::rename(partial, path) || fail(QStringLiteral("cannot rename into ") + path);
}

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray json(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

QByteArray unavailableManifest(const QString& model)
{
    return json({{QStringLiteral("model"), model}, {QStringLiteral("available"), false}});
}

// One model folder: its manifest and weights. Weights: name in the package -> bytes.
struct Model {
    QString entry;   // folder name in the model folder
    QString model;   // identifier
    QByteArray manifest;
    std::map<QString, QByteArray> files;
    QByteArray notice; // the weights' licence, shipped beside them as LICENSE.txt
};

// A CUnet model: the weights of base, and with levels also the denoising weights of each level,
// which the engine chooses from by what the input needs.
Model cunet(const QString& entry, const QString& model, const QString& folder, const QString& base, int noise, bool& ok,
    const std::vector<int>& levels = {})
{
    Model m {entry, model, {}, {}, {}};
    QJsonObject digests;
    ok = true;
    auto add = [&](const QString& name) {
        QByteArray bytes;
        ok = readFile(QDir(folder).filePath(name), bytes) && ok;
        m.files[name] = bytes;
        digests[name] = QString::fromLatin1(sha256(bytes));
    };
    const QString paramName = base + QStringLiteral(".param");
    const QString binName = base + QStringLiteral(".bin");
    add(paramName);
    add(binName);
    QJsonObject manifest {{QStringLiteral("model"), model}, {QStringLiteral("available"), true}, {QStringLiteral("format"), QStringLiteral("ncnn-cunet")},
        {QStringLiteral("scale"), 2}, {QStringLiteral("noise"), noise}, {QStringLiteral("param"), paramName}, {QStringLiteral("bin"), binName}};
    QJsonObject byLevel;
    for (const int level : levels) {
        const QString levelBase = QStringLiteral("noise%1_scale2.0x_model").arg(level);
        add(levelBase + QStringLiteral(".param"));
        add(levelBase + QStringLiteral(".bin"));
        byLevel[QString::number(level)] = QJsonObject {{QStringLiteral("param"), levelBase + QStringLiteral(".param")},
            {QStringLiteral("bin"), levelBase + QStringLiteral(".bin")}};
    }
    if (!levels.empty())
        manifest[QStringLiteral("levels")] = byLevel;
    manifest[QStringLiteral("files")] = digests;
    m.manifest = json(manifest);
    return m;
}

Model gan(const QString& entry, const QString& model, const QString& folder, bool& ok)
{
    Model m {entry, model, {}, {}, {}};
    QByteArray topology, weights;
    ok = readFile(QDir(folder).filePath(QStringLiteral("model.json")), topology)
        && readFile(QDir(folder).filePath(QStringLiteral("group1-shard1of1.bin")), weights);
    m.files[QStringLiteral("model.json")] = topology;
    m.files[QStringLiteral("group1-shard1of1.bin")] = weights;
    m.manifest = json({{QStringLiteral("model"), model}, {QStringLiteral("available"), true}, {QStringLiteral("format"), QStringLiteral("tfjs-gan")},
        {QStringLiteral("scale"), 4}, {QStringLiteral("topology"), QStringLiteral("model.json")},
        {QStringLiteral("weights"), QStringLiteral("group1-shard1of1.bin")},
        {QStringLiteral("files"), QJsonObject {{QStringLiteral("model.json"), QString::fromLatin1(sha256(topology))},
                                      {QStringLiteral("group1-shard1of1.bin"), QString::fromLatin1(sha256(weights))}}}});
    return m;
}

Model unavailable(const QString& entry, const QString& model)
{
    return {entry, model, unavailableManifest(model), {}, {}};
}

// A ".zip" entry of a package: an archive holding the model's manifest.
bool manifestZip(const QString& scratch, const Model& m, QByteArray& out)
{
    const QString path = QDir(scratch).filePath(m.entry + QStringLiteral(".zip"));
    return writeZip(path, {{QStringLiteral("manifest.json"), m.manifest}}) && readFile(path, out) && QFile::remove(path);
}

struct Item {
    Model model;
    bool folder;
    bool zip;
};

bool package(const QString& path, const QString& scratch, const QString& root, const std::vector<Item>& items)
{
    std::vector<Entry> entries {{root + QLatin1Char('/'), {}}};
    std::map<QString, Entry> sorted; // by name, so the order never depends on the table's
    for (const Item& item : items) {
        if (item.folder) {
            const QString dir = root + QLatin1Char('/') + item.model.entry + QLatin1Char('/');
            sorted[dir] = {dir, {}};
            sorted[dir + QStringLiteral("manifest.json")] = {dir + QStringLiteral("manifest.json"), item.model.manifest};
            for (const auto& [name, bytes] : item.model.files)
                sorted[dir + name] = {dir + name, bytes};
            if (!item.model.notice.isEmpty())
                sorted[dir + QStringLiteral("LICENSE.txt")] = {dir + QStringLiteral("LICENSE.txt"), item.model.notice};
        }
        if (item.zip) {
            QByteArray bytes;
            if (!manifestZip(scratch, item.model, bytes))
                return false;
            const QString name = root + QLatin1Char('/') + item.model.entry + QStringLiteral(".zip");
            sorted[name] = {name, bytes};
        }
    }
    for (auto& [name, e] : sorted)
        entries.push_back(e);
    return writeZip(path, entries);
}

QByteArray md5Of(const QString& path)
{
    QByteArray bytes;
    readFile(path, bytes);
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

int models(const QStringList& args)
{
    QByteArray cunetNotice, ganNotice;
    if (args.size() != 6 || !readFile(args[4], cunetNotice) || !readFile(args[5], ganNotice)) {
        fail(QStringLiteral("models: <extra> <header> <CUnet folder> <GAN folder> <CUnet licence> <GAN licence>"));
        return 2;
    }
    const QString extra = args[0], header = args[1], cunetDir = args[2], ganDir = args[3];
    QDir().mkpath(extra);
    bool ok = true, each = true;
    // The denoising model serves the photo page's General tile, so clean photos matter as much as
    // compressed ones: every denoising level takes detail away from a clean photo (AIEngineBench:
    // level 2 gains 0.15-0.35 dB less than none on astronaut, coffee and chelsea, and fell below
    // bicubic on other photos). It carries CUnet without denoising and every level, and the engine
    // takes the one the input needs (by its JPEG tables and its noise): none on a clean photo.
    // The DIV2K-trained networks of the UpscalerJS packages (esrgan-legacy div2k x2 and x4 and
    // psnr-small, esrgan-slim x2, esrgan-medium x2 and x4, esrgan-thick x2) were measured on the
    // same photos: none gained more than 1.1 dB over bicubic at x2 and most lost to it, where CUnet
    // gains 1.3-3.6 dB, so CUnet stays behind every general model. They were fed as their
    // publisher feeds them (RGB; 0..255 for the RDN ones, 0..1 for the others): on the sample
    // picture each package carries, the engine's enlargement matches the publisher's own to 70-87
    // dB PSNR away from the picture's edges (AIEngineBench --compare), so the loss is theirs.
    Model denoising = cunet(QStringLiteral("KX_DENOISINGx4"), QStringLiteral("KX_DENOISING"), cunetDir, QStringLiteral("scale2.0x_model"), -1, each,
        {0, 1, 2, 3});
    ok &= each;
    Model general = cunet(QStringLiteral("KX_GENERALx4"), QStringLiteral("KX_GENERAL"), cunetDir, QStringLiteral("scale2.0x_model"), -1, each);
    ok &= each;
    Model anime = cunet(QStringLiteral("KX_ANIMEx4"), QStringLiteral("KX_ANIME"), cunetDir, QStringLiteral("noise0_scale2.0x_model"), 0, each);
    ok &= each;
    Model fast2 = cunet(QStringLiteral("KX_FAST2x2"), QStringLiteral("KX_FAST"), cunetDir, QStringLiteral("noise0_scale2.0x_model"), 0, each);
    ok &= each;
    Model fast4 = cunet(QStringLiteral("KX_FAST2x4"), QStringLiteral("KX_FAST"), cunetDir, QStringLiteral("noise0_scale2.0x_model"), 0, each);
    ok &= each;
    Model face = gan(QStringLiteral("KX_FACE_ENHANCEMENT"), QStringLiteral("KX_FACE_ENHANCEMENT"), ganDir, each);
    ok &= each;
    Model fastFace = gan(QStringLiteral("KX_FAST_FACE"), QStringLiteral("KX_FAST_FACE"), ganDir, each);
    ok &= each;
    if (!ok)
        return 1;
    for (Model* m : {&denoising, &general, &anime, &fast2, &fast4})
        m->notice = cunetNotice;
    for (Model* m : {&face, &fastFace})
        m->notice = ganNotice;
    const Model deoldify = unavailable(QStringLiteral("KX_DEOLDIFY"), QStringLiteral("KX_DEOLDIFY"));
    const Model detector = unavailable(QStringLiteral("KX_FACE_DETECTOR"), QStringLiteral("KX_FACE_DETECTOR"));

    const QString photo = QDir(extra).filePath(QStringLiteral("mds_photo_mac.zip"));
    const QString video = QDir(extra).filePath(QStringLiteral("mds_video_mac.zip"));
    if (!package(photo, extra, QStringLiteral("mds"),
            {{denoising, true, false}, {deoldify, false, true}, {detector, true, false}, {face, true, true}, {general, true, false}})
        || !package(video, extra, QStringLiteral("mds 2"),
            {{anime, true, true}, {deoldify, false, true}, {detector, true, true}, {fast2, true, true}, {fast4, true, true}, {fastFace, true, true}}))
        return 1;

    QSaveFile out(header);
    if (!out.open(QIODevice::WriteOnly)) {
        fail(QStringLiteral("cannot write ") + header);
        return 1;
    }
    out.write("#pragma once\n// Generated by EnginePackager: the MD5s of the model packages this build ships.\n");
    out.write("constexpr char kPhotoPackageMd5[] = \"" + md5Of(photo) + "\";\n");
    out.write("constexpr char kVideoPackageMd5[] = \"" + md5Of(video) + "\";\n");
    return out.commit() ? 0 : 1;
}

int dml(const QStringList& args)
{
    QByteArray engine;
    if (args.size() != 2 || !readFile(args[1], engine))
        return 2;
    return writeZip(args[0], {{QStringLiteral("DML/"), {}}, {QStringLiteral("DML/qezirozazev"), engine, 0755}}) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 2; i < argc; ++i)
        args.append(QFile::decodeName(argv[i]));
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "dml")
        return dml(args);
    if (mode == "models")
        return models(args);
    std::fprintf(stderr, "usage: EnginePackager dml|models ...\n");
    return 2;
}
