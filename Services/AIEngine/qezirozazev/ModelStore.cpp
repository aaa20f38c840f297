#include "ModelStore.h"

#include "CunetNet.h"
#include "TfjsNet.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <sstream>

namespace ModelStore {
namespace {

struct Row {
    const char* identifier;
    const char* folder;   // at scale 2 or less
    const char* folderX4; // above scale 2, or nullptr for the same folder
};

// Colorization and face detection have no weights that can be had here: their entries exist in the
// packages only as manifests that say so.
constexpr Row kTable[] = {
    {"KX_DEOLDIFY", nullptr, nullptr},
    {"KX_DENOISING", "KX_DENOISINGx4", nullptr},
    {"KX_FACE_DETECTOR", nullptr, nullptr},
    {"KX_FACE_ENHANCEMENT", "KX_FACE_ENHANCEMENT", nullptr},
    {"KX_GENERAL", "KX_GENERALx4", nullptr},
    {"KX_ANIME", "KX_ANIMEx4", nullptr},
    {"KX_FAST_FACE", "KX_FAST_FACE", nullptr},
    {"KX_FAST", "KX_FAST2x2", "KX_FAST2x4"},
};

constexpr qint64 kMaxManifest = 64 * 1024;
constexpr qint64 kMaxWeights = 512ll * 1024 * 1024;

bool plainName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.startsWith(QLatin1Char('.'));
}

// The checked bytes of one weight file named by the manifest (read once, so what was checked is
// what is used), or false.
bool checkedFile(const QDir& folder, const QJsonObject& files, const QString& name, QByteArray& bytes, QString& error)
{
    if (!plainName(name) || !files.value(name).isString()) {
        error = QStringLiteral("manifest names a weight file it does not list: ") + name;
        return false;
    }
    const QString path = folder.filePath(name);
    const QFileInfo info(path);
    QFile f(path);
    if (!info.isFile() || info.isSymLink() || info.size() > kMaxWeights || !f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("weight file missing: ") + name;
        return false;
    }
    bytes = f.read(kMaxWeights);
    if (QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()) != files.value(name).toString()) {
        error = QStringLiteral("weight file does not match its digest: ") + name;
        return false;
    }
    return true;
}

} // namespace

QString folderFor(const QString& identifier, int requestedScale)
{
    for (const Row& row : kTable) {
        if (identifier != QLatin1String(row.identifier))
            continue;
        if (!row.folder)
            return {};
        return QLatin1String(requestedScale > 2 && row.folderX4 ? row.folderX4 : row.folder);
    }
    return {};
}

Model load(const QString& modelsRoot, const QString& identifier, int requestedScale, const std::function<int()>& chooseLevel)
{
    Model model;
    const QString folderName = folderFor(identifier, requestedScale);
    if (folderName.isEmpty()) {
        model.status = Status::Unavailable;
        model.error = QStringLiteral("model not available here: ") + identifier;
        return model;
    }
    const QDir folder(QDir(modelsRoot).filePath(folderName));
    QFile manifestFile(folder.filePath(QStringLiteral("manifest.json")));
    if (!manifestFile.open(QIODevice::ReadOnly) || manifestFile.size() > kMaxManifest) {
        model.error = QStringLiteral("manifest missing: ") + folderName;
        return model;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(manifestFile.readAll(), &parseError);
    const QJsonObject m = doc.object();
    if (parseError.error != QJsonParseError::NoError || !doc.isObject() || !m.value(QLatin1String("available")).isBool()
        || !m.value(QLatin1String("model")).isString() || m.value(QLatin1String("model")).toString() != identifier) {
        model.error = QStringLiteral("manifest damaged: ") + folderName;
        return model;
    }
    if (!m.value(QLatin1String("available")).toBool()) {
        model.status = Status::Unavailable;
        model.error = QStringLiteral("model not available here: ") + identifier;
        return model;
    }
    const QJsonObject files = m.value(QLatin1String("files")).toObject();
    model.format = m.value(QLatin1String("format")).toString();
    const bool cunet = model.format == QLatin1String("ncnn-cunet");
    const bool gan = model.format == QLatin1String("tfjs-gan");
    // Which manifest keys name the two files of each format.
    const QLatin1String first(cunet ? "param" : "topology"), second(cunet ? "bin" : "weights");
    if ((!cunet && !gan) || m.value(QLatin1String("scale")).toInt(0) != (cunet ? 2 : 4) || !m.value(first).isString()
        || !m.value(second).isString()) {
        model.error = QStringLiteral("manifest damaged: ") + folderName;
        return model;
    }
    // A model with denoising levels lists each level's two files under its number; its own two
    // files are the weights it runs when the input needs none.
    QJsonObject chosen = m;
    model.noiseLevel = m.value(QLatin1String("noise")).toInt(-1);
    const QJsonObject levels = m.value(QLatin1String("levels")).toObject();
    if (cunet && !levels.isEmpty() && chooseLevel) {
        const int level = chooseLevel();
        const QJsonObject entry = levels.value(QString::number(level)).toObject();
        if (level >= 0 && entry.value(first).isString() && entry.value(second).isString()) {
            chosen = entry;
            model.noiseLevel = level;
        }
    }
    QByteArray layerFile, weightFile;
    if (!checkedFile(folder, files, chosen.value(first).toString(), layerFile, model.error)
        || !checkedFile(folder, files, chosen.value(second).toString(), weightFile, model.error))
        return model;
    // The network is built once from these checked bytes and shared by every thread.
    if (cunet) {
        std::istringstream paramStream(layerFile.toStdString()), binStream(weightFile.toStdString(), std::ios::binary);
        model.error = QString::fromStdString(CunetNet::build(paramStream, binStream, model.network));
    } else {
        model.error = TfjsNet::build(layerFile, weightFile, 1, model.network);
    }
    if (!model.error.isEmpty())
        return model;
    model.status = Status::Ready;
    return model;
}

} // namespace ModelStore
