#include "Zel_Varnis/core/FeedbackMail.h"

#include "Zel_Varnis/core/Utilities.h"
#include "platform/Environment.h"
#include "platform/desktop/Workspace.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/SystemInfo.h"
#include "privileged-helper/Sysctl/Sysctl.h"

namespace zv {

namespace {

// CTL_HW, HW_MODEL.
const Sysctl::Mib kModelMib{6, 2};

QByteArray encoded(const QString& text) { return QUrl::toPercentEncoding(text); }

QString setting(const Environment& env, const char* key, const char* fallback) {
    const auto value = env.standardDefaults->stringForKey(QString::fromLatin1(key));
    return value && !value->trimmed().isEmpty() ? value->trimmed() : QString::fromLatin1(fallback);
}

} // namespace

QUrl FeedbackMail::address(const Environment& env, const std::optional<QString>& subjectSuffix,
                           const std::optional<QString>& bodyPrefix) {
    const QString subject = subjectSuffix ? QStringLiteral("ZelVarnis Feedback: ") + *subjectSuffix
                                          : QStringLiteral("ZelVarnis Feedback");
    const auto [version, build] = appVersionAndBuild(*env.bundle);
    QString model;
    try {
        model = Sysctl::string(kModelMib);
    } catch (const Sysctl::Error&) {
        logInfo(QStringLiteral("The machine model could not be read for the feedback mail"));
    }
    if (model.isEmpty())
        model = QStringLiteral("Unknown");
    // The simulated system and model, with what the machine really runs and is beside them.
    const auto beside = [](const QString& real, const QString& shown) {
        return real.isEmpty() || real == shown ? QString() : QStringLiteral(" (") + real + QLatin1Char(')');
    };
    const QString system = QStringLiteral("Version ") + env.system->osVersion().toString();
    const QString body = bodyPrefix.value_or(QString()) + QStringLiteral("\n\n\n\nZel Varnis (") +
                         QStringLiteral("Official") + QStringLiteral("): ") + version + QStringLiteral(" (") + build +
                         QStringLiteral(")\nSystem: ") + system + beside(env.system->operatingSystemName(), system) +
                         QStringLiteral("\nDevice: ") + model + beside(env.system->hardwareProduct(), model);
    // Recipients come from settings: '@' stays readable, everything else that
    // could start a field is encoded.
    const QByteArray text = QByteArrayLiteral("mailto:") +
                            QUrl::toPercentEncoding(setting(env, kRecipientKey, kDefaultRecipient), "@") +
                            QByteArrayLiteral("?cc=") +
                            QUrl::toPercentEncoding(setting(env, kCopyRecipientKey, kDefaultCopyRecipient), "@") +
                            QByteArrayLiteral("&subject=") + encoded(subject) + QByteArrayLiteral("&body=") +
                            encoded(body);
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

void composeFeedbackMail(const Environment& env, Workspace& workspace, const std::optional<QString>& subjectSuffix,
                         const std::optional<QString>& bodyPrefix) {
    const QUrl url = FeedbackMail::address(env, subjectSuffix, bodyPrefix);
    if (!workspace.openURL(url))
        logError(QStringLiteral("No mail application took the feedback mail"));
}

} // namespace zv
