#pragma once
// Turns the two frame folders of a video job into the pairs the page's frame preview shows: each
// ready source frame (in natural name order, at most maximumFrameCount of them) with the first
// ready enhanced frame of the same key. A source keeps no handles and caches nothing: every
// frames() call looks at the folders again, so it must stay cheap on folders of tens of
// thousands of frames. The splitter and the engine put each frame in place whole, so a regular
// file of at least one byte is complete; a frame still empty is skipped until it has content.
// A folder that cannot be listed counts as empty. Any thread; it touches no widgets.
#include <QList>
#include <QString>
#include <QStringList>

class VideoEnhancementPreviewSource
{
public:
    struct Frame
    {
        QString inputURL;  // path of a source frame
        QString outputURL; // path of the enhanced frame that belongs to it
        bool operator==(const Frame&) const = default;
    };

    // The most pairs the preview lists: also the highest count the counter and the slider show.
    static constexpr int maximumFrameCount = 60;

    VideoEnhancementPreviewSource(QString inputFolder, QString outputFolder)
        : m_inputFolder(std::move(inputFolder)), m_outputFolder(std::move(outputFolder))
    {
    }

    QString inputFolder() const { return m_inputFolder; }
    QString outputFolder() const { return m_outputFolder; }
    bool operator==(const VideoEnhancementPreviewSource&) const = default;

    // At most maximumFrameCount pairs, in the order of the source frames. A source frame without
    // a ready enhanced frame is left out; two source frames of one key share its enhanced frame.
    QList<Frame> frames() const;

    // The image files of a folder (hidden names skipped), in natural order: a run of digits
    // compares by its value, letters without case. Names that still compare the same fall back
    // to their exact text, so the order never depends on how the folder lists them.
    static QStringList imageURLs(const QString& folder);
    // A regular file (links are not followed) of at least one byte.
    static bool isReady(const QString& path);
    // What a source frame and its enhanced frame are matched by: the lower-cased name without
    // its extension, or, when that is a whole number fitting 64 bits, the number in plain
    // decimal ("00012" and "12" both give "12").
    static QString frameKey(const QString& path);

private:
    QString m_inputFolder;
    QString m_outputFolder;
};
