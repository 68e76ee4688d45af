#pragma once

#include <QString>
#include <exception>

namespace zv {

// Installing the helper failed after the user had authenticated; the text is
// the install step's own.
class HelperBlessError : public std::exception {
public:
    explicit HelperBlessError(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

} // namespace zv
