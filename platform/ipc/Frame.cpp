#include "platform/ipc/Frame.h"

#include <QJsonDocument>
#include <QtEndian>
#include <cmath>

namespace zv::ipc {
namespace {
constexpr double kMaxId = 9007199254740991.0; // the largest integer a JSON number keeps exactly
}

std::optional<QByteArray> encodeFrame(const QJsonObject& object, qsizetype maxFrame) {
    const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (body.size() > maxFrame)
        return std::nullopt;
    QByteArray frame(kFrameHeaderSize, '\0');
    qToBigEndian(static_cast<quint32>(body.size()), frame.data());
    frame.append(body);
    return frame;
}

FrameDecoder::Status FrameDecoder::next(QJsonObject* object) {
    if (failed_)
        return *failed_;
    if (buffer_.size() < kFrameHeaderSize)
        return Status::NeedMore;
    const quint32 length = qFromBigEndian<quint32>(buffer_.constData());
    if (length > static_cast<quint64>(maxFrame_)) {
        failed_ = Status::Oversize;
        buffer_.clear();
        return *failed_;
    }
    if (buffer_.size() < kFrameHeaderSize + static_cast<qsizetype>(length))
        return Status::NeedMore;
    const QByteArray body = buffer_.mid(kFrameHeaderSize, length);
    buffer_.remove(0, kFrameHeaderSize + length);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        failed_ = Status::Malformed;
        buffer_.clear();
        return *failed_;
    }
    *object = document.object();
    return Status::Frame;
}

std::optional<WireMessage> WireMessage::fromJson(const QJsonObject& object) {
    const bool hasId = object.contains(QLatin1String("id"));
    const bool hasSelector = object.contains(QLatin1String("selector"));
    WireMessage message;
    qsizetype expectedKeys = 0;
    if (hasId) {
        const QJsonValue id = object.value(QLatin1String("id"));
        const double number = id.toDouble(-1);
        if (!id.isDouble() || number < 0 || number > kMaxId || std::trunc(number) != number)
            return std::nullopt;
        message.id = static_cast<qint64>(number);
        ++expectedKeys;
    }
    if (hasSelector) {
        const QJsonValue selector = object.value(QLatin1String("selector"));
        if (!selector.isString() || selector.toString().isEmpty())
            return std::nullopt;
        message.selector = selector.toString();
        ++expectedKeys;
    }
    if (hasId && !hasSelector) {
        message.kind = Kind::Reply;
        if (!object.contains(QLatin1String("value")))
            return std::nullopt;
        message.value = object.value(QLatin1String("value"));
        ++expectedKeys;
    } else if (hasSelector) {
        message.kind = hasId ? Kind::Call : Kind::OneWay;
        if (object.contains(QLatin1String("argument"))) {
            message.value = object.value(QLatin1String("argument"));
            ++expectedKeys;
        }
    } else {
        return std::nullopt;
    }
    if (object.size() != expectedKeys)
        return std::nullopt;
    return message;
}

QJsonObject WireMessage::toJson() const {
    QJsonObject object;
    if (kind != Kind::OneWay)
        object.insert(QLatin1String("id"), static_cast<double>(id));
    if (kind == Kind::Reply) {
        object.insert(QLatin1String("value"), value);
        return object;
    }
    object.insert(QLatin1String("selector"), selector);
    if (!value.isUndefined())
        object.insert(QLatin1String("argument"), value);
    return object;
}

} // namespace zv::ipc
