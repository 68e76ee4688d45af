#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace zv {

// An error of the helper client that carries a text for the user. Its kinds
// derive from it so that callers can tell them apart.
class HelperError : public std::exception {
public:
    explicit HelperError(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

} // namespace zv
