// The engine's networks on the plainest instruction set oneDNN has against the best this machine
// has: a processor without AVX2 or AVX-512 must get the same pictures. oneDNN fixes its set when it
// makes its first kernel, so the plain run is this test executable started again with the set
// limited, writing the networks' outputs for this process to compare.
#include "CunetNet.h"
#include "DnnlNet.h"
#include "RealFixtures.h"
#include "TestPaths.h"
#include "TfjsNet.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

namespace {

constexpr char kOutputVariable[] = "MQ_PLAIN_ISA_OUTPUT";

// The shipped CUnet and GAN on one small random tile each, their outputs joined.
cv::Mat outputs()
{
    const QString root = QString::fromUtf8(mqSourceRoot()) + QStringLiteral("/third_party_bin/");
    const std::string cunet = (root + QStringLiteral("waifu2x/waifu2x/models-cunet/noise1_scale2.0x_model")).toStdString();
    Network upscaler;
    EXPECT_EQ(CunetNet::build(cunet + ".param", cunet + ".bin", upscaler), "");
    const QString gan = root + QStringLiteral("esrgan-legacy/models/gans/");
    Network enhancer;
    EXPECT_EQ(TfjsNet::build(RealFixtures::readAll(gan + QStringLiteral("model.json")), RealFixtures::readAll(gan + QStringLiteral("group1-shard1of1.bin")), 1,
                  enhancer),
        QString());
    if (!upscaler.net || !enhancer.net)
        return {};
    cv::Mat tile({1, 3, 2 * CunetNet::kPadding + 6, 2 * CunetNet::kPadding + 4}, CV_32F), small({1, 3, 9, 6}, CV_32F);
    cv::setRNGSeed(3);
    cv::randu(tile, 0.f, 1.f);
    cv::randu(small, 0.f, 1.f);
    cv::Mat joined;
    cv::hconcat(upscaler.forward(tile).reshape(1, 1), enhancer.forward(small).reshape(1, 1), joined);
    return joined;
}

} // namespace

TEST(DnnlNet, PlainestInstructionSetGivesTheSameOutputs)
{
    if (const QByteArray path = qgetenv(kOutputVariable); !path.isEmpty()) {
        // The started copy: its outputs and the set it ran on.
        const cv::Mat got = outputs();
        ASSERT_FALSE(got.empty());
        std::ofstream out(path.toStdString(), std::ios::binary);
        out << DnnlNet::instructionSet() << '\n';
        out.write(reinterpret_cast<const char*>(got.ptr<float>()), std::streamsize(got.total() * sizeof(float)));
        return;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plain"));
    QProcess plain;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ONEDNN_MAX_CPU_ISA"), QStringLiteral("SSE41"));
    env.insert(QString::fromLatin1(kOutputVariable), file);
    plain.setProcessEnvironment(env);
    plain.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    plain.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=DnnlNet.PlainestInstructionSetGivesTheSameOutputs")});
    ASSERT_TRUE(plain.waitForFinished(-1));
    ASSERT_EQ(plain.exitCode(), 0) << plain.readAllStandardOutput().toStdString();

    const cv::Mat want = outputs();
    ASSERT_FALSE(want.empty());
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readLine().trimmed().toStdString(), "sse41");
    const QByteArray values = written.readAll();
    ASSERT_EQ(size_t(values.size()), want.total() * sizeof(float));
    const cv::Mat got(1, int(want.total()), CV_32F, const_cast<char*>(values.constData()));
    double largest = 0;
    cv::minMaxLoc(cv::abs(want), nullptr, &largest);
    EXPECT_GT(largest, 0.1) << "the networks gave next to nothing";
    EXPECT_LT(cv::norm(got, want, cv::NORM_INF), 1e-4) << "this machine runs " << DnnlNet::instructionSet();
}
