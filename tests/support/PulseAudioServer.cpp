#include "tests/support/PulseAudioServer.h"

#include "tests/support/PrivateBus.h"

#include <QFile>
#include <QStandardPaths>

namespace zv::test {

PulseAudioServer::PulseAudioServer()
    : pulseaudio_(QStandardPaths::findExecutable(QStringLiteral("pulseaudio"))),
      pactl_(QStandardPaths::findExecutable(QStringLiteral("pactl"))),
      socket_(runtime_.filePath(QStringLiteral("native"))) {
    QFile::setPermissions(runtime_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), runtime_.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), runtime_.filePath(QStringLiteral("config")));
    server_.setProcessEnvironment(environment);
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

PulseAudioServer::~PulseAudioServer() {
    stop();
}

QString PulseAudioServer::unavailableReason() const {
    if (pulseaudio_.isEmpty() || pactl_.isEmpty())
        return QStringLiteral("pulseaudio and pactl are not installed");
    if (!runtime_.isValid())
        return QStringLiteral("no temporary folder");
    return {};
}

bool PulseAudioServer::start(bool withSources) {
    QStringList arguments{QStringLiteral("-n"),
                          QStringLiteral("--daemonize=no"),
                          QStringLiteral("--exit-idle-time=-1"),
                          QStringLiteral("--use-pid-file=no"),
                          QStringLiteral("--log-target=stderr"),
                          QStringLiteral("--log-level=error"),
                          QStringLiteral("-L"),
                          QStringLiteral("module-native-protocol-unix socket=") + socket_ +
                              QStringLiteral(" auth-anonymous=1"),
                          QStringLiteral("-L"),
                          QStringLiteral("module-null-sink sink_name=zvsink")};
    if (withSources)
        arguments << QStringLiteral("-L") << QStringLiteral("module-null-source source_name=zvsource")
                  << QStringLiteral("-L") << QStringLiteral("module-null-source source_name=zvheadset");
    server_.start(pulseaudio_, arguments);
    if (!server_.waitForStarted(5000))
        return false;
    if (!PrivateBus::waitUntil([&] { return pactl({QStringLiteral("info")}).contains("Default Source"); }, 15000))
        return false;
    if (withSources) {
        pactl({QStringLiteral("set-default-source"), QStringLiteral("zvsource")});
        pactl({QStringLiteral("set-source-mute"), QStringLiteral("zvsource"), QStringLiteral("0")});
    }
    return true;
}

void PulseAudioServer::stop() {
    if (server_.state() == QProcess::NotRunning)
        return;
    server_.terminate();
    if (!server_.waitForFinished(5000)) {
        server_.kill();
        server_.waitForFinished(5000);
    }
}

QByteArray PulseAudioServer::pactl(const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), address());
    environment.insert(QStringLiteral("HOME"), runtime_.path());
    process.setProcessEnvironment(environment);
    process.start(pactl_, arguments);
    process.waitForFinished(10000);
    return process.readAllStandardOutput();
}

} // namespace zv::test
