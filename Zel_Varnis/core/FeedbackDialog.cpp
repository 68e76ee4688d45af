/*
 * Builds a dialog with a prompt, a text box and Send and Cancel buttons, and turns the typed text
 * into a mailto address handed to the supplied opener. Send runs send, which composes the address
 * with mailURL from the stored recipient and version line; whether a mail application took it is
 * only logged.
 */
#include "Zel_Varnis/core/FeedbackDialog.h"

#include "platform/Environment.h"
#include "platform/foundation/Log.h"
#include "platform/services/Localization.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace zv {

FeedbackDialog::FeedbackDialog(QString recipient, QString versionLine, std::function<bool(const QUrl&)> openURL)
    : recipient_(std::move(recipient)), versionLine_(std::move(versionLine)), openURL_(std::move(openURL)) {
    const Localization& l10n = *Environment::current().localization;
    setWindowTitle(l10n.localized(QStringLiteral("feedback.title")));
    // The dialog deletes itself once closed, so a pointer to it must not be kept past that.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QLabel(l10n.localized(QStringLiteral("feedback.prompt")), this);
    // Plain text keeps markup-like characters in a translation from being read as rich text.
    prompt->setTextFormat(Qt::PlainText);
    prompt->setWordWrap(true);
    layout->addWidget(prompt);
    text_ = new QPlainTextEdit(this);
    layout->addWidget(text_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(l10n.localized(QStringLiteral("feedback.send")), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &FeedbackDialog::send);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(420, 300);
}

QUrl FeedbackDialog::mailURL(const QString& recipient, const QString& text, const QString& versionLine) {
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(recipient);
    QUrlQuery query;
    // Subject and body are percent-encoded before they go into the query; the body is the text, a
    // blank line and the version line.
    query.addQueryItem(QStringLiteral("subject"),
                       QString::fromUtf8(QUrl::toPercentEncoding(QStringLiteral("ZelVarnis Feedback"))));
    query.addQueryItem(QStringLiteral("body"),
                       QString::fromUtf8(QUrl::toPercentEncoding(text + QStringLiteral("\n\n") + versionLine)));
    url.setQuery(query);
    return url;
}

void FeedbackDialog::send() {
    const QUrl url = mailURL(recipient_, text_->toPlainText(), versionLine_);
    // An empty opener counts the same as one that returned false.
    if (!openURL_ || !openURL_(url))
        logError(QStringLiteral("No mail application took the feedback"), QStringLiteral("app"));
    // The dialog is dismissed either way.
    accept();
}

} // namespace zv
