#pragma once
// Set-up shared by the repair call and probe tests: all four services mapped to the scripted
// fake, the test clock installed, a source file to repair.
#include "../ServiceConnection/ServiceConnectionSupport.h"

#include "Manager/GA/GABuriedManager.h"
#include "Manager/RepairFileManager.h"
#include "Manager/RepairServiceManager.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(", ").toStdString() << ']';
}

namespace RepairCallsTest {

using namespace ServiceTest;

inline RepairFileManager& engine()
{
    return RepairFileManager::defaultManager();
}

inline const QString repairImage = QStringLiteral("repairImage:outPath:withReply:");
inline const QString repairVideo = QStringLiteral("repairVideo:outPath:withReply:");
inline const QString repairAudio = QStringLiteral("repairAudio:outPath:withReply:");
inline const QString repairDocument = QStringLiteral("repairDocument:outPath:withReply:");
inline const QString proRepairVideo = QStringLiteral("proRepairVideo:samplePath:outPath:withReply:");
inline const QString proRepairImage = QStringLiteral("proRepairImage:samplePath:outPath:withReply:");
inline const QString proRepairDucument = QStringLiteral("proRepairDucument:samplePath:outPath:withReply:");
inline const QString proRepairAudio = QStringLiteral("proRepairAudio:samplePath:outPath:withReply:");

class EngineFixture : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        for (const QString& name : {videoName, imageName, audioName, documentName})
            useFake(name);
        engine().killAllServer();
        // The start-up gate stays open unless a test closes it.
        RepairFileManager::setVideoStartTime(1.0);
        GABuriedManager::defaultManager().setRepairErrorCode(QStringLiteral("old"));
        GABuriedManager::defaultManager().setProRepairErrorCode(QStringLiteral("old"));
        installClock();
        ASSERT_TRUE(QDir().mkpath(root.filePath("src")));
    }

    void TearDown() override
    {
        engine().killAllServer();
        RepairFileManager::setVideoStartTime(0);
        Fixture::TearDown();
    }

    // A source file with some bytes, which no call may change.
    QString source(const QString& name, const QByteArray& bytes = QByteArray("damaged holiday bytes"))
    {
        const QString path = root.filePath("src/" + name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    static QByteArray contents(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The argument of the only request of method, at index.
    QString onlyArg(const QString& method, int index) const
    {
        const auto requests = recorded(method);
        EXPECT_EQ(requests.size(), 1) << method.toStdString();
        return requests.isEmpty() ? QString() : requests.first().value("args").toArray().at(index).toString();
    }
};

} // namespace RepairCallsTest
