#include "ViewController/EnhancedFileViewController/VideoEnhancementPreviewSource.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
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

// The extension, compared without case, is one of the image kinds a frame may be stored as.
bool hasImageExtension(const char* name)
{
    static constexpr const char* kExtensions[] = {"png", "jpg", "jpeg", "bmp", "tif", "tiff", "heic", "webp"};
    const char* dot = std::strrchr(name, '.');
    if (!dot)
        return false;
    const std::size_t length = std::strlen(dot + 1);
    if (length < 3 || length > 4)
        return false;
    char lower[5] = {};
    for (std::size_t i = 0; i < length; ++i) {
        const char c = dot[1 + i];
        lower[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                       [&lower](const char* known) { return std::strcmp(lower, known) == 0; });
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

struct Entry
{
    QString key; // natural sort key
    QString name;
};

bool naturalLess(const Entry& a, const Entry& b)
{
    const int order = QString::compare(a.key, b.key, Qt::CaseSensitive);
    return order != 0 ? order < 0 : QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
}

// Calls visit(rawName) for every entry of a folder that is not hidden and has an image
// extension. A folder that cannot be listed has no entries.
template <class Visit>
void forEachImageName(const QString& folder, Visit visit)
{
    if (folder.isEmpty())
        return;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue; // hidden, and the folder's own entries
        if (!hasImageExtension(entry->d_name))
            continue;
        visit(entry->d_name);
    }
    ::closedir(dir);
}

std::vector<Entry> listImages(const QString& folder)
{
    std::vector<Entry> entries;
    forEachImageName(folder, [&entries](const char* raw) {
        QString name = QFile::decodeName(raw);
        entries.push_back({naturalSortKey(name), std::move(name)});
    });
    return entries;
}

// The number a frame name stands for when its name without the extension is a whole number
// fitting 64 bits: the key frameKey() gives such a name, read without making any text.
std::optional<qint64> numericStem(const char* name)
{
    const char* dot = std::strrchr(name, '.');
    const char* end = dot && dot != name ? dot : name + std::strlen(name);
    const char* p = name;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    if (p == end)
        return std::nullopt;
    quint64 magnitude = 0;
    for (; p < end; ++p) {
        if (*p < '0' || *p > '9')
            return std::nullopt;
        const quint64 digit = quint64(*p - '0');
        if (magnitude > (quint64(1) << 63) / 10 || magnitude * 10 > (quint64(1) << 63) - digit)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative && magnitude > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return negative ? qint64(0 - magnitude) : qint64(magnitude);
}

QString joined(const QString& folder, const QString& name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

} // namespace

QStringList VideoEnhancementPreviewSource::imageURLs(const QString& folder)
{
    std::vector<Entry> entries = listImages(folder);
    std::sort(entries.begin(), entries.end(), naturalLess);
    QStringList paths;
    paths.reserve(qsizetype(entries.size()));
    for (const Entry& entry : entries)
        paths.append(joined(folder, entry.name));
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

// frames() runs on every playback tick and progress report, over folders that hold every frame
// of a long clip, so it never sorts a whole folder: the source frames are taken in natural order
// a slice at a time until 60 are ready, and of the enhanced folder only the names whose key a
// chosen source frame has are kept and sorted.
QList<VideoEnhancementPreviewSource::Frame> VideoEnhancementPreviewSource::frames() const
{
    struct Source
    {
        QString path;
        QString key;
    };
    QList<Source> chosen;
    std::vector<Entry> sources = listImages(m_inputFolder);
    for (std::size_t from = 0; from < sources.size() && chosen.size() < maximumFrameCount;) {
        // Slices double, so a folder of frames still being written costs no more than one sort.
        const std::size_t to = std::min(sources.size(), from + std::max<std::size_t>(64, from));
        std::nth_element(sources.begin() + qsizetype(from), sources.begin() + qsizetype(to - 1), sources.end(), naturalLess);
        std::sort(sources.begin() + qsizetype(from), sources.begin() + qsizetype(to), naturalLess);
        for (std::size_t i = from; i < to && chosen.size() < maximumFrameCount; ++i) {
            QString path = joined(m_inputFolder, sources[i].name);
            if (isReady(path))
                chosen.append({std::move(path), frameKey(sources[i].name)});
        }
        from = to;
    }
    if (chosen.isEmpty())
        return {};

    QSet<QString> keys;
    QSet<qint64> numericKeys;
    for (const Source& source : chosen) {
        keys.insert(source.key);
        bool number = false;
        const qint64 value = source.key.toLongLong(&number, 10);
        if (number && QString::number(value) == source.key)
            numericKeys.insert(value);
    }
    struct Candidate
    {
        Entry entry;
        QString key;
    };
    std::vector<Candidate> candidates;
    forEachImageName(m_outputFolder, [&](const char* raw) {
        QString key;
        if (const std::optional<qint64> number = numericStem(raw)) {
            if (!numericKeys.contains(*number))
                return;
            key = QString::number(*number);
        } else {
            key = frameKey(QFile::decodeName(raw));
            if (!keys.contains(key))
                return;
        }
        QString name = QFile::decodeName(raw);
        candidates.push_back({{naturalSortKey(name), std::move(name)}, std::move(key)});
    });
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return naturalLess(a.entry, b.entry); });
    QHash<QString, QString> enhanced;
    for (const Candidate& candidate : candidates) {
        if (enhanced.size() == keys.size())
            break;
        if (enhanced.contains(candidate.key))
            continue;
        QString path = joined(m_outputFolder, candidate.entry.name);
        if (isReady(path))
            enhanced.insert(candidate.key, std::move(path));
    }

    QList<Frame> pairs;
    for (const Source& source : chosen) {
        const auto found = enhanced.constFind(source.key);
        if (found != enhanced.constEnd())
            pairs.append({source.path, *found});
    }
    return pairs;
}
