#pragma once
// A home item card: a picture that becomes an animation under the pointer, a title, a
// description and a button whose face (HomeItemProgressView) reads "Start" at 100, "Download" at
// -1 and shows a progress ring with "Downloading p%" at any other value p. The card's state is
// its face's progress; the owning page sets it and calls showGif / showImage from the card
// view's hover blocks.
//
// A view controller: view() builds the card (a VySelectView, owned by the controller unless
// reparented) on its first call, then runs viewDidLoad. The face starts at 0 until the owner's
// first setProgress. Main thread.

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class HomeItemProgressView;
class QBuffer;
class QLabel;
class QMovie;
class VySelectView;

class HomeItemView : public QObject {
    Q_OBJECT
public:
    explicit HomeItemView(QObject* parent = nullptr);
    ~HomeItemView() override;

    VySelectView* view();
    bool isViewLoaded() const { return !m_view.isNull(); }

    // Outlets; null until the view is loaded.
    QLabel* imageView() const;
    QLabel* titleLabelView() const;
    QLabel* infoLabelView() const;
    QLabel* buttonLabelView() const;
    HomeItemProgressView* buttonImageView() const;

    // Resource name of the animation (share/mendquill/<gifName>.gif) and image name of the still
    // picture.
    QString gifName() const { return m_gifName; }
    void setGifName(const QString& name) { m_gifName = name; }
    QString imageName() const { return m_imageName; }
    void setImageName(const QString& name) { m_imageName = name; }

    // Stores the value in the face, restyles the texts and redraws the face.
    void setProgress(qint64 progress);
    qint64 progress() const;

    // A card whose tool cannot run here: the face reads this text whatever the progress and its
    // picture is hidden. Empty (the default) restores the progress face.
    void setUnavailableText(const QString& text);
    QString unavailableText() const { return m_unavailableText; }

    void flushView1();
    // Plays the animation. An empty name changes nothing; a missing or unreadable animation
    // keeps the picture that is shown.
    void showGif();
    // Shows the still picture named imageName (an unknown name clears it) and stops animating.
    void showImage();
    // The animation now playing, or null.
    QMovie* movie() const { return m_movie.get(); }

protected:
    void viewDidLoad();

private:
    void loadView();
    void stopMovie();

    QPointer<VySelectView> m_view;
    QPointer<QLabel> m_imageView;
    QPointer<QLabel> m_titleLabelView;
    QPointer<QLabel> m_infoLabelView;
    QPointer<QLabel> m_buttonLabelView;
    QPointer<HomeItemProgressView> m_buttonImageView;
    QString m_gifName;
    QString m_imageName;
    QString m_unavailableText;
    // The animation's bytes must outlive the movie that reads them.
    std::unique_ptr<QBuffer> m_movieBuffer;
    std::unique_ptr<QMovie> m_movie;
};
