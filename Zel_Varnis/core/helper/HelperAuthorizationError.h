#pragma once

#include <QString>
#include <exception>

namespace zv {

// The error of the helper's authorization: the system's text.
class HelperAuthorizationError : public std::exception {
public:
    explicit HelperAuthorizationError(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

} // namespace zv
