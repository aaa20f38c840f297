#pragma once
// One enhancement result of a file, kept in FileModel::enhancdModels. Written by the export
// sheet, the enhancement workspace and the cloud flow, read by the workspace; any thread: the
// texts and the size are guarded values, the rest is atomic.
#include <QSizeF>
#include <QString>

#include <atomic>
#include <optional>

#include "Model/CloudEnhance/CloudEnhanceVideoSize.h"
#include "Model/GuardedValue.h"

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
    QString outFilePath() const { return m_outFilePath.get(); }
    void setOutFilePath(const QString& value) { m_outFilePath.set(value); }
    QString inTempPath() const { return m_inTempPath.get(); }
    void setInTempPath(const QString& value) { m_inTempPath.set(value); }
    QString outTempPath() const { return m_outTempPath.get(); }
    void setOutTempPath(const QString& value) { m_outTempPath.set(value); }
    QSizeF size() const { return m_size.get(); }
    void setSize(QSizeF value) { m_size.set(value); }
    QString enhancementModeIdentifier() const { return m_enhancementModeIdentifier.get(); }
    void setEnhancementModeIdentifier(const QString& value) { m_enhancementModeIdentifier.set(value); }
    QString enhancementResolutionIdentifier() const { return m_enhancementResolutionIdentifier.get(); }
    void setEnhancementResolutionIdentifier(const QString& value) { m_enhancementResolutionIdentifier.set(value); }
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
    std::atomic<qint32> m_selectedModel{0};
    GuardedValue<QString> m_outFilePath;
    GuardedValue<QString> m_inTempPath;
    GuardedValue<QString> m_outTempPath;
    GuardedValue<QSizeF> m_size;
    GuardedValue<QString> m_enhancementModeIdentifier{QStringLiteral("quality")};
    GuardedValue<QString> m_enhancementResolutionIdentifier;
    std::atomic<bool> m_isEnhanced{false};
};
