// 100,000 analytics events from four threads into a collector on this machine that answers every
// batch at once: prints the time per call on the calling threads (the events must never make a
// page wait) and the process's peak memory before and after (the recorder and the queue are
// bounded, so it should stay flat).
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <QeDataAnalysis/VyGALogManager.h>

#include "../../fakes/FakeHttpServer.h"
#include "PrivateHome.h"
#include "ProcessStatus.h"

namespace {

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    TestSupport::usePrivateHome(home.path());
    QApplication app(argc, argv);
    FakeHttp::Server collector([](const FakeHttp::Request&) { return FakeHttp::Response{204, ""}; });
    collector.setKeepsRequests(false);
    VyGALogManager& manager = VyGALogManager::shared();
    manager.setServerURL(QUrl(collector.baseURL()));

    // Later rounds show whether memory stays flat once the history and the queue are full.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    const qint64 before = ProcessStatus::kib("VmHWM");
    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %d\n", round);
        constexpr int kThreads = 4;
        constexpr int kPerThread = 25000;
        std::atomic<int> finished{0};
        std::vector<double> perCall(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t, &perCall, &finished] {
                const auto start = std::chrono::steady_clock::now();
                for (int i = 0; i < kPerThread; ++i)
                    VyAsyncGALog(QStringLiteral("Bench"), QStringLiteral("Event"), QString::number(i));
                const auto elapsed = std::chrono::steady_clock::now() - start;
                perCall[t] = std::chrono::duration<double, std::micro>(elapsed).count() / kPerThread;
                ++finished;
            });
        }
        // The collector and the requests' completions live on this thread.
        while (finished < kThreads)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (auto& thread : threads)
            thread.join();
        manager.waitForQueueForTesting();
        const auto drainUntil = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < drainUntil) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (collector.requestCount() > 0 && std::chrono::steady_clock::now() > drainUntil - std::chrono::seconds(4))
                break;
        }
        double worst = 0, total = 0;
        for (double us : perCall) {
            worst = std::max(worst, us);
            total += us;
        }
        std::printf("events: %d from %d threads\n", kThreads * kPerThread, kThreads);
        std::printf("per call on the calling thread: mean %.2f us, worst thread %.2f us\n", total / kThreads, worst);
        std::printf("batches received: %d, recorded kept: %lld, dropped batches: %d\n", collector.requestCount(),
                    static_cast<long long>(manager.recordedEvents().size()), manager.droppedBatchCount());
        std::printf("peak memory: %.1f MiB before, %.1f MiB after\n", double(before) / 1024.0, double(ProcessStatus::kib("VmHWM")) / 1024.0);
    }
    manager.setServerURL(QUrl());
    return 0;
}
