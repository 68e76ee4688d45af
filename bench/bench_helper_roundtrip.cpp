// The helper round trip: the median time of one getVersionWithCompletion call
// over a Unix-domain socket, both ends on this thread's event loop (the wire
// path of the real helper: framing, JSON, socket, dispatch, reply). The budget
// is under 2 ms.
#include "platform/foundation/QtScheduler.h"
#include "platform/ipc/Connection.h"
#include "platform/ipc/HelperProtocol.h"
#include "platform/ipc/Listener.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace {

// Answers getVersionWithCompletion with a fixed "1.29" and every status call with 0 at once, so
// each round trip measures the wire path and not helper work.
class VersionOnly final : public zv::HelperProtocol {
public:
    void getVersionWithCompletion(VersionReply completion) override { completion(QStringLiteral("1.29")); }
    void disableSleepWhenClosingLidWithCompletion(StatusReply completion) override { completion(0); }
    void enableSleepWhenClosingLidWithCompletion(StatusReply completion) override { completion(0); }
    void disableLowPowerModeWithCompletion(StatusReply completion) override { completion(0); }
    void enableLowPowerModeWithCompletion(StatusReply completion) override { completion(0); }
};

void BM_HelperGetVersionRoundTrip(benchmark::State& state) {
    zv::QtScheduler scheduler;
    QTemporaryDir dir;
    VersionOnly helper;
    zv::ipc::ConnectionOptions served;
    served.maxIncomingFrame = zv::HelperProtocol::kMaxFrame;
    zv::ipc::Listener listener(zv::HelperProtocol::interface(), zv::AppProtocol::interface(), served, scheduler);
    std::vector<std::unique_ptr<zv::ipc::Connection>> accepted;
    // The vector takes ownership of each accepted server-side connection, so it stays open until
    // the benchmark returns.
    listener.setDelegate([&](zv::ipc::Connection* connection) {
        connection->setExportedHandler(zv::HelperProtocol::handler(helper));
        accepted.emplace_back(connection);
        return true;
    });
    QString error;
    // If the socket cannot be opened, the run is skipped and reports the listener's error text.
    if (!listener.listen(dir.filePath(QStringLiteral("helper.sock")), &error)) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    std::unique_ptr<zv::ipc::Connection> client(zv::ipc::Connection::connectToPath(
        dir.filePath(QStringLiteral("helper.sock")), zv::AppProtocol::interface(), zv::HelperProtocol::interface(), {},
        scheduler));
    zv::HelperProtocolProxy proxy(client.get(), {});

    std::vector<double> microseconds;
    for (auto _ : state) {
        // Each call is timed by hand so that a median can be taken afterwards, not only the
        // framework's mean.
        const auto start = std::chrono::steady_clock::now();
        bool replied = false;
        proxy.getVersionWithCompletion([&](const QString& version) { replied = version == QLatin1String("1.29"); });
        // Client and server share this thread, so pumping the event loop drives both the request
        // and its reply; the loop also stops if the connection drops.
        while (!replied && client->isValid())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!replied) {
            state.SkipWithError("the connection ended");
            return;
        }
        microseconds.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    // Sorting gives the median at index size/2: with 2000 samples that is element 1000, the upper
    // of the two middle values.
    std::sort(microseconds.begin(), microseconds.end());
    state.counters["median_us"] = microseconds.empty() ? 0.0 : microseconds[microseconds.size() / 2];
}
// A fixed count keeps the median's sample size the same on every run.
BENCHMARK(BM_HelperGetVersionRoundTrip)->Iterations(2000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // The QCoreApplication must exist before processEvents can run the event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
