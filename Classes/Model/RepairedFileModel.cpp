/*
 * Keeps the outputs of the quick and the advanced repair in two separate lists, with fixResult
 * deciding which one recoveryFiles hands out. One mutex guards both lists and the source path. The
 * getters return copies taken under it, so a caller can walk a list while the repair queue appends
 * to the original; the file models in the copies are still the shared ones.
 */
#include "Model/RepairedFileModel.h"

#include <QFileInfo>

#include "Model/SharedObject.h"
#include "Utilities/UserInterfaceRequests.h"

RepairedFileModel::RepairedFileModel() = default;
RepairedFileModel::~RepairedFileModel() = default;

std::shared_ptr<RepairedFileModel> RepairedFileModel::create()
{
    auto model = makeSharedObject<RepairedFileModel>();
    // A QObject can only be pushed away from the thread it lives in, so the move is made here, on
    // the creating thread, before the pointer is returned.
    moveToMainThread(model.get());
    return model;
}

QList<std::shared_ptr<FileModel>> RepairedFileModel::repairedFiles() const
{
    std::lock_guard lock(m_mutex);
    return m_repairedFiles;
}

void RepairedFileModel::setRepairedFiles(const QList<std::shared_ptr<FileModel>>& files)
{
    std::lock_guard lock(m_mutex);
    m_repairedFiles = files;
}

void RepairedFileModel::addRepairedFile(const std::shared_ptr<FileModel>& file)
{
    std::lock_guard lock(m_mutex);
    m_repairedFiles.append(file);
}

QList<std::shared_ptr<FileModel>> RepairedFileModel::advanceRepairedFiles() const
{
    std::lock_guard lock(m_mutex);
    return m_advanceRepairedFiles;
}

void RepairedFileModel::setAdvanceRepairedFiles(const QList<std::shared_ptr<FileModel>>& files)
{
    std::lock_guard lock(m_mutex);
    m_advanceRepairedFiles = files;
}

void RepairedFileModel::addAdvanceRepairedFile(const std::shared_ptr<FileModel>& file)
{
    std::lock_guard lock(m_mutex);
    m_advanceRepairedFiles.append(file);
}

QList<std::shared_ptr<FileModel>> RepairedFileModel::recoveryFiles() const
{
    std::lock_guard lock(m_mutex);
    // Results 2 and 3 stand for a repair without output, so they give an empty list whatever the
    // two lists hold.
    switch (m_fixResult) {
    case 1:
        return m_repairedFiles;
    case 0:
        return m_advanceRepairedFiles;
    default:
        return {};
    }
}

QString RepairedFileModel::sourcePath() const
{
    std::lock_guard lock(m_mutex);
    return m_sourcePath;
}

void RepairedFileModel::setSourcePath(const QString& value)
{
    std::lock_guard lock(m_mutex);
    m_sourcePath = value;
}

QImage RepairedFileModel::thumbnail() const
{
    const QFileInfo info(filePath());
    if (info.suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0) {
        // Icons come from the GUI's icon theme; a page asks for them on the main thread.
        UserInterfaceRequests* user = UserInterfaceRequests::shared();
        return user ? user->fileIcon(info, 64) : QImage();
    }
    // repairedFiles() locks m_mutex itself, and the mutex is not recursive, so it must not be held
    // here. It is free again while the file makes its thumbnail.
    const auto files = repairedFiles();
    return files.isEmpty() || !files.first() ? QImage() : files.first()->thumbnail();
}
