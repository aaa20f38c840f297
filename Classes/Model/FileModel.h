#pragma once
// One file that the user added or that a repair produced. The reader chosen by the kind runs once
// in the constructor and blocks the calling thread (imports create models on a pool thread); the
// finished model is handed to the main thread before anybody else sees it.
//
// Metadata fields are written only while the reader runs. Afterwards `repairing` is written on
// the repair queue and observed through repairingChanged (delivered on the writing thread), `size`
// is read and written under a lock, and the enhancement fields belong to the main thread.
#include <QImage>
#include <QList>
#include <QObject>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

#include "Model/RepairFileType.h"

class EnhancdModel;
class ImageSizeSelectItem;
class QeZirozazevData;

class FileModel : public QObject
{
    Q_OBJECT

public:
    // Plain initialiser: no reader runs, every field empty.
    FileModel();
    // Reads the file's metadata with the reader of its kind (video 0, image 1, document 6,
    // anything else audio, which sets the kind to 7).
    FileModel(const QString& path, RepairFileType fileType);
    ~FileModel() override;

    // Models are shared by identity; these make ones that may be released on any thread.
    static std::shared_ptr<FileModel> create(const QString& path, RepairFileType fileType);
    static std::shared_ptr<FileModel> create();

    RepairFileType fileType() const { return m_fileType; }
    void setFileType(RepairFileType value) { m_fileType = value; }
    QString filePath() const { return m_filePath; }
    void setFilePath(const QString& value) { m_filePath = value; }
    qint64 bytes() const { return m_bytes; }
    void setBytes(qint64 value) { m_bytes = value; }
    // bytes as Utilities::convertLonglongSizeToGMB writes them (the one size text), computed on each read.
    QString fileSize() const;
    QString dimensions() const { return m_dimensions; }
    void setDimensions(const QString& value) { m_dimensions = value; }
    quint64 dimensionsSize() const { return m_dimensionsSize; }
    void setDimensionsSize(quint64 value) { m_dimensionsSize = value; }
    QString duration() const { return m_duration; }
    void setDuration(const QString& value) { m_duration = value; }
    QString deviceModel() const { return m_deviceModel; }
    void setDeviceModel(const QString& value) { m_deviceModel = value; }

    virtual QImage thumbnail() const { return m_thumbnail; }
    void setThumbnail(const QImage& image);
    // Size of the thumbnail in points as the reader laid it out (a video frame fitted into
    // 160 x 90 may be 50.625 wide); the image's pixel size is this rounded.
    QSizeF thumbnailSize() const { return m_thumbnailSize; }

    bool repairing() const { return m_repairing; }
    void setRepairing(bool value);

    QString currentFileType() const { return m_currentFileType; }
    void setCurrentFileType(const QString& value) { m_currentFileType = value; }

    bool selected() const { return m_selected; }
    void setSelected(bool value) { m_selected = value; }
    QString enhancedFilePaths() const { return m_enhancedFilePaths; }
    void setEnhancedFilePaths(const QString& value) { m_enhancedFilePaths = value; }
    qint32 selectedModel() const { return m_selectedModel; }
    void setSelectedModel(qint32 value) { m_selectedModel = value; }
    QSizeF size() const;
    void setSize(const QSizeF& value);
    std::shared_ptr<ImageSizeSelectItem> sizeItem() const { return m_sizeItem; }
    void setSizeItem(std::shared_ptr<ImageSizeSelectItem> value) { m_sizeItem = std::move(value); }
    std::shared_ptr<QeZirozazevData> data() const { return m_data; }
    void setData(std::shared_ptr<QeZirozazevData> value) { m_data = std::move(value); }
    qint32 fileNum() const { return m_fileNum; }
    void setFileNum(qint32 value) { m_fileNum = value; }
    bool isEnhanced() const { return m_isEnhanced; }
    void setIsEnhanced(bool value) { m_isEnhanced = value; }
    bool isCompleteEnhanced() const { return m_isCompleteEnhanced; }
    void setIsCompleteEnhanced(bool value) { m_isCompleteEnhanced = value; }
    double enhanceDuration() const { return m_enhanceDuration; }
    void setEnhanceDuration(double value) { m_enhanceDuration = value; }
    QList<std::shared_ptr<EnhancdModel>>& enhancdModels() { return m_enhancdModels; }
    const QList<std::shared_ptr<EnhancdModel>>& enhancdModels() const { return m_enhancdModels; }

    // Process-wide tallies of exported enhancements per AI model.
    static void reastModelNum(qint64 ignored = 0);
    void setFileEnhancedNumber();
    qint32 getEnhancedNumber() const;
    enum Tally {
        QeZirozazevDataModeTypeDEOLDIFY_Num,
        QeVideoDataModeTypeDEOLDIFY_Num,
        QeZirozazevDataModeTypeDENOISING_Num,
        QeZirozazevDataModeTypeFACE_DETECTOR_Num,
        QeZirozazevDataModeTypeFACE_ENHANCEMENT_Num,
        QeZirozazevDataModeTypeGENERALx4_Num,
        QeZirozazevDataModeTypeANIME_Num,
        QeZirozazevDataModeTypeFAST_FACE_Num,
        QeZirozazevDataModeTypeFAST2_Num,
        TallyCount
    };
    static qint32 tally(Tally which);

    // "%02d:%02d:%02d" of a length in seconds, rounded to whole seconds first.
    static QString durationText(double seconds);

signals:
    void repairingChanged(bool repairing);

private:
    void generateVideoFileModel(const QString& path);
    void generateImageFileModel(const QString& path);
    void generateDocumentFileModel(const QString& path);
    void generateAudioFileModel(const QString& path);
    int tallyIndex() const;

    RepairFileType m_fileType = 0;
    QString m_filePath;
    qint64 m_bytes = 0;
    QString m_dimensions;
    quint64 m_dimensionsSize = 0;
    QString m_duration;
    QString m_deviceModel;
    QImage m_thumbnail;
    QSizeF m_thumbnailSize;
    std::atomic<bool> m_repairing{false};
    QString m_currentFileType;
    bool m_selected = false;
    QString m_enhancedFilePaths;
    qint32 m_selectedModel = 0;
    mutable std::mutex m_sizeMutex;
    QSizeF m_size;
    std::shared_ptr<ImageSizeSelectItem> m_sizeItem;
    std::shared_ptr<QeZirozazevData> m_data;
    qint32 m_fileNum = 0;
    bool m_isEnhanced = false;
    bool m_isCompleteEnhanced = false;
    double m_enhanceDuration = 0;
    QList<std::shared_ptr<EnhancdModel>> m_enhancdModels;
};
