/*
 * A message connection over a Unix-domain stream socket that carries JSON messages in
 * length-prefixed frames. Outgoing calls and messages are checked against the remote interface,
 * and incoming ones against the exported interface. Each call waits in pending_ under its own id
 * and timeout timer until a matching reply arrives. A frame timer bounds how long a partial frame
 * may linger, and an idle timer ends a connection with no traffic and no work in progress. Every
 * ending goes through fail(), which cancels the timers, closes the socket, posts each pending
 * call's error and posts the invalidation handler once.
 */
#include "platform/ipc/Connection.h"

#include "platform/foundation/Log.h"
#include "platform/ipc/UnixStream.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zv::ipc {
namespace {

// Set only while the exported handler runs, so the handler can find the connection it was called
// on.
Connection* currentConnection = nullptr;

// A blocking connect is fine: a Unix-domain connect answers at once.
int connectSocket(const QString& path, QString* error) {
    const QByteArray encoded = path.toLocal8Bit();
    struct sockaddr_un address {};
    // The zero-initialised address keeps a terminating NUL only when the path is shorter than
    // sun_path.
    if (encoded.isEmpty() || static_cast<std::size_t>(encoded.size()) >= sizeof(address.sun_path)) {
        *error = QStringLiteral("Invalid socket path");
        return -1;
    }
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, encoded.constData(), static_cast<std::size_t>(encoded.size()));
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

struct CurrentScope {
    explicit CurrentScope(Connection* connection) : previous(currentConnection) { currentConnection = connection; }
    ~CurrentScope() { currentConnection = previous; }
    // Restored on exit, so a dispatch nested inside a handler leaves the outer connection current
    // again.
    Connection* previous;
};

} // namespace

Connection::Connection(int socketDescriptor, const Interface& exported, const Interface& remote,
                       ConnectionOptions options, Scheduler& scheduler, QObject* parent)
    : QObject(parent), exported_(exported), remote_(remote), options_(options), scheduler_(scheduler),
      decoder_(options.maxIncomingFrame) {
    // With no socket the connection starts invalid, and calls on it fail at once.
    if (socketDescriptor < 0) {
        valid_ = false;
        return;
    }
    peer_ = PeerCredentials::ofSocket(socketDescriptor);
    // Read no further from the kernel than one frame ahead of the decoder.
    socket_ = new UnixStream(socketDescriptor, options_.maxIncomingFrame + kFrameHeaderSize, this);
    if (!socket_->isOpen()) {
        valid_ = false;
        return;
    }
    connect(socket_, &UnixStream::readyRead, this, &Connection::readFrames);
    // The peer closing the socket ends the connection like any other failure.
    connect(socket_, &UnixStream::closed, this, [this](const QString& reason) { fail(reason); });
    armIdleTimer();
}

Connection* Connection::connectToPath(const QString& path, const Interface& exported, const Interface& remote,
                                      ConnectionOptions options, Scheduler& scheduler, QObject* parent) {
    QString error;
    const int descriptor = connectSocket(path, &error);
    auto* connection = new Connection(descriptor, exported, remote, options, scheduler, parent);
    if (descriptor < 0) {
        logDefault(QStringLiteral("Could not connect to %1: %2").arg(path, error), QStringLiteral("ipc"));
        // Report like any other end, but never from inside the caller's call.
        connection->valid_ = true;
        QPointer<Connection> guard(connection);
        scheduler.post([guard, error] {
            if (guard)
                guard->fail(QStringLiteral("Could not connect: %1").arg(error));
        });
    }
    return connection;
}

Connection::~Connection() {
    if (valid_) {
        // Nobody is left to tell but the callers of pending calls.
        invalidationHandler_ = nullptr;
        fail(QStringLiteral("The connection was released"));
    }
}

Connection* Connection::current() {
    return currentConnection;
}

void Connection::call(const char* selector, const QJsonValue& argument, std::function<void(const QJsonValue&)> onReply,
                      ErrorHandler onError) {
    const SelectorSpec* spec = remote_.find(QLatin1String(selector));
    // A call that does not fit the remote interface is a programming error, so it is fatal rather
    // than a failed call.
    if (!spec || spec->reply == WireType::None || !Interface::matches(spec->argument, argument))
        fatal(QStringLiteral("Call of %1 does not match the interface %2").arg(selector, remote_.name()));
    Pending pending{spec, std::move(onReply), std::move(onError)};
    if (!valid_ || !socket_) {
        failCall(std::move(pending), QStringLiteral("The connection is invalid"));
        return;
    }
    const qint64 id = nextId_++;
    QPointer<Connection> guard(this);
    // The guard keeps a timer that outlives the connection from touching it.
    pending.timer = scheduler_.after(options_.callTimeout, [guard, id] {
        if (guard)
            guard->timeout(id);
    });
    pending_.emplace(id, std::move(pending));
    sendMessage(WireMessage{WireMessage::Kind::Call, id, QLatin1String(selector), argument});
}

void Connection::send(const char* selector, const QJsonValue& argument) {
    const SelectorSpec* spec = remote_.find(QLatin1String(selector));
    if (!spec || spec->reply != WireType::None || !Interface::matches(spec->argument, argument))
        fatal(QStringLiteral("Message %1 does not match the interface %2").arg(selector, remote_.name()));
    // On an invalid connection a one-way message is dropped without notice.
    if (valid_ && socket_)
        sendMessage(WireMessage{WireMessage::Kind::OneWay, 0, QLatin1String(selector), argument});
}

void Connection::invalidate() {
    fail(QStringLiteral("The connection was invalidated"));
}

void Connection::finish() {
    // Frames already queued are still written before the socket closes.
    fail(QStringLiteral("The connection was finished"), true);
}

void Connection::pauseReading() {
    // The idle timer is stopped so a paused connection is not ended for idleness.
    paused_ = true;
    if (idleTimer_) {
        scheduler_.cancel(idleTimer_);
        idleTimer_ = 0;
    }
}

void Connection::resumeReading() {
    if (!paused_)
        return;
    paused_ = false;
    armIdleTimer();
    QPointer<Connection> guard(this);
    // Bytes may already be buffered, and no further readyRead would report them. Posting keeps
    // readFrames out of the caller's own call.
    scheduler_.post([guard] {
        if (guard)
            guard->readFrames();
    });
}

void Connection::armFrameTimer() {
    const bool partial = decoder_.hasPartialFrame();
    if (!partial && frameTimer_) {
        scheduler_.cancel(frameTimer_);
        frameTimer_ = 0;
    }
    // An armed timer is left alone, so the deadline counts from the frame's first byte rather than
    // its latest. A timeout of zero or less disables it.
    if (!partial || frameTimer_ || options_.frameTimeout.count() <= 0)
        return;
    QPointer<Connection> guard(this);
    frameTimer_ = scheduler_.after(options_.frameTimeout, [guard] {
        if (!guard)
            return;
        guard->frameTimer_ = 0;
        guard->fail(QStringLiteral("The peer did not finish a frame in time"));
    });
}

void Connection::armIdleTimer() {
    if (idleTimer_)
        scheduler_.cancel(idleTimer_);
    idleTimer_ = 0;
    // Each call restarts the countdown. There is no idle timer while invalid, paused or with a
    // timeout of zero or less.
    if (!valid_ || paused_ || options_.idleTimeout.count() <= 0)
        return;
    QPointer<Connection> guard(this);
    idleTimer_ = scheduler_.after(options_.idleTimeout, [guard] {
        if (!guard)
            return;
        guard->idleTimer_ = 0;
        guard->idleCheck();
    });
}

void Connection::idleCheck() {
    // A call still being answered, or one of ours awaiting its reply, is not idleness.
    if (callsInFlight_ > 0 || !pending_.empty() || decoder_.hasPartialFrame()) {
        armIdleTimer();
        return;
    }
    fail(QStringLiteral("The connection was idle too long"));
}

void Connection::sendMessage(const WireMessage& message) {
    // encodeFrame gives nothing for a frame above maxOutgoingFrame. That ends the whole
    // connection, so the peer never sees a message cut short.
    const auto frame = encodeFrame(message.toJson(), options_.maxOutgoingFrame);
    if (!frame) {
        logError(QStringLiteral("A frame for %1 is larger than the peer accepts").arg(message.selector),
                 QStringLiteral("ipc"));
        fail(QStringLiteral("A message was too large"));
        return;
    }
    socket_->write(*frame);
}

void Connection::readFrames() {
    // A handler run by dispatch may delete this connection, so the loop checks the guard before
    // touching members.
    QPointer<Connection> guard(this);
    if (paused_ || !socket_)
        return;
    while (guard && valid_ && !paused_ && socket_->bytesAvailable() > 0) {
        // At most one frame plus its header is read per pass, so the decoder never holds much more
        // than one frame ahead.
        decoder_.append(socket_->read(options_.maxIncomingFrame + kFrameHeaderSize));
        armIdleTimer();
        QJsonObject object;
        for (;;) {
            const auto status = decoder_.next(&object);
            if (status == FrameDecoder::Status::NeedMore)
                break;
            if (status == FrameDecoder::Status::Oversize) {
                fail(QStringLiteral("The peer sent a frame above the size limit"));
                return;
            }
            if (status == FrameDecoder::Status::Malformed) {
                fail(QStringLiteral("The peer sent a malformed frame"));
                return;
            }
            if (!dispatch(object) || !guard || !valid_)
                return;
            // The next frame's time starts with its own first byte.
            if (frameTimer_)
                scheduler_.cancel(frameTimer_);
            frameTimer_ = 0;
        }
        // Runs the frame timer only if the bytes read so far end inside a frame.
        armFrameTimer();
    }
}

bool Connection::dispatch(const QJsonObject& object) {
    const auto message = WireMessage::fromJson(object);
    if (!message) {
        fail(QStringLiteral("The peer sent a malformed message"));
        return false;
    }
    if (message->kind == WireMessage::Kind::Reply) {
        auto it = pending_.find(message->id);
        if (it == pending_.end()) {
            fail(QStringLiteral("The peer replied to no pending call"));
            return false;
        }
        if (!Interface::matches(it->second.spec->reply, message->value)) {
            fail(QStringLiteral("The peer sent a mistyped reply to %1").arg(it->second.spec->name));
            return false;
        }
        // The pending entry is removed and its timer cancelled before onReply runs, so onReply may
        // make new calls or end the connection.
        Pending pending = std::move(it->second);
        pending_.erase(it);
        scheduler_.cancel(pending.timer);
        if (pending.onReply)
            pending.onReply(message->value);
        return true;
    }
    const SelectorSpec* spec = exported_.find(message->selector);
    const bool isCall = message->kind == WireMessage::Kind::Call;
    // The message kind must agree with the selector: a call to a one-way selector, or a one-way
    // message to a selector that replies, ends the connection.
    if (!spec || (spec->reply == WireType::None) == isCall) {
        fail(QStringLiteral("The peer sent an unknown selector"));
        return false;
    }
    if (!Interface::matches(spec->argument, message->value)) {
        fail(QStringLiteral("The peer sent a mistyped argument to %1").arg(spec->name));
        return false;
    }
    if (!handler_) {
        fail(QStringLiteral("Nothing is exported on this connection"));
        return false;
    }
    Reply reply;
    if (isCall) {
        QPointer<Connection> guard(this);
        // Shared by every copy of the reply callback, so only the first use sends a reply.
        auto replied = std::make_shared<bool>(false);
        const qint64 id = message->id;
        // Counted until the reply is given, so idleCheck does not end a connection whose handler
        // is still working.
        ++callsInFlight_;
        reply = [guard, spec, id, replied](const QJsonValue& value) {
            if (*replied)
                return;
            *replied = true;
            // A mistyped reply is fatal even when the connection is already gone, because it is
            // the handler's programming error.
            if (!Interface::matches(spec->reply, value))
                fatal(QStringLiteral("Reply to %1 does not match its type").arg(spec->name));
            if (!guard)
                return;
            --guard->callsInFlight_;
            if (guard->valid_) {
                guard->sendMessage(WireMessage{WireMessage::Kind::Reply, id, {}, value});
                guard->armIdleTimer();
            }
        };
    }
    CurrentScope scope(this);
    handler_(*spec, message->value, std::move(reply));
    return true;
}

void Connection::timeout(qint64 id) {
    auto it = pending_.find(id);
    if (it == pending_.end())
        return;
    Pending pending = std::move(it->second);
    pending_.erase(it);
    // The timer has already fired, so failCall must not cancel it again.
    pending.timer = 0;
    failCall(std::move(pending), QStringLiteral("The call got no reply in time"));
    // A late reply would name no pending call: end the connection now.
    fail(QStringLiteral("A call got no reply in time"));
}

void Connection::failCall(Pending pending, const QString& reason) {
    if (pending.timer)
        scheduler_.cancel(pending.timer);
    if (pending.onError)
        scheduler_.post([onError = std::move(pending.onError), reason] { onError(reason); });
}

void Connection::fail(const QString& reason, bool afterWriting) {
    // Only the first failure does anything; later calls return at once.
    if (!valid_)
        return;
    valid_ = false;
    logDebug(QStringLiteral("Connection invalidated: %1").arg(reason), QStringLiteral("ipc"));
    for (TimerId* timer : {&frameTimer_, &idleTimer_}) {
        if (*timer)
            scheduler_.cancel(*timer);
        *timer = 0;
    }
    if (socket_) {
        // Disconnecting the socket's signals keeps its closed signal from calling fail() again.
        socket_->disconnect(this);
        if (afterWriting)
            socket_->closeAfterWriting();
        else
            socket_->abort();
    }
    // The map is moved out first, so calls made from the error handlers, which are posted anyway,
    // meet an empty pending_.
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& [id, call] : pending)
        failCall(std::move(call), reason);
    if (invalidationHandler_)
        scheduler_.post(std::move(invalidationHandler_));
    invalidationHandler_ = nullptr;
}

} // namespace zv::ipc
