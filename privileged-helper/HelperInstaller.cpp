/*
 * Installs the helper as a root-run systemd service. install first checks that the running helper,
 * the requesting application and the bundled pmset tool carry the same signer keys, reading each
 * file once so the checked bytes are the written bytes. It then copies the helper and tool under
 * the install root, makes the machine-wide state folder, writes a socket unit and a service unit,
 * and asks systemctl to reload and enable the socket. A Placement records every file and folder it
 * creates or replaces, so a failure after the first write can be taken back. parse builds the
 * Options, and label gives the names and socket path.
 */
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
#include <sys/stat.h>
#include <unistd.h>

namespace zv {
namespace {

// The verified contents of an executable and the signer keys of its signature. install compares
// these vectors for equality, so both the keys and their order must match.
struct Verified {
    QByteArray bytes;
    std::vector<QByteArray> signer;
};

// Reads the executable once and verifies exactly the bytes that are then used,
// so that a file swapped after the check is never what gets installed.
std::optional<Verified> readVerified(const QString& path, QString* error) {
    // The descriptor is closed right after reading, whether or not the read worked. A failed open
    // and a failed read both end in the same "Cannot read" error.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    auto bytes = fd >= 0 ? CodeSignature::readExecutable(fd) : std::nullopt;
    if (fd >= 0)
        ::close(fd);
    if (!bytes) {
        *error = QStringLiteral("Cannot read %1").arg(path);
        return std::nullopt;
    }
    // Verification runs on the in-memory copy, and error receives the signature's reason when it
    // fails.
    const auto signature = CodeSignature::verify(*bytes, error);
    if (!signature)
        return std::nullopt;
    return Verified{std::move(*bytes), signature->signerKeys};
}

// Text that goes into a unit file: an absolute path of plain characters only.
bool isPlainAbsolutePath(const QString& path) {
    // One leading slash, then only letters, digits, dot, underscore, slash, plus and hyphen.
    // "/opt/app/bin/app" passes, while "/opt/my app" (a space) and "/a/../b" are refused; "/a/./b"
    // still passes.
    static const QRegularExpression plain(QStringLiteral("^/[A-Za-z0-9._/+-]*$"));
    return plain.match(path).hasMatch() && !path.contains(QStringLiteral("/../")) &&
           !path.endsWith(QStringLiteral("/.."));
}

bool writeFile(const QString& path, const QByteArray& bytes, mode_t mode, QString* error) {
    // Parent folders are made first; a failure there is not checked here and shows up as the
    // failure of replaceFile.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString reason;
    if (!replaceFile(path, bytes, &reason, mode)) {
        *error = QStringLiteral("Cannot write %1: %2").arg(path, reason);
        return false;
    }
    return true;
}

enum class Systemctl { done, failed, noSystemd };

// Runs the given systemctl with a two-minute limit and sorts the result into three cases: done on
// success, noSystemd when the program did not start or reports that the system was not booted with
// systemd, and failed otherwise. error receives the arguments plus up to 300 characters of
// standard error.
Systemctl systemctl(const QString& program, const QStringList& arguments, QString* error) {
    QtProcessRunner runner;
    const ProcessResult result = runner.run(ProcessSpec{program, arguments, {}, std::nullopt}, std::chrono::minutes(2));
    if (result.succeeded())
        return Systemctl::done;
    const QString output = QString::fromUtf8(result.standardError).simplified().left(300);
    *error = QStringLiteral("systemctl %1 failed: %2").arg(arguments.join(QLatin1Char(' ')), output + result.errorText);
    // No systemctl at all, or one that finds no systemd running the system.
    if (!result.started || output.contains(QStringLiteral("not been booted with systemd")))
        return Systemctl::noSystemd;
    return Systemctl::failed;
}

// What an installation puts in place, so that a failed one can take it back:
// files it made are removed, files it replaced get their old content again,
// folders it made are removed once empty.
class Placement {
public:
    // Records what path held before writing it: nothing when it did not exist, otherwise its bytes
    // and permission bits. When an existing file cannot be read, nothing is recorded or written
    // and false is returned. The record is pushed before the write, so a write that fails partway
    // is still taken back.
    bool write(const QString& path, const QByteArray& bytes, mode_t mode, QString* error) {
        makeFolders(QFileInfo(path).absolutePath());
        // 0644 is only a placeholder; a file that did not exist is removed on roll back and never
        // written with this mode.
        Previous previous{path, std::nullopt, 0644};
        QFile old(path);
        if (old.exists()) {
            struct stat info {};
            if (!old.open(QIODevice::ReadOnly) || ::fstat(old.handle(), &info) != 0) {
                *error = QStringLiteral("Cannot read %1").arg(path);
                return false;
            }
            previous.bytes = old.readAll();
            previous.mode = info.st_mode & 07777;
        }
        files_.push_back(std::move(previous));
        return writeFile(path, bytes, mode, error);
    }
    // Walks up from folder to the first existing ancestor, prepending each missing one so folders
    // are created parent first. With /r existing, folder /r/a/b gives /r/a, then /r/a/b. Only
    // folders that mkdir actually made are recorded.
    void makeFolders(const QString& folder) {
        QStringList missing;
        for (QString f = QDir::cleanPath(folder); !QFileInfo::exists(f); f = QFileInfo(f).absolutePath())
            missing.prepend(f);
        for (const QString& f : missing)
            if (QDir().mkdir(f))
                folders_ << f;
    }
    void rollBack() {
        // Files are restored newest first, so if one path was written twice, the earliest recorded
        // content is what stays. Folders go after files, children before parents, because rmdir
        // only removes empty ones.
        for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
            QString ignored;
            if (it->bytes)
                writeFile(it->path, *it->bytes, it->mode, &ignored);
            else
                QFile::remove(it->path);
        }
        for (auto it = folders_.crbegin(); it != folders_.crend(); ++it)
            QDir().rmdir(*it); // only when empty
        // Clearing makes a second call do nothing.
        files_.clear();
        folders_.clear();
    }

private:
    struct Previous {
        QString path;
        std::optional<QByteArray> bytes;
        mode_t mode;
    };
    std::vector<Previous> files_;
    QStringList folders_;
};

} // namespace

std::optional<QString> HelperInstaller::label() {
    const auto launchd = plist::parse(EmbeddedInfo::launchdPlist());
    const QString label = launchd ? launchd->toMap().value(QStringLiteral("Label")).toString() : QString();
    // A label starts with a letter or digit and has at most 128 characters of letters, digits,
    // dots and hyphens, so it holds no slash or space when used in file, unit and socket names.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9.-]{0,127}$"));
    if (!plain.match(label).hasMatch())
        return std::nullopt;
    return label;
}

// The label "a.b-c" gives "/run/a.b-c.sock", the path the socket unit listens on.
QString HelperInstaller::socketPath(const QString& label) {
    return QStringLiteral("/run/%1.sock").arg(label);
}

// Only the exact five-argument form is accepted. The system root in arguments[4] is checked for
// plainness but not stored, and the environment may replace the install root and the systemctl
// program.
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
    // /proc/self/exe links to the running executable, so the folder of its target locates the
    // bundle. A helper at /opt/z/bin/helper finds its tools in /opt/z/libexec/sim.
    const QString helperDirectory = QFileInfo(QFileInfo(options.helperPath).symLinkTarget()).absolutePath();
    options.toolsDirectory = QDir::cleanPath(QDir(helperDirectory).filePath(QStringLiteral("../libexec/sim")));
    if (!isPlainAbsolutePath(arguments[4]) || !isPlainAbsolutePath(options.applicationPath)) {
        *error = QStringLiteral("The paths must be absolute and plain");
        return std::nullopt;
    }
    return options;
}

// Steps run in order and stop at the first failure. Everything written before that failure is
// taken back, through placement or the rollBack lambda.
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
    // The application is read only when the helper verified, and both reads share signatureError,
    // so the message names the first failure. An empty message means both verified but have
    // different signers.
    const auto app = helper ? readVerified(options.applicationPath, &signatureError) : std::nullopt;
    if (!helper || !app || helper->signer != app->signer) {
        *error = QStringLiteral("The application is not authorized to install the helper: %1")
                     .arg(signatureError.isEmpty() ? QStringLiteral("another signer") : signatureError);
        return 2;
    }
    // The tool is verified where it sits in the bundle, and those same verified bytes are what get
    // copied.
    const auto tool = readVerified(QDir(options.toolsDirectory).filePath(QStringLiteral("pmset")), &signatureError);
    if (!tool || tool->signer != helper->signer) {
        *error = QStringLiteral("The power-management tool is not of the helper's signer: %1")
                     .arg(signatureError.isEmpty() ? QStringLiteral("another signer") : signatureError);
        return 2;
    }
    const QDir root(options.installRoot);
    const QString installed = root.filePath(QLatin1String(kInstallDirectory));
    const mode_t executable = 0755;
    Placement placement;
    // The installed helper is named after the label, with the tool in sim/ beside it.
    if (!placement.write(QDir(installed).filePath(*name), helper->bytes, executable, error) ||
        !placement.write(QDir(installed).filePath(QStringLiteral("sim/pmset")), tool->bytes, executable, error)) {
        placement.rollBack();
        return 3;
    }

    // Root's own folder for the simulated power settings; a link or a folder
    // someone else may write is refused.
    QString folderError;
    const QString system = root.filePath(QLatin1String(kSystemDirectory));
    // Parents of the state folder are made through placement so that rollBack removes them.
    // Whether the folder itself already existed is noted before SystemStateFolder::open runs.
    placement.makeFolders(QFileInfo(system).absolutePath());
    const bool systemFolderExisted = QFileInfo::exists(system);
    if (!SystemStateFolder::open(system, true, &folderError)) {
        *error = folderError;
        placement.rollBack();
        return 3;
    }
    // From here on, a failure also removes the state folder if this run made it, then undoes the
    // files and folders.
    const auto rollBack = [&] {
        if (!systemFolderExisted)
            QDir().rmdir(system); // only when still empty
        placement.rollBack();
    };

    const QString units = root.filePath(QLatin1String(kUnitDirectory));
    // The unit names the helper by its path on the running system, without the install root. An
    // install under a temporary root still writes "/usr/local/libexec/zelvarnis/LABEL".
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
    if (!placement.write(QDir(units).filePath(*name + QStringLiteral(".socket")), socketUnit, readable, error) ||
        !placement.write(QDir(units).filePath(*name + QStringLiteral(".service")), serviceUnit, readable, error)) {
        rollBack();
        return 4;
    }
    // enable runs only after a successful reload. A reload that finds no systemd ends with 6, and
    // any other failed reload ends with 5, without trying enable.
    Systemctl outcome = systemctl(options.systemctl, {QStringLiteral("daemon-reload")}, error);
    const bool reloaded = outcome == Systemctl::done;
    if (reloaded)
        outcome =
            systemctl(options.systemctl,
                      {QStringLiteral("enable"), QStringLiteral("--now"), *name + QStringLiteral(".socket")}, error);
    if (outcome == Systemctl::done)
        return 0;
    rollBack();
    if (reloaded) {
        // systemd forgets the units that were taken back.
        QString ignored;
        systemctl(options.systemctl, {QStringLiteral("daemon-reload")}, &ignored);
    }
    return outcome == Systemctl::noSystemd ? 6 : 5;
}

} // namespace zv
