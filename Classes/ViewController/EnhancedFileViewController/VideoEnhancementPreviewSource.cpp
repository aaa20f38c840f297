#include "ViewController/EnhancedFileViewController/VideoEnhancementPreviewSource.h"

#include <algorithm>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include <QFile>
#include <QHash>
#include <QSet>

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool hasImageExtension(QStringView name)
{
    static constexpr const char* kExtensions[] = {"png", "jpg", "jpeg", "bmp", "tif", "tiff", "heic", "webp"};
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QStringView extension = name.mid(dot + 1);
    return std::any_of(std::begin(kExtensions), std::end(kExtensions), [extension](const char* known) {
        return extension.compare(QLatin1StringView(known), Qt::CaseInsensitive) == 0;
    });
}

// A text whose plain comparison gives the natural order: letters case-folded, and each run of
// digits written as a '0' (so it sorts where its first digit would), the count of its
// significant digits, then those digits. Made once per name, so sorting a folder of tens of
// thousands of frames costs plain string comparisons.
QString naturalSortKey(QStringView name)
{
    QString key;
    key.reserve(name.size() + 4);
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n;) {
        if (isAsciiDigit(name[i])) {
            qsizetype end = i;
            while (end < n && isAsciiDigit(name[end]))
                ++end;
            qsizetype first = i;
            while (first < end && name[first] == u'0')
                ++first;
            key += u'0';
            key += QChar(char16_t(std::min<qsizetype>(end - first, 0xffff)));
            key += name.mid(first, end - first);
            i = end;
        } else {
            key += name[i].toCaseFolded();
            ++i;
        }
    }
    return key;
}

// The image files' names of a folder in natural order; empty when it cannot be listed.
QStringList sortedImageNames(const QString& folder)
{
    struct Entry
    {
        QString key;
        QString name;
    };
    std::vector<Entry> entries;
    if (folder.isEmpty())
        return {};
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return {};
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue; // hidden, and the folder's own entries
        QString name = QFile::decodeName(entry->d_name);
        if (!hasImageExtension(name))
            continue;
        entries.push_back({naturalSortKey(name), std::move(name)});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const int order = QString::compare(a.key, b.key, Qt::CaseSensitive);
        return order != 0 ? order < 0 : QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
    });
    QStringList names;
    names.reserve(qsizetype(entries.size()));
    for (Entry& entry : entries)
        names.append(std::move(entry.name));
    return names;
}

QString joined(const QString& folder, const QString& name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

} // namespace

QStringList VideoEnhancementPreviewSource::imageURLs(const QString& folder)
{
    QStringList paths = sortedImageNames(folder);
    for (QString& name : paths)
        name = joined(folder, name);
    return paths;
}

bool VideoEnhancementPreviewSource::isReady(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISREG(info.st_mode) && info.st_size >= 1;
}

QString VideoEnhancementPreviewSource::frameKey(const QString& path)
{
    QStringView name(path);
    const qsizetype slash = name.lastIndexOf(u'/');
    if (slash >= 0)
        name = name.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name = name.left(dot);
    const QString lower = name.toString().toLower();
    if (lower.isEmpty())
        return lower;
    const qsizetype digitsFrom = lower[0] == u'+' || lower[0] == u'-' ? 1 : 0;
    if (digitsFrom == lower.size())
        return lower;
    for (qsizetype i = digitsFrom; i < lower.size(); ++i) {
        if (!isAsciiDigit(lower[i]))
            return lower;
    }
    bool fits = false;
    const qlonglong value = lower.toLongLong(&fits, 10);
    return fits ? QString::number(value) : lower;
}

QList<VideoEnhancementPreviewSource::Frame> VideoEnhancementPreviewSource::frames() const
{
    struct Source
    {
        QString path;
        QString key;
    };
    QList<Source> chosen;
    for (const QString& name : sortedImageNames(m_inputFolder)) {
        QString path = joined(m_inputFolder, name);
        if (!isReady(path))
            continue;
        chosen.append({std::move(path), frameKey(name)});
        if (chosen.size() == maximumFrameCount)
            break;
    }
    if (chosen.isEmpty())
        return {};

    QSet<QString> keys;
    for (const Source& source : chosen)
        keys.insert(source.key);
    QHash<QString, QString> enhanced;
    for (const QString& name : sortedImageNames(m_outputFolder)) {
        const QString key = frameKey(name);
        if (keys.contains(key) && !enhanced.contains(key)) {
            QString path = joined(m_outputFolder, name);
            if (isReady(path))
                enhanced.insert(key, std::move(path));
        }
        if (enhanced.size() == keys.size())
            break;
    }

    QList<Frame> pairs;
    for (const Source& source : chosen) {
        const auto found = enhanced.constFind(source.key);
        if (found != enhanced.constEnd())
            pairs.append({source.path, *found});
    }
    return pairs;
}
