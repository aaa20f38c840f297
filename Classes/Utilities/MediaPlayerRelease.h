#pragma once
// Before a player goes: its pipeline is taken down at once by emptying its source, with its
// outputs still in place. stop() first would start a seek back to the start, and GStreamer's
// decoder can crash (seen with gst-libav 1.22) when the pipeline is taken apart while that seek
// runs through it.
#include <QMediaPlayer>
#include <QUrl>

inline void releaseMediaPipeline(QMediaPlayer& player)
{
    player.setSource(QUrl());
}
