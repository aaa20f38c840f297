// The media services read a user's file through the descriptor they checked. Between that check
// and the demuxer's first read a test hook swaps the name for something else: a FIFO (a second
// open of the name would wait for a writer for ever) or another file (it would feed other bytes).
// Either way what is read is the file that was checked.
#include "MediaFixtures.h"
#include "MediaIO.h"
#include "MediaInput.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Swap { Fifo, OtherFile };

Swap g_swap = Swap::Fifo;
int g_swaps = 0;

// Replaces the checked name once, as another user sharing the folder could.
void swapName(const QString& path)
{
    MediaIO::setOpenedHookForTesting(nullptr);
    const QByteArray name = QFile::encodeName(path);
    if (::unlink(name.constData()) != 0)
        return;
    if (g_swap == Swap::Fifo) {
        if (::mkfifo(name.constData(), 0600) != 0)
            return;
    } else if (!MediaFixtures::writeAll(path, QByteArrayLiteral("not a recording at all\n"))) {
        return;
    }
    ++g_swaps;
}

struct Reader
{
    const char* name;
    bool sound; // reads a sound-only file (ADTS), else a clip with pictures and sound
    // What the reader made of the file; true when it read the recording that was checked.
    bool (*read)(const QString& path, const QString& folder);
};

const Reader readers[] = {
    {"file_source", false,
     [](const QString& path, const QString&) {
         MediaIO::FileSource src(path);
         return src.isOpen() && src.hasVideo() && src.streamCount() == 2;
     }},
    {"measure", false,
     [](const QString& path, const QString&) {
         const MediaIO::Yield y = MediaIO::measure(path);
         return y.opened && y.pictures > 0 && y.soundSeconds > 0.5;
     }},
    {"quick_repair", false,
     [](const QString& path, const QString& folder) {
         QString written;
         const int code = MediaIO::repairFile(path, folder + "/out.mp4", folder, {}, &written);
         return code == MediaIO::Success && written == folder + "/out.mp4";
     }},
    {"sound_measure", true,
     [](const QString& path, const QString&) {
         const MediaIO::Yield y = MediaIO::measure(path, true);
         return y.opened && y.soundSeconds > 0.5;
     }},
    {"sample_open", true,
     [](const QString& path, const QString&) {
         const MediaIO::InputPtr in = MediaIO::openInput(path);
         return in != nullptr;
     }},
};

class MediaInputSwapTest : public ::testing::TestWithParam<std::tuple<Reader, Swap>>
{
};

TEST_P(MediaInputSwapTest, ReadsTheFileThatWasChecked)
{
    const auto& [reader, swap] = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(reader.sound ? "sound.aac" : "clip.mp4");
    ASSERT_TRUE(reader.sound ? MediaFixtures::writeAdts(path, 1) : MediaFixtures::writeClip(path, true, 1));
    g_swap = swap;
    g_swaps = 0;
    MediaIO::setOpenedHookForTesting(swapName);
    const bool readChecked = reader.read(path, dir.path());
    MediaIO::setOpenedHookForTesting(nullptr);
    ASSERT_EQ(g_swaps, 1);
    EXPECT_TRUE(readChecked);
    // The swapped name is refused as it is now, without waiting on it.
    if (swap == Swap::Fifo) {
        EXPECT_EQ(MediaIO::openInput(path), nullptr);
    }
}

std::string swapCaseName(const ::testing::TestParamInfo<std::tuple<Reader, Swap>>& info)
{
    return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == Swap::Fifo ? "_fifo" : "_other_file");
}

INSTANTIATE_TEST_SUITE_P(Swaps, MediaInputSwapTest,
                         ::testing::Combine(::testing::ValuesIn(readers), ::testing::Values(Swap::Fifo, Swap::OtherFile)),
                         swapCaseName);

} // namespace
