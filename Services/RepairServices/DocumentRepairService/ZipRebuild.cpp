/*
 * Turns salvaged ZIP entries back into files in two ways. writeArchive queues one libzip source
 * per part, and the data moves only inside zip_close, which pulls it through partCallback, so the
 * descriptors and the vector of parts must stay valid until then. The closed archive has to pass
 * three ResultCheck tests before it is published. extractInto handles entries one at a time: check
 * the name, make the folders, copy into a partial file, publish. Data read from a descriptor goes
 * through EntryReader on both paths, so its size and CRC are verified again during the copy.
 */
#include "ZipRebuild.h"

#include "DocumentCodes.h"
#include "ResultCheck.h"
#include "SafeOutput.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace ZipRebuild {

namespace {

constexpr qint64 kChunk = 1 << 16;

// The date packs years since 1980, month and day into 7, 4 and 5 bits; the time packs hour, minute
// and two-second units into 5, 6 and 5. Date 0x5A21 yields 45, 1 and 1, so tm_year 125 and tm_mon
// 0: 1 January 2025. A zero month or day, as in an unset date of 0, falls back to the current
// time.
time_t fromDos(quint16 date, quint16 time)
{
    struct tm t {};
    t.tm_year = ((date >> 9) & 0x7F) + 80;
    t.tm_mon = ((date >> 5) & 0x0F) - 1;
    t.tm_mday = date & 0x1F;
    t.tm_hour = (time >> 11) & 0x1F;
    t.tm_min = (time >> 5) & 0x3F;
    t.tm_sec = (time & 0x1F) * 2;
    // DOS times are local and do not say whether daylight saving applied, so mktime works it out.
    t.tm_isdst = -1;
    if (t.tm_mon < 0 || t.tm_mday == 0)
        return ::time(nullptr);
    const time_t r = ::mktime(&t);
    return r == time_t(-1) ? ::time(nullptr) : r;
}

// libzip pulls each part's data through this source while it writes the archive, so no part is
// ever held in memory whole.
struct PartSource
{
    // Borrowed: the callback reads from it and does not close it.
    int fd;
    ZipSalvage::Entry entry;
    std::unique_ptr<ZipSalvage::EntryReader> reader;
    // libzip asks why a call failed in a separate ZIP_SOURCE_ERROR command, so the reason is kept
    // until then.
    zip_error_t error;
};

zip_int64_t partCallback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* s = static_cast<PartSource*>(userdata);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        // Each open builds a new reader, so a source that is opened again starts at the first byte
        // with a fresh CRC.
        s->reader = std::make_unique<ZipSalvage::EntryReader>(s->fd, s->entry);
        return 0;
    case ZIP_SOURCE_READ: {
        if (!s->reader) {
            zip_error_set(&s->error, ZIP_ER_INTERNAL, 0);
            return -1;
        }
        // One call hands out at most 1 GiB; a short count is fine, since libzip goes on reading
        // until it gets 0.
        const qint64 n = s->reader->read(static_cast<char*>(data), qint64(std::min<zip_uint64_t>(length, 1u << 30)));
        // Read failures, broken deflate data and a size or CRC mismatch all arrive here as -1.
        // Passing it on makes zip_close fail instead of storing a bad part.
        if (n < 0) {
            zip_error_set(&s->error, ZIP_ER_CRC, 0);
            return -1;
        }
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        s->reader.reset();
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = zip_uint64_t(s->entry.uncompressedSize);
        st->mtime = fromDos(s->entry.dosDate, s->entry.dosTime);
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, length);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&s->error);
        // The state lives exactly as long as its source; s must not be touched after this.
        delete s;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // Seeking is not offered, so libzip treats the source as a forward-only stream, which is
        // all EntryReader can deliver.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// Queues one part as a folder, a memory buffer or a callback source, and returns false when libzip
// refuses it. No data is read from the descriptor yet, so true does not mean that the part's data
// is readable.
bool addPart(zip_t* archive, const Part& part)
{
    const ZipSalvage::Entry& e = part.entry;
    const QByteArray name = e.name.toUtf8();
    if (e.isDirectory())
        return zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8) >= 0;
    if (part.data) {
        // libzip keeps the buffer until the archive is written; the vector of parts outlives it.
        zip_source_t* buffer = zip_source_buffer(archive, part.data->constData(), zip_uint64_t(part.data->size()), 0);
        const zip_int64_t index = buffer ? zip_file_add(archive, name.constData(), buffer, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // zip_file_add takes the source over only when it succeeds; after a failure it still
            // has to be freed here.
            zip_source_free(buffer);
            return false;
        }
        zip_file_set_mtime(archive, zip_uint64_t(index), fromDos(e.dosDate, e.dosTime), 0);
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 0);
        return true;
    }
    auto* state = new PartSource{part.fd, e, nullptr, {}};
    zip_error_init(&state->error);
    zip_source_t* source = zip_source_function(archive, partCallback, state);
    if (!source) {
        // With no source there will be no ZIP_SOURCE_FREE command, so the state is released by
        // hand.
        zip_error_fini(&state->error);
        delete state;
        return false;
    }
    const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // Freeing the source sends ZIP_SOURCE_FREE to partCallback, which deletes state; deleting
        // it here as well would free it twice.
        zip_source_free(source);
        return false;
    }
    // A stored part stays stored: OpenDocument and EPUB readers need "mimetype" uncompressed.
    zip_set_file_compression(archive, zip_uint64_t(index), e.method == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    return true;
}

int publish(SafeOutput& output, const QString& finalPath)
{
    switch (output.commit(finalPath)) {
    case SafeOutput::Commit::Done:
        return DocumentCodes::Success;
    case SafeOutput::Commit::Exists:
        qWarning().noquote() << "not writing over the existing" << finalPath;
        return DocumentCodes::NotWritable;
    case SafeOutput::Commit::Failed:
        break;
    }
    qWarning().noquote() << "cannot move the result to" << finalPath;
    return DocumentCodes::NotWritable;
}

// Makes each folder of relative below root, refusing anything that is not a plain folder.
bool makeFolders(const QString& root, const QStringList& relative)
{
    QString path = root;
    for (const QString& part : relative) {
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        struct stat st {};
        // lstat does not follow links, so a symbolic link that points to a folder fails the
        // S_ISDIR test and nothing is created through it.
        if (::lstat(native.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return false;
            continue;
        }
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool copyEntry(int fd, const ZipSalvage::Entry& entry, const QString& path)
{
    // There is no O_CREAT: the partial file must already exist. O_NOFOLLOW makes the open fail if
    // a link stands in its place.
    const int out = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (out < 0)
        return false;
    ZipSalvage::EntryReader reader(fd, entry);
    std::unique_ptr<char[]> buffer(new char[size_t(kChunk)]);
    bool ok = true;
    for (;;) {
        const qint64 n = reader.read(buffer.get(), kChunk);
        if (n <= 0) {
            // Zero means EntryReader reached the end with size and CRC matching; a negative count
            // fails the copy, even though earlier bytes are already written.
            ok = n == 0;
            break;
        }
        // write may take fewer bytes than asked or be interrupted by a signal, so it is repeated
        // from done until the chunk is out.
        for (qint64 done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buffer.get() + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                ok = false;
            else
                done += w;
        }
        if (!ok)
            break;
    }
    // A delayed write error can surface at close, so its result counts too, and the descriptor is
    // closed on failure as well.
    return ::close(out) == 0 && ok;
}

} // namespace

int writeArchive(const std::vector<Part>& parts, const QString& outPath, const QString& temporaryFolder)
{
    if (parts.empty())
        return DocumentCodes::NothingRecovered;
    SafeOutput output(temporaryFolder);
    if (!output.isOpen())
        return DocumentCodes::NotWritable;
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(output.partialPath()).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        qWarning() << "libzip cannot make the archive, error" << error;
        return DocumentCodes::NotWritable;
    }
    // A part that libzip refuses is logged and left out; the others still make an archive.
    int added = 0;
    for (const Part& part : parts) {
        if (addPart(archive, part))
            ++added;
        else
            qInfo().noquote() << "part left out:" << part.entry.name << zip_strerror(archive);
    }
    // libzip writes no file for an archive without entries, so this case ends before zip_close.
    if (added == 0) {
        zip_discard(archive);
        return DocumentCodes::NothingRecovered;
    }
    // All queued parts are read and compressed here, so one part that fails its check fails the
    // whole archive. A failed zip_close leaves the handle open, and zip_discard releases it.
    if (zip_close(archive) != 0) {
        qWarning().noquote() << "libzip cannot write the archive:" << zip_strerror(archive);
        zip_discard(archive);
        return DocumentCodes::NotWritable;
    }
    qInfo() << "rebuilt the archive from" << added << "parts";
    QString reason;
    // The checks stop at the first failure, which is the one reason describes. They run on the
    // partial file, so a rejected archive never reaches outPath.
    if (!ResultCheck::archiveReadsBack(output.partialPath(), &reason) || !ResultCheck::packageConsistent(output.partialPath(), &reason)
        || !ResultCheck::analyzerPasses(output.partialPath(), QFileInfo(outPath).suffix(), temporaryFolder, &reason)) {
        qInfo().noquote() << "the rebuilt document is not used:" << reason;
        return DocumentCodes::NothingRecovered;
    }
    return publish(output, outPath);
}

int extractInto(int fd, const std::vector<ZipSalvage::Entry>& entries, const QString& folder, const QString& temporaryFolder)
{
    const QByteArray nativeFolder = QFile::encodeName(folder);
    struct stat st {};
    // Only the last component of folder is made when missing; its parent must already be a folder.
    // An existing path is accepted only if it is a folder itself, not a link to one.
    if (::lstat(nativeFolder.constData(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            qWarning().noquote() << "the extraction folder is not a folder:" << folder;
            return DocumentCodes::NotWritable;
        }
    } else if (!QFileInfo(QFileInfo(folder).absolutePath()).isDir() || ::mkdir(nativeFolder.constData(), 0700) != 0) {
        qWarning().noquote() << "cannot make the extraction folder" << folder;
        return DocumentCodes::NotWritable;
    }

    int written = 0;
    for (const ZipSalvage::Entry& e : entries) {
        const QString relative = ZipSalvage::safeRelativePath(e.name);
        if (relative.isEmpty() || e.isLink) {
            qWarning().noquote() << "entry skipped: it is a link or would be written outside the folder:" << e.name;
            continue;
        }
        QStringList parts = relative.split(QLatin1Char('/'));
        if (e.isDirectory()) {
            if (!makeFolders(folder, parts))
                qInfo().noquote() << "cannot make the folder" << relative;
            continue;
        }
        // The last component is the file's own name; only the folders above it are made, so
        // "a/b/c.txt" makes "a" and "a/b".
        parts.removeLast();
        if (!makeFolders(folder, parts)) {
            qInfo().noquote() << "cannot make the folder for" << relative;
            continue;
        }
        // Each file gets its own partial file, so an entry that fails halfway leaves no incomplete
        // file under its final name.
        SafeOutput output(temporaryFolder);
        if (!output.isOpen() || !copyEntry(fd, e, output.partialPath())) {
            qInfo().noquote() << "entry not extracted:" << relative;
            continue;
        }
        const QString target = folder + QLatin1Char('/') + relative;
        // A target that already exists is not counted, so extracting a second time into the same
        // folder can end in NothingRecovered. Folders are not counted either.
        if (publish(output, target) == DocumentCodes::Success)
            ++written;
    }
    qInfo() << "extracted" << written << "files";
    return written > 0 ? DocumentCodes::Success : DocumentCodes::NothingRecovered;
}

} // namespace ZipRebuild
