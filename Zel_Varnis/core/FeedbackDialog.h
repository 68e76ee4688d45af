#pragma once

#include <QDialog>
#include <QUrl>
#include <functional>

class QPlainTextEdit;

namespace zv {

// A small dialog that collects the user's feedback and hands it to their mail
// application as a prepared message; nothing is sent by the application.
class FeedbackDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kRecipientKey = "feedback-recipient";
    static constexpr const char* kDefaultRecipient = "feedback@mornvale.studio";

    FeedbackDialog(QString recipient, QString versionLine, std::function<bool(const QUrl&)> openURL);

    // The mail address for the text: recipient, subject and the text followed
    // by the version line, all percent-encoded.
    static QUrl mailURL(const QString& recipient, const QString& text, const QString& versionLine);
    QPlainTextEdit* textEdit() const { return text_; }
    void send();

private:
    QString recipient_;
    QString versionLine_;
    std::function<bool(const QUrl&)> openURL_;
    QPlainTextEdit* text_ = nullptr;
};

} // namespace zv
