#pragma once
// The description card of the model under the pointer: a 180 x 122 cover, a looping sample movie
// over it while shown, and one paragraph of text; chosen by model and tool (page type 2 video
// enhancement, 3 video colorization, 4 photo enhancement, 5 photo colorization). A (model, tool)
// pair without an entry leaves the card as it was.
//
// The card places itself in its parent (top 52, trailing edge 278 inside, 200 wide, as high as
// its text needs) whenever the parent is resized. The sample plays without sound; the player
// view appears only once a frame has arrived, so a missing or unplayable sample leaves the cover
// showing. Main thread.

#include <QPointer>
#include <QString>
#include <QUrl>

#include <ZuDizudor/VyTView.h>

class QLabel;
class QMediaPlayer;
class RoundedImageView;
class SamplePlayerView;

class EnhanceModelSpecifyView : public VyTView {
    Q_OBJECT
public:
    explicit EnhanceModelSpecifyView(QWidget* parent = nullptr);
    EnhanceModelSpecifyView(const QRect& frame, QWidget* parent);
    ~EnhanceModelSpecifyView() override;

    quint64 modelType() const { return m_modelType; }
    void setModelType(quint64 modelType);
    quint64 fileType() const { return m_fileType; }
    // Takes effect at the next setModelType().
    void setFileType(quint64 fileType) { m_fileType = fileType; }

    // The sample's resource base name ("VideoEnhance.general") and its file; the URL is empty
    // when the bundle has no such movie.
    QString sampleName() const { return m_sampleName; }
    QUrl videoPath() const { return m_videoPath; }
    void setVideoPath(const QUrl& url) { m_videoPath = url; }

    void showEnhancePlayerView();
    void showEnhanceImg();
    void setupEnhancePlayerView();
    void loopEnhancePlayer();

    SamplePlayerView* playerView() const { return m_playerView; }
    RoundedImageView* coverImg() const { return m_coverImg; }
    QLabel* text() const { return m_text; }
    // The current player; null before the first showEnhancePlayerView() or without a sample.
    QMediaPlayer* player() const { return m_player; }

    // The (untranslated) description of a pair, and its sample base name; empty without an entry.
    static QString descriptionFor(quint64 modelType, quint64 fileType);
    static QString sampleNameFor(quint64 modelType, quint64 fileType);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setUp();
    void placeInParent();
    void applySample(const QString& baseName);
    void dropPlayer();

    quint64 m_modelType = 0;
    quint64 m_fileType = 4;
    QString m_sampleName;
    QUrl m_videoPath;
    RoundedImageView* m_coverImg = nullptr;
    SamplePlayerView* m_playerView = nullptr;
    QLabel* m_text = nullptr;
    QMediaPlayer* m_player = nullptr;
    bool m_playing = false;
    QPointer<QWidget> m_watchedParent;
};
