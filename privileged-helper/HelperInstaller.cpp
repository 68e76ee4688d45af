#include "privileged-helper/HelperInstaller.h"

#include "platform/foundation/FileReplacement.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/PropertyList.h"
#include "platform/security/CodeSignature.h"
#include "platform/system/SystemStateFolder.h"
#include "privileged-helper/EmbeddedInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <fcntl.h>
#include <unistd.h>

namespace zv {
namespace {

struct Verified {
    QByteArray bytes;
    std::vector<QByteArray> signer;
};

// Reads the executable once and verifies exactly the bytes that are then used,
// so that a file swapped after the check is never what gets installed.
std::optional<Verified> readVerified(const QString& path, QString* error) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    auto bytes = fd >= 0 ? CodeSignature::readExecutable(fd) : std::nullopt;
    if (fd >= 0)
        ::close(fd);
    if (!bytes) {
        *error = QStringLiteral("Cannot read %1").arg(path);
        return std::nullopt;
    }
    const auto signature = CodeSignature::verify(*bytes, error);
    if (!signature)
        return std::nullopt;
    return Verified{std::move(*bytes), signature->signerKeys};
}

// Text that goes into a unit file: an absolute path of plain characters only.
bool isPlainAbsolutePath(const QString& path) {
    static const QRegularExpression plain(QStringLiteral("^/[A-Za-z0-9._/+-]*$"));
    return plain.match(path).hasMatch() && !path.contains(QStringLiteral("/../")) &&
           !path.endsWith(QStringLiteral("/.."));
}

bool writeFile(const QString& path, const QByteArray& bytes, mode_t mode, QString* error) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString reason;
    if (!replaceFile(path, bytes, &reason, mode)) {
        *error = QStringLiteral("Cannot write %1: %2").arg(path, reason);
        return false;
    }
    return true;
}

bool writeExecutable(const QString& path, const QByteArray& bytes, QString* error) {
    return writeFile(path, bytes, 0755, error);
}

bool systemctl(const QString& program, const QStringList& arguments, QString* error) {
    QtProcessRunner runner;
    const ProcessResult result = runner.run(ProcessSpec{program, arguments, {}, std::nullopt}, std::chrono::minutes(2));
    if (!result.succeeded()) {
        *error = QStringLiteral("systemctl %1 failed: %2")
                     .arg(arguments.join(QLatin1Char(' ')),
                          QString::fromUtf8(result.standardError).trimmed() + result.errorText);
        return false;
    }
    return true;
}

} // namespace

std::optional<QString> HelperInstaller::label() {
    const auto launchd = plist::parse(EmbeddedInfo::launchdPlist());
    const QString label = launchd ? launchd->toMap().value(QStringLiteral("Label")).toString() : QString();
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9.-]{0,127}$"));
    if (!plain.match(label).hasMatch())
        return std::nullopt;
    return label;
}

QString HelperInstaller::socketPath(const QString& label) {
    return QStringLiteral("/run/%1.sock").arg(label);
}

std::optional<HelperInstaller::Options> HelperInstaller::parse(const QStringList& arguments, QString* error) {
    Options options;
    if (arguments.size() != 5 || arguments[0] != QLatin1String("--install") || arguments[1] != QLatin1String("--app") ||
        arguments[3] != QLatin1String("--system-root")) {
        *error = QStringLiteral("usage: --install --app PATH --system-root PATH");
        return std::nullopt;
    }
    options.applicationPath = arguments[2];
    const QString root = qEnvironmentVariable("ZELVARNIS_INSTALL_ROOT");
    if (!root.isEmpty())
        options.installRoot = root;
    const QString tool = qEnvironmentVariable("ZELVARNIS_SYSTEMCTL");
    if (!tool.isEmpty())
        options.systemctl = tool;
    // The running image itself, which cannot be swapped under the check.
    options.helperPath = QStringLiteral("/proc/self/exe");
    const QString helperDirectory = QFileInfo(QFileInfo(options.helperPath).symLinkTarget()).absolutePath();
    options.toolsDirectory = QDir::cleanPath(QDir(helperDirectory).filePath(QStringLiteral("../libexec/sim")));
    if (!isPlainAbsolutePath(arguments[4]) || !isPlainAbsolutePath(options.applicationPath)) {
        *error = QStringLiteral("The paths must be absolute and plain");
        return std::nullopt;
    }
    return options;
}

int HelperInstaller::install(const Options& options, QString* error) {
    const auto name = label();
    if (!name) {
        *error = QStringLiteral("The helper's embedded launchd list is malformed");
        return 1;
    }
    // Only an application of our own signer may install this helper, and
    // root will run nothing but programs of that signer.
    QString signatureError;
    const auto helper = readVerified(options.helperPath, &signatureError);
    const auto app = helper ? readVerified(options.applicationPath, &signatureError) : std::nullopt;
    if (!helper || !app || helper->signer != app->signer) {
        *error = QStringLiteral("The application is not authorized to install the helper: %1")
                     .arg(signatureError.isEmpty() ? QStringLiteral("another signer") : signatureError);
        return 2;
    }
    const auto tool = readVerified(QDir(options.toolsDirectory).filePath(QStringLiteral("pmset")), &signatureError);
    if (!tool || tool->signer != helper->signer) {
        *error = QStringLiteral("The power-management tool is not of the helper's signer: %1")
                     .arg(signatureError.isEmpty() ? QStringLiteral("another signer") : signatureError);
        return 2;
    }
    const QDir root(options.installRoot);
    const QString installed = root.filePath(QLatin1String(kInstallDirectory));
    if (!writeExecutable(QDir(installed).filePath(*name), helper->bytes, error) ||
        !writeExecutable(QDir(installed).filePath(QStringLiteral("sim/pmset")), tool->bytes, error))
        return 3;

    // Root's own folder for the simulated power settings; a link or a folder
    // someone else may write is refused.
    QString folderError;
    const QString system = root.filePath(QLatin1String(kSystemDirectory));
    QDir().mkpath(QFileInfo(system).absolutePath());
    if (!SystemStateFolder::open(system, true, &folderError)) {
        *error = folderError;
        return 3;
    }

    const QString units = root.filePath(QLatin1String(kUnitDirectory));
    const QString runningHelper = QStringLiteral("/%1/%2").arg(QLatin1String(kInstallDirectory), *name);
    const QByteArray socketUnit = QStringLiteral("[Unit]\nDescription=Zel Varnis privileged helper socket\n\n"
                                                 "[Socket]\nListenStream=%1\nSocketMode=0666\n\n"
                                                 "[Install]\nWantedBy=sockets.target\n")
                                      .arg(socketPath(*name))
                                      .toUtf8();
    // Any local user may connect; the helper itself checks each client's signature.
    const QByteArray serviceUnit = QStringLiteral("[Unit]\nDescription=Zel Varnis privileged helper\n"
                                                  "Requires=%1.socket\n\n"
                                                  "[Service]\nType=simple\nUser=root\nExecStart=%2\n")
                                       .arg(*name, runningHelper)
                                       .toUtf8();
    const mode_t readable = 0644;
    if (!writeFile(QDir(units).filePath(*name + QStringLiteral(".socket")), socketUnit, readable, error) ||
        !writeFile(QDir(units).filePath(*name + QStringLiteral(".service")), serviceUnit, readable, error))
        return 4;
    if (!systemctl(options.systemctl, {QStringLiteral("daemon-reload")}, error) ||
        !systemctl(options.systemctl,
                   {QStringLiteral("enable"), QStringLiteral("--now"), *name + QStringLiteral(".socket")}, error))
        return 5;
    return 0;
}

} // namespace zv
