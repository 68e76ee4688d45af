#pragma once

#include <QString>
#include <exception>

namespace zv {

// Why a peer's code signature could not be checked.
class CodesignCheckError : public std::exception {
public:
    explicit CodesignCheckError(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString& message() const { return message_; }
    // The error as it is written to the log: message("...").
    QString description() const { return QStringLiteral("message(\"%1\")").arg(message_); }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

} // namespace zv
