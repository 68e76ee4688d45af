#include "Zel_Varnis/core/helper/PrivilegedHelperManager.h"

#include "Zel_Varnis/core/helper/HelperAuthorization.h"
#include "Zel_Varnis/core/helper/HelperAuthorizationError.h"
#include "platform/Environment.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Scheduler.h"
#include "platform/security/ElfSections.h"
#include "platform/services/Localization.h"
#include "platform/system/SimulatedSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <mutex>

namespace zv {
namespace {

const QString kCategory = QStringLiteral("helper");
// The embedded information list is a few hundred bytes; more is not one.
constexpr qsizetype kMaxInfoSection = 64 * 1024;
// pkexec's own statuses: the administrator dismissed or refused the request;
// no authentication could take place (no agent, no polkit, another error).
constexpr int kAuthenticationDismissed = 126;
constexpr int kAuthenticationImpossible = 127;
// The helper's install mode's status when the system does not run systemd.
constexpr int kInstallWithoutSystemd = 6;
constexpr qsizetype kMaxReason = 300;

std::mutex sharedMutex;
std::unique_ptr<PrivilegedHelperManager> sharedInstance;

} // namespace

PrivilegedHelperManager::Settings PrivilegedHelperManager::defaultSettings() {
    QString socket = qEnvironmentVariable("ZELVARNIS_HELPER_SOCKET");
    if (socket.isEmpty())
        socket = QStringLiteral("/run/%1.sock").arg(QLatin1String(kLabel));
    return Settings{socket, SimulatedSystem::stateDirectory()};
}

PrivilegedHelperManager::PrivilegedHelperManager(Environment& env, Settings settings)
    : env_(env), settings_(std::move(settings)) {
    try {
        HelperAuthorization::registerRights(AuthorizationDatabase(settings_.authorizationDirectory));
    } catch (const HelperAuthorizationError& error) {
        logError(
            QStringLiteral("Failed to update the authorization database rights with error: %1").arg(error.message()),
            kCategory);
    }
    checkHelperInstalled();
}

PrivilegedHelperManager::~PrivilegedHelperManager() {
    delete currentHelperConnection_.data();
}

PrivilegedHelperManager& PrivilegedHelperManager::shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedInstance)
        sharedInstance = std::make_unique<PrivilegedHelperManager>(Environment::current(), defaultSettings());
    return *sharedInstance;
}

void PrivilegedHelperManager::resetShared() {
    std::lock_guard lock(sharedMutex);
    sharedInstance.reset();
}

ipc::Connection* PrivilegedHelperManager::helperConnection() {
    if (currentHelperConnection_)
        return currentHelperConnection_;
    ipc::ConnectionOptions options;
    options.maxIncomingFrame = AppProtocol::kMaxFrame;
    options.maxOutgoingFrame = HelperProtocol::kMaxFrame;
    options.callTimeout = kCallTimeout;
    auto* connection = ipc::Connection::connectToPath(settings_.socketPath, AppProtocol::interface(),
                                                      HelperProtocol::interface(), options, *env_.scheduler, this);
    connection->setExportedHandler(AppProtocol::handler(*this));
    // Only the connection that ended is forgotten; a newer one stays.
    QPointer<ipc::Connection> ended(connection);
    QPointer<PrivilegedHelperManager> self(this);
    connection->setInvalidationHandler([self, ended] {
        if (!self || !ended)
            return;
        if (self->currentHelperConnection_ == ended)
            self->currentHelperConnection_ = nullptr;
        ended->deleteLater();
    });
    currentHelperConnection_ = connection;
    return connection;
}

std::shared_ptr<HelperProtocol> PrivilegedHelperManager::remoteHelper(std::function<void(bool)> errorHandler) {
    ipc::Connection* connection = helperConnection();
    if (!connection)
        return nullptr;
    return std::make_shared<HelperProtocolProxy>(connection, [errorHandler](const QString& error) {
        logError(QStringLiteral("Helper connection was closed with error: %1").arg(error), kCategory);
        if (errorHandler)
            errorHandler(false);
    });
}

void PrivilegedHelperManager::blessHelper(BlessCompletion completion) {
    QPointer<PrivilegedHelperManager> self(this);
    const auto finish = [self, completion](const HelperInstaller::BlessResult& result) {
        if (self && completion)
            completion(result);
    };
    const AuthorizationDatabase database(settings_.authorizationDirectory);
    try {
        if (!HelperAuthorization::createAuthorization(database, {QLatin1String(kBlessRight)})) {
            env_.scheduler->post([finish] { finish({false, std::nullopt}); });
            return;
        }
    } catch (const HelperAuthorizationError& error) {
        env_.scheduler->post([finish, message = error.message()] { finish({false, message}); });
        return;
    }
    const QString helper = QDir(env_.bundle->executableDirectory()).filePath(QLatin1String(kLabel));
    // Without a graphical agent pkexec would otherwise ask for the password on
    // the terminal the application was started from, where no one looks, and
    // never end.
    // pkexec's messages tell the failures apart (no agent, no polkit, not
    // authorized share one status), so they are read in the C locale, whatever
    // language the user reads. The authentication dialog is the agent's and
    // keeps the user's language.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    environment.remove(QStringLiteral("LANGUAGE"));
    const ProcessSpec spec{settings_.pkexec,
                           {QStringLiteral("--disable-internal-agent"), helper, QStringLiteral("--install"),
                            QStringLiteral("--app"), QCoreApplication::applicationFilePath(),
                            QStringLiteral("--system-root"), settings_.authorizationDirectory},
                           {},
                           environment};
    // The administrator's authentication dialog stays open as long as the
    // user likes: the answer comes back when pkexec ends.
    ProcessCallbacks callbacks;
    callbacks.onFinished = [self, finish](const ProcessResult& result) {
        if (!self)
            return;
        if (!result.succeeded()) {
            finish({false, self->installFailureText(result)});
            return;
        }
        // The next command connects to the newly installed helper.
        if (self->currentHelperConnection_) {
            ipc::Connection* old = self->currentHelperConnection_;
            self->currentHelperConnection_ = nullptr;
            old->invalidate();
        }
        finish({true, std::nullopt});
    };
    env_.processes->start(spec, std::move(callbacks));
}

QString PrivilegedHelperManager::installFailureText(const ProcessResult& result) const {
    const QString message = QString::fromUtf8(result.standardError).simplified().left(kMaxReason);
    const auto localized = [this](const char* key) { return env_.localization->localized(QLatin1String(key)); };
    if (!result.started) {
        logError(QStringLiteral("pkexec could not be started: %1").arg(result.errorText));
        return localized("install-helper.pkexec-missing");
    }
    logError(QStringLiteral("Installing the helper failed with status %1: %2").arg(result.exitStatus).arg(message),
             kCategory);
    if (result.crashed)
        return localized("install-helper.failed-unknown");
    switch (result.exitStatus) {
    case kAuthenticationDismissed:
        return localized("install-helper.refused");
    case kAuthenticationImpossible:
        // Read in the C locale: pkexec says "Error getting authority" when
        // polkit itself cannot be reached.
        if (message.contains(QStringLiteral("authority"), Qt::CaseInsensitive))
            return localized("install-helper.no-polkit");
        if (message.contains(QStringLiteral("agent"), Qt::CaseInsensitive))
            return localized("install-helper.no-agent");
        if (message.contains(QStringLiteral("Not authorized"), Qt::CaseInsensitive))
            return localized("install-helper.not-authorized");
        return localized("install-helper.cannot-authenticate");
    case kInstallWithoutSystemd:
        return localized("install-helper.no-systemd");
    default:
        // The helper's install mode words its own refusals for people.
        return message.isEmpty() ? localized("install-helper.failed-unknown") : message;
    }
}

std::optional<QString> PrivilegedHelperManager::bundledHelperVersion() const {
    // Only the headers and the one section are read: the helper is megabytes
    // long, and this runs while the application starts.
    QFile file(QDir(env_.bundle->executableDirectory()).filePath(QLatin1String(kLabel)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto sections = ElfSections::read(file);
    const auto info = sections ? sections->find(QStringLiteral(".zv_info_plist")) : std::nullopt;
    if (!info || !info->hasFileBytes || info->size > kMaxInfoSection || !file.seek(info->offset))
        return std::nullopt;
    QByteArray text = file.read(info->size);
    text.truncate(text.indexOf('\0') < 0 ? text.size() : text.indexOf('\0'));
    const auto plist = plist::parse(text);
    const QVariant version = plist && plist->typeId() == QMetaType::QVariantMap
                                 ? plist->toMap().value("CFBundleShortVersionString")
                                 : QVariant();
    if (version.typeId() != QMetaType::QString)
        return std::nullopt;
    return version.toString();
}

void PrivilegedHelperManager::checkHelperInstalled(std::function<void(bool)> completion) {
    const auto bundled = bundledHelperVersion();
    if (!bundled) {
        publishHelperStatus(false, completion);
        return;
    }
    QPointer<PrivilegedHelperManager> self(this);
    auto helper = remoteHelper([self, completion](bool installed) {
        if (self)
            self->publishHelperStatus(installed, completion);
    });
    if (!helper) {
        publishHelperStatus(false, completion);
        return;
    }
    helper->getVersionWithCompletion([self, completion, bundled](const QString& version) {
        if (self)
            self->publishHelperStatus(version == *bundled, completion);
    });
}

void PrivilegedHelperManager::publishHelperStatus(bool installed, std::function<void(bool)> completion) {
    QPointer<PrivilegedHelperManager> self(this);
    env_.scheduler->post([self, installed, completion] {
        if (!self)
            return;
        logInfo(QStringLiteral("Is Helper Installed? %1").arg(installed ? 1 : 0), kCategory);
        self->helperIsInstalled_.set(installed);
        if (completion)
            completion(installed);
    });
}

void PrivilegedHelperManager::logWithStdOut(const QString& text) {
    if (!text.isEmpty())
        logDebug(QStringLiteral("PrivilegedHelperManager: stdOut: %1").arg(text), kCategory);
}

void PrivilegedHelperManager::logWithStdErr(const QString& text) {
    if (!text.isEmpty())
        logDebug(QStringLiteral("PrivilegedHelperManager: stdErr: %1").arg(text), kCategory);
}

} // namespace zv
