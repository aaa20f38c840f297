#pragma once
// One job of the local AI engine: a photo, or a folder of video frames. The enhancement pages
// fill it; the engine client reads it on its own threads and a stop marks it from any thread, so
// the texts and the preview job are guarded values and every number and flag is atomic.
#include <QString>

#include <atomic>
#include <memory>

#include "Model/GuardedValue.h"

class QeZirozazevData
{
public:
    QeZirozazevData() = default;

    qint64 sid() const { return m_sid; }
    void setSid(qint64 value) { m_sid = value; }
    QString inpath() const { return m_inpath.get(); }
    void setInpath(const QString& value) { m_inpath.set(value); }
    QString outpath() const { return m_outpath.get(); }
    void setOutpath(const QString& value) { m_outpath.set(value); }
    qint64 width() const { return m_width; }
    void setWidth(qint64 value) { m_width = value; }
    qint64 height() const { return m_height; }
    void setHeight(qint64 value) { m_height = value; }
    qint64 scale() const { return m_scale; }
    void setScale(qint64 value) { m_scale = value; }
    bool isPhoto() const { return m_isPhoto; }
    void setIsPhoto(bool value) { m_isPhoto = value; }
    bool faceRefinement() const { return m_faceRefinement; }
    void setFaceRefinement(bool value) { m_faceRefinement = value; }
    qint32 type() const { return m_type; }
    void setType(qint32 value) { m_type = value; }
    qint64 inPicZoomOutValue() const { return m_inPicZoomOutValue; }
    void setInPicZoomOutValue(qint64 value) { m_inPicZoomOutValue = value; }
    // The preview sub-job while a preview run is under way.
    std::shared_ptr<QeZirozazevData> pic10obj() const { return m_pic10obj.get(); }
    void setPic10obj(std::shared_ptr<QeZirozazevData> value) { m_pic10obj.set(std::move(value)); }
    bool needDeleteTempFile() const { return m_needDeleteTempFile; }
    void setNeedDeleteTempFile(bool value) { m_needDeleteTempFile = value; }
    QString inpathTemp() const { return m_inpathTemp.get(); }
    void setInpathTemp(const QString& value) { m_inpathTemp.set(value); }
    QString outpathTemp() const { return m_outpathTemp.get(); }
    void setOutpathTemp(const QString& value) { m_outpathTemp.set(value); }
    bool needStop() const { return m_needStop; }
    void setNeedStop(bool value) { m_needStop = value; }
    bool don_tMergeVideo() const { return m_don_tMergeVideo; }
    void setDon_tMergeVideo(bool value) { m_don_tMergeVideo = value; }

    // When needDeleteTempFile is set, deletes both frame folders where they exist (links are
    // removed as links) and logs their paths; the paths stay in the record.
    void removeTempFile();

private:
    std::atomic<qint64> m_sid{0};
    GuardedValue<QString> m_inpath;
    GuardedValue<QString> m_outpath;
    std::atomic<qint64> m_width{0};
    std::atomic<qint64> m_height{0};
    std::atomic<qint64> m_scale{0};
    std::atomic<bool> m_isPhoto{false};
    std::atomic<bool> m_faceRefinement{false};
    std::atomic<qint32> m_type{0};
    std::atomic<qint64> m_inPicZoomOutValue{0};
    GuardedValue<std::shared_ptr<QeZirozazevData>> m_pic10obj;
    std::atomic<bool> m_needDeleteTempFile{true};
    GuardedValue<QString> m_inpathTemp;
    GuardedValue<QString> m_outpathTemp;
    std::atomic<bool> m_needStop{false};
    std::atomic<bool> m_don_tMergeVideo{false};
};
