#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace zv::ipc {

// A connected Unix-domain stream socket on the event loop: reads as far as a
// limit ahead of its reader, writes without blocking (what the kernel does not
// take yet is sent when the socket can take it). Needs nothing of QtNetwork,
// which start-up does not load. Main thread only.
class UnixStream final : public QObject {
    Q_OBJECT
public:
    // Takes the descriptor: it is made non-blocking and closed with this.
    UnixStream(int descriptor, qint64 readLimit, QObject* parent = nullptr);
    ~UnixStream() override;
    UnixStream(const UnixStream&) = delete;
    UnixStream& operator=(const UnixStream&) = delete;

    bool isOpen() const { return descriptor_ >= 0; }
    qint64 bytesAvailable() const { return incoming_.size(); }
    QByteArray read(qint64 maxSize);
    bool canReadLine() const { return incoming_.contains('\n'); }
    // Up to and with the next newline, at most maxSize bytes.
    QByteArray readLine(qint64 maxSize);
    void write(const QByteArray& data);
    // Closes once everything written has been sent.
    void closeAfterWriting();
    // Closes at once; nothing more is signalled.
    void abort();

signals:
    void readyRead();
    // The peer closed, or the socket failed: the stream is closed.
    void closed(const QString& reason);

private:
    void readAvailable();
    void flush();
    void closeWith(const QString& reason);
    void updateNotifiers();

    int descriptor_ = -1;
    qint64 readLimit_;
    QByteArray incoming_;
    QByteArray outgoing_;
    bool closeWhenWritten_ = false;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
};

} // namespace zv::ipc
