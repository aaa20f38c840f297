#pragma once
// One enhancement result of a file, kept in FileModel::enhancdModels. Written by the export
// sheet, the enhancement workspace and the cloud flow, read by the workspace; any thread: the
// texts are guarded by one mutex, the size is read and written as one value, the rest is atomic.
#include <QSizeF>
#include <QString>

#include <atomic>
#include <mutex>
#include <optional>

#include "Model/CloudEnhance/CloudEnhanceVideoSize.h"

class EnhancdModel
{
public:
    EnhancdModel() = default;
    // The four values, and "quality" as the mode; frame folders and resolution stay empty.
    EnhancdModel(qint32 selectedModel, const QString& path, bool isEnhanced, QSizeF size)
        : m_selectedModel(selectedModel), m_outFilePath(path), m_size(size), m_isEnhanced(isEnhanced)
    {
    }

    qint32 selectedModel() const { return m_selectedModel; }
    void setSelectedModel(qint32 value) { m_selectedModel = value; }
    QString outFilePath() const { return read(m_outFilePath); }
    void setOutFilePath(const QString& value) { write(m_outFilePath, value); }
    QString inTempPath() const { return read(m_inTempPath); }
    void setInTempPath(const QString& value) { write(m_inTempPath, value); }
    QString outTempPath() const { return read(m_outTempPath); }
    void setOutTempPath(const QString& value) { write(m_outTempPath, value); }
    QSizeF size() const
    {
        std::lock_guard lock(m_mutex);
        return m_size;
    }
    void setSize(QSizeF value)
    {
        std::lock_guard lock(m_mutex);
        m_size = value;
    }
    QString enhancementModeIdentifier() const { return read(m_enhancementModeIdentifier); }
    void setEnhancementModeIdentifier(const QString& value) { write(m_enhancementModeIdentifier, value); }
    QString enhancementResolutionIdentifier() const { return read(m_enhancementResolutionIdentifier); }
    void setEnhancementResolutionIdentifier(const QString& value) { write(m_enhancementResolutionIdentifier, value); }
    bool isEnhanced() const { return m_isEnhanced; }
    void setIsEnhanced(bool value) { m_isEnhanced = value; }

    // Whether this result fits the output size chosen now: by the size preset's identifier when
    // both sides have one, else by the pixel sizes after rounding.
    bool matchesEnhancementResolution(const std::optional<QString>& identifier, QSizeF chosen) const
    {
        const QString resolution = enhancementResolutionIdentifier();
        if (identifier && !resolution.isEmpty())
            return *identifier == resolution;
        return CloudEnhanceVideoSize(size()) == CloudEnhanceVideoSize(chosen);
    }

private:
    QString read(const QString& field) const
    {
        std::lock_guard lock(m_mutex);
        return field;
    }
    void write(QString& field, const QString& value)
    {
        std::lock_guard lock(m_mutex);
        field = value;
    }

    mutable std::mutex m_mutex;
    std::atomic<qint32> m_selectedModel{0};
    QString m_outFilePath;
    QString m_inTempPath;
    QString m_outTempPath;
    QSizeF m_size;
    QString m_enhancementModeIdentifier = QStringLiteral("quality");
    QString m_enhancementResolutionIdentifier;
    std::atomic<bool> m_isEnhanced{false};
};
