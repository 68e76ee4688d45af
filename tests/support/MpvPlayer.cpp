#include "tests/support/MpvPlayer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace zv::test {

QString mprisPlugin() {
    for (const char* path : {"/usr/lib/mpv-mpris/mpris.so", "/etc/mpv/scripts/mpris.so"})
        if (QFileInfo(QString::fromLatin1(path)).isReadable())
            return QString::fromLatin1(path);
    return {};
}

QString mpvMissing() {
    if (!QFileInfo(QStringLiteral("/usr/bin/mpv")).isExecutable())
        return QStringLiteral("mpv is not installed (Debian package mpv; scripts/install-deps.sh installs it)");
    if (mprisPlugin().isEmpty())
        return QStringLiteral("mpv's MPRIS plugin is not installed (Debian package mpv-mpris)");
    return {};
}

QList<QString> mpvArguments(const QString& file) {
    return {QStringLiteral("--no-config"),  QStringLiteral("--no-terminal"),     QStringLiteral("--no-video"),
            QStringLiteral("--ao=null"),    QStringLiteral("--pause"),           QStringLiteral("--loop-file=inf"),
            "--script=" + mprisPlugin(), file};
}

bool writeSilence(const QString& path) {
    constexpr quint32 rate = 8000;
    QByteArray wav("RIFF");
    const auto le32 = [&](quint32 v) {
        v = qToLittleEndian(v);
        wav.append(reinterpret_cast<const char*>(&v), 4);
    };
    const auto le16 = [&](quint16 v) {
        v = qToLittleEndian(v);
        wav.append(reinterpret_cast<const char*>(&v), 2);
    };
    le32(36 + rate);
    wav.append("WAVEfmt ");
    le32(16);
    le16(1); // PCM
    le16(1); // mono
    le32(rate);
    le32(rate); // bytes per second
    le16(1);    // block align
    le16(8);    // bits per sample
    wav.append("data");
    le32(rate);
    wav.append(QByteArray(rate, char(0x80))); // the 8-bit midpoint is silence
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size();
}

QList<pid_t> processesWithArgument(const QString& argument) {
    QList<pid_t> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!number || !cmdline.open(QIODevice::ReadOnly))
            continue;
        if (cmdline.readAll().split('\0').contains(QFile::encodeName(argument)))
            found << pid;
    }
    return found;
}

} // namespace zv::test
