#pragma once

#include "platform/foundation/Scheduler.h"
#include "platform/ipc/Frame.h"
#include "platform/ipc/Interface.h"
#include "platform/ipc/PeerCredentials.h"

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <map>

namespace zv::ipc {

class UnixStream;

struct ConnectionOptions {
    // The largest frame this side accepts; the peer's frames above it close the connection.
    qsizetype maxIncomingFrame = 64 * 1024;
    // The largest frame this side sends (the peer's limit).
    qsizetype maxOutgoingFrame = 64 * 1024;
    // A call without a reply after this long fails as a broken connection does.
    std::chrono::milliseconds callTimeout{30'000};
    // A frame the peer has begun must arrive whole within this, so that a
    // peer trickling bytes cannot hold the connection; zero: no limit.
    std::chrono::milliseconds frameTimeout{0};
    // With no call in flight either way and nothing received for this long,
    // the connection closes; zero: never.
    std::chrono::milliseconds idleTimeout{0};
};

// One end of a wire-contract connection on a Unix-domain stream socket. It
// answers the exported interface's calls through a handler and makes calls of
// the remote interface. Every call it makes ends in exactly one reply or one
// error, both on the main thread. A malformed or oversized frame, an unknown
// selector or a mistyped argument or reply invalidates the connection: the
// socket closes, pending calls fail once each, the invalidation handler runs
// once. Lives on the main thread; delete it with deleteLater(), never from
// inside one of its own callbacks.
class Connection final : public QObject {
    Q_OBJECT
public:
    using Reply = std::function<void(const QJsonValue& value)>;
    // reply is empty for a one-way message.
    using Handler = std::function<void(const SelectorSpec& selector, const QJsonValue& argument, Reply reply)>;
    using ErrorHandler = std::function<void(const QString& error)>;

    // Takes over a connected socket descriptor.
    Connection(int socketDescriptor, const Interface& exported, const Interface& remote, ConnectionOptions options,
               Scheduler& scheduler, QObject* parent = nullptr);
    // Connects to a listening socket; a connection that fails is invalid at
    // once and reports so on the main queue.
    static Connection* connectToPath(const QString& path, const Interface& exported, const Interface& remote,
                                     ConnectionOptions options, Scheduler& scheduler, QObject* parent = nullptr);
    ~Connection() override;

    void setExportedHandler(Handler handler) { handler_ = std::move(handler); }
    void setInvalidationHandler(std::function<void()> handler) { invalidationHandler_ = std::move(handler); }

    void call(const char* selector, const QJsonValue& argument, std::function<void(const QJsonValue&)> onReply,
              ErrorHandler onError);
    void send(const char* selector, const QJsonValue& argument);
    void invalidate();
    // Ends the connection from this side once everything sent has gone out,
    // so that the peer reads every call and message before the end. Pending
    // calls fail and the invalidation handler runs, as for any end.
    void finish();
    // While paused, nothing the peer sends is read or handled (it waits in the
    // socket, bounded by the frame limit); resuming handles what has arrived.
    void pauseReading();
    void resumeReading();

    bool isValid() const { return valid_; }
    const PeerCredentials& peer() const { return peer_; }
    Scheduler& scheduler() const { return scheduler_; }
    std::size_t pendingCallCount() const { return pending_.size(); }

    // The connection whose incoming call or message is being handled right
    // now, on the main thread; nothing outside a handler.
    static Connection* current();

private:
    struct Pending {
        const SelectorSpec* spec;
        std::function<void(const QJsonValue&)> onReply;
        ErrorHandler onError;
        TimerId timer = 0;
    };

    void readFrames();
    bool dispatch(const QJsonObject& object);
    void sendMessage(const WireMessage& message);
    void fail(const QString& reason, bool afterWriting = false);
    void failCall(Pending pending, const QString& reason);
    void timeout(qint64 id);
    void armFrameTimer();
    void armIdleTimer();
    void idleCheck();

    const Interface& exported_;
    const Interface& remote_;
    ConnectionOptions options_;
    Scheduler& scheduler_;
    UnixStream* socket_ = nullptr;
    FrameDecoder decoder_;
    PeerCredentials peer_;
    Handler handler_;
    std::function<void()> invalidationHandler_;
    std::map<qint64, Pending> pending_;
    qint64 nextId_ = 1;
    bool valid_ = true;
    bool paused_ = false;
    int callsInFlight_ = 0; // the peer's calls not yet answered
    TimerId frameTimer_ = 0;
    TimerId idleTimer_ = 0;
};

} // namespace zv::ipc
