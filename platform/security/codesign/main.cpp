// The build's signing tool:
//   zv_codesign generate-key KEYFILE           makes a development key (kept only in the build tree)
//   zv_codesign sign KEYFILE IDENTIFIER FILE   signs the executable in place
// A key file holds the leaf's secret key in hex on its first line and, on
// further lines, the hex public keys that follow the leaf in the signer list.
#include "platform/security/CodeSignature.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <cstdio>
#include <sodium.h>

namespace {

int failure(const QString& message) {
    std::fprintf(stderr, "zv_codesign: %s\n", message.toLocal8Bit().constData());
    return 1;
}

int generateKey(const QString& path) {
    if (sodium_init() < 0)
        return failure(QStringLiteral("libsodium is unavailable"));
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(publicKey, secretKey);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failure(QStringLiteral("cannot write %1").arg(path));
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QByteArray(reinterpret_cast<const char*>(secretKey), sizeof(secretKey)).toHex() + '\n');
    sodium_memzero(secretKey, sizeof(secretKey));
    return file.commit() ? 0 : failure(QStringLiteral("cannot write %1").arg(path));
}

int sign(const QString& keyPath, const QString& identifier, const QString& path) {
    QFile keyFile(keyPath);
    if (!keyFile.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("cannot read the key file %1").arg(keyPath));
    const QList<QByteArray> lines = keyFile.read(64 * 1024).split('\n');
    const QByteArray secretKey = QByteArray::fromHex(lines.value(0).trimmed());
    std::vector<QByteArray> chain;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (!lines[i].trimmed().isEmpty())
            chain.push_back(QByteArray::fromHex(lines[i].trimmed()));
    }
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("cannot read %1").arg(path));
    QByteArray executable = input.readAll();
    input.close();
    QString error;
    if (!zv::CodeSignature::sign(&executable, identifier, secretKey, chain, &error))
        return failure(QStringLiteral("%1: %2").arg(path, error));
    const auto permissions = QFile::permissions(path);
    QSaveFile output(path);
    if (!output.open(QIODevice::WriteOnly) || output.write(executable) != executable.size() || !output.commit())
        return failure(QStringLiteral("cannot write %1").arg(path));
    QFile::setPermissions(path, permissions);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() == 2 && arguments[0] == QLatin1String("generate-key"))
        return generateKey(arguments[1]);
    if (arguments.size() == 4 && arguments[0] == QLatin1String("sign"))
        return sign(arguments[1], arguments[2], arguments[3]);
    return failure(QStringLiteral("usage: zv_codesign generate-key KEYFILE | sign KEYFILE IDENTIFIER FILE"));
}
