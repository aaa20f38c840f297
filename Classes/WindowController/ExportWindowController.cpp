#include "WindowController/ExportWindowController.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <ZuDizudor/VyTButton.h>

#include "CustomUI/Button/VyTButtonCustom.h"
#include "Dispatch.h"
#include "FileManager.h"
#include "Model/FileModel.h"
#include "Model/RepairedFileModel.h"
#include "Utilities/Localization.h"
#include "Utilities/Utilities.h"
#include "Workspace.h"
#include "WindowController/AlertWindowController.h"

ExportWindowController::ExportWindowController()
{
    setObjectName(QStringLiteral("ExportWindowController"));
    auto* layout = new QVBoxLayout(this);
    m_titleLabel = new QLabel(localizedString("Exporting..."), this);
    m_finishLabel = new QLabel(this);
    m_finishLabel->setObjectName(QStringLiteral("finishLabel"));
    layout->addWidget(m_titleLabel);
    layout->addWidget(m_finishLabel);
    auto* buttons = new QHBoxLayout;
    m_stopBtn = new VyTButton(this);
    m_stopBtn->setText(localizedString("Stop_save"));
    VyTButtonCustom::setUIFillThemeColor(*m_stopBtn);
    m_openFolderBtn = new VyTButton(this);
    m_openFolderBtn->setObjectName(QStringLiteral("openFolderBtn"));
    m_openFolderBtn->setText(localizedString("Open Folder"));
    VyTButtonCustom::setUIFillThemeColor(*m_openFolderBtn);
    m_finishOkBtn = new VyTButton(this);
    m_finishOkBtn->setObjectName(QStringLiteral("finishOkBtn"));
    m_finishOkBtn->setText(localizedString("OK"));
    VyTButtonCustom::setExportCancelBtn(*m_finishOkBtn);
    for (VyTButton* button : {m_stopBtn, m_openFolderBtn, m_finishOkBtn}) {
        VyTButtonCustom::updateLayout2(*button);
        button->setFixedHeight(32);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    m_openFolderBtn->hide();
    m_finishOkBtn->hide();
    connect(m_stopBtn, &QAbstractButton::clicked, this, [this] { *m_stop = true; });
    connect(m_openFolderBtn, &QAbstractButton::clicked, this, [this] {
        Workspace::openFolder(m_exportPath);
        rightButtonAction();
    });
    connect(m_finishOkBtn, &QAbstractButton::clicked, this, [this] { rightButtonAction(); });
    resize(420, 180);
}

ExportWindowController::~ExportWindowController()
{
    *m_stop = true;
}

void ExportWindowController::setExportPath(const QString& path)
{
    m_exportPath = QDir(path).filePath(Utilities::bundelName());
    QDir().mkpath(m_exportPath);
}

QString ExportWindowController::destinationFor(const QString& folder, const QString& base, const QString& ext, int k, bool folderCopy)
{
    const QString repaired = localizedString("Repaired");
    const QString dot = ext.isEmpty() || folderCopy ? QString() : QLatin1Char('.') + ext;
    const QString stem = k > 0 ? QStringLiteral("%1_%2_%3").arg(base).arg(k).arg(repaired) : QStringLiteral("%1_%2").arg(base, repaired);
    QString candidate = QDir(folder).filePath(stem + dot);
    for (int i = 1; FileManager::fileExists(candidate); ++i)
        candidate = QDir(folder).filePath(QStringLiteral("%1_%2").arg(stem).arg(i) + dot);
    return candidate;
}

ExportWindowController::Result ExportWindowController::exportRepairedModels(const QList<std::shared_ptr<RepairedFileModel>>& models,
                                                                            const QString& exportPath, const std::atomic<bool>& stop)
{
    Result result;
    for (const auto& model : models) {
        if (stop || !model)
            break;
        const auto files = model->recoveryFiles();
        const QFileInfo source(model->filePath());
        const bool zip = source.suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0;
        const int expected = files.isEmpty() ? 0 : (zip || files.size() == 1 ? 1 : int(files.size()));
        bool good = expected != 0;
        int copied = 0;
        const QString base = source.completeBaseName();
        if (files.size() < 2 || zip) {
            if (!files.isEmpty()) {
                const QString from = zip ? QFileInfo(files.first()->filePath()).absolutePath() : files.first()->filePath();
                // A taken name can appear between the choice and the copy: the copy refuses it,
                // and the next free name is tried.
                int error = 0;
                for (int attempt = 0; attempt < 8; ++attempt) {
                    const QString to = destinationFor(exportPath, base, QFileInfo(files.first()->filePath()).suffix(), 0, zip);
                    error = FileManager::copyItem(from, to);
                    if (error == 0)
                        result.savedPaths << to;
                    if (error != EEXIST)
                        break;
                }
                if (error == 0) {
                    ++result.succeedCount;
                } else {
                    ++result.failedCount;
                    good = false;
                }
                copied = 1;
            }
        } else {
            int k = 1;
            for (const auto& file : files) {
                if (stop)
                    break;
                const QString to = destinationFor(exportPath, base, QFileInfo(file->filePath()).suffix(), k, false);
                if (FileManager::copyItem(file->filePath(), to) == 0) {
                    ++result.succeedCount;
                    result.savedPaths << to;
                } else {
                    ++result.failedCount;
                    good = false;
                }
                ++k;
                ++copied;
            }
        }
        if (!stop && good && copied == expected)
            model->setIsExportSuccess(true);
    }
    return result;
}

void ExportWindowController::beginSheetCompletionHandler()
{
    qint64 size = 0;
    for (const auto& model : std::as_const(m_repairedFileModels)) {
        const auto files = model ? model->recoveryFiles() : QList<std::shared_ptr<FileModel>>();
        const bool zip = model && QFileInfo(model->filePath()).suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0;
        if (files.isEmpty())
            continue;
        if (zip || files.size() < 2)
            size += files.first()->bytes();
        else
            for (const auto& file : files)
                size += file->bytes();
    }
    if (!Utilities::diskSpaceEnough(m_exportPath, size)) {
        AlertWindowController::alertWithMiddleMessage(
            localizedString("Repair failed due to insufficient disk space. Please free up some disk space and try again."),
            localizedString("OK"), QString(), 0)
            ->beginSheetCompletionHandler(CompletionHandler());
        deleteLater();
        return;
    }
    const auto models = m_repairedFileModels;
    const QString path = m_exportPath;
    const auto stop = m_stop;
    QPointer<ExportWindowController> self = this;
    DispatchQueue::global().async([models, path, stop, self] {
        const Result result = exportRepairedModels(models, path, *stop);
        DispatchQueue::main().async([self, result] {
            if (self)
                self->finish(result);
        });
    });
    beginSheetCompletionHandler(CompletionHandler());
}

void ExportWindowController::finish(const Result& result)
{
    m_finished = true;
    m_titleLabel->setText(localizedString("Save Completed"));
    QString text = localizedString("%ld file(s) saved.");
    text.replace(QLatin1String("%ld"), QString::number(result.succeedCount));
    if (result.failedCount > 0) {
        QString failed = localizedString("%ld file(s) could not be saved.");
        failed.replace(QLatin1String("%ld"), QString::number(result.failedCount));
        text += QLatin1Char(' ') + failed;
    }
    m_finishLabel->setText(text);
    m_stopBtn->hide();
    m_openFolderBtn->show();
    m_finishOkBtn->show();
}
