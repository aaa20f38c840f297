#pragma once
// A video view with its own transport controls (play/pause and a position slider) over the
// player it is given. It does not own the player; a player that goes away leaves the view empty.
// Main thread.
#include <QMediaPlayer>
#include <QPointer>
#include <QWidget>

class QPushButton;
class QSlider;
class QVideoWidget;

class PlayerView : public QWidget {
    Q_OBJECT

public:
    explicit PlayerView(QWidget* parent = nullptr);
    ~PlayerView() override;

    void setPlayer(QMediaPlayer* player);
    QMediaPlayer* player() const { return m_player; }

    QVideoWidget* videoWidget() const { return m_video; }
    QPushButton* playButton() const { return m_playButton; }
    QSlider* positionSlider() const { return m_position; }

private:
    void updateControls();

    QPointer<QMediaPlayer> m_player;
    QVideoWidget* m_video = nullptr;
    QPushButton* m_playButton = nullptr;
    QSlider* m_position = nullptr;
    QList<QMetaObject::Connection> m_connections;
};
