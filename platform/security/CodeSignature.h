#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace zv {

// Our executables' code signatures. Each executable carries a fixed-size slot
// in the ELF section ".zv_signature"; signing fills it with the identifier,
// the signer public keys (leaf first) and an Ed25519 signature by the leaf key
// over the executable's bytes with the slot blanked, followed by the
// identifier and the keys.
class CodeSignature {
public:
    static constexpr const char* kSectionName = ".zv_signature";
    static constexpr qsizetype kSlotSize = 4096;
    static constexpr qsizetype kPublicKeySize = 32;
    static constexpr qsizetype kSecretKeySize = 64;
    static constexpr int kMaxSigners = 8;
    static constexpr qsizetype kMaxIdentifierSize = 255;
    // Nothing larger is read, so a huge or sparse file cannot hold a checker
    // up. Our signed programs are a few MiB stripped and about a hundred with
    // debug information; the build sets the bound (ZV_MAX_SIGNED_FILE_MIB),
    // and only the sanitizer builds, whose programs are several times larger,
    // raise it.
    static constexpr qsizetype kMaxExecutableSize = qsizetype(ZV_MAX_SIGNED_FILE_MIB) * 1024 * 1024;
    // The block in which a file is read and hashed.
    static constexpr qsizetype kHashBlockSize = 64 * 1024;

    struct Signed {
        QString identifier;
        std::vector<QByteArray> signerKeys; // leaf first
    };

    // The verified signature of an executable image, or nothing with the reason.
    static std::optional<Signed> verify(const QByteArray& executable, QString* error);
    // Asked before each block of a file is read and hashed, with its size:
    // false stops the verification.
    using ReadGate = std::function<bool(qint64 bytes)>;
    // The same for an open file, read and hashed block by block: memory stays
    // small whatever the file holds. The gate, when given, may stop it.
    static std::optional<Signed> verifyFile(int fd, QString* error, const ReadGate& mayRead = {});
    // Signs the image in place. The secret key is libsodium's 64-byte form;
    // chain holds further public keys to list after the leaf.
    static bool sign(QByteArray* executable, const QString& identifier, const QByteArray& secretKey,
                     const std::vector<QByteArray>& chain, QString* error);
    // Reads an executable from an open file; nothing when it is larger than kMaxExecutableSize.
    static std::optional<QByteArray> readExecutable(int fd);
};

} // namespace zv
