#include "platform/security/CodeSignature.h"

#include "platform/security/ElfSections.h"

#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv {
namespace {

constexpr char kMagic[8] = {'Z', 'V', 'S', 'I', 'G', '0', '0', '1'};
constexpr char kDomain[] = "ZelVarnis code signature v1";
constexpr qsizetype kSignatureSize = crypto_sign_BYTES;

bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool fail(QString* error, const QString& reason) {
    if (error)
        *error = reason;
    return false;
}

// What the leaf key signs: a domain tag, the image with the slot blanked,
// then the slot's identifier and keys.
QByteArray signedDigestInput(const QByteArray& executable, const ElfSections::Section& slot, const QByteArray& body) {
    QByteArray blanked = executable;
    std::fill(blanked.begin() + slot.offset, blanked.begin() + slot.offset + slot.size, '\0');
    return QByteArray(kDomain, sizeof(kDomain)) + blanked + body;
}

std::optional<ElfSections::Section> findSlot(const QByteArray& executable, QString* error) {
    QString parseError;
    const auto sections = ElfSections::parse(executable, &parseError);
    if (!sections) {
        fail(error, QStringLiteral("The executable is malformed: %1").arg(parseError));
        return std::nullopt;
    }
    const auto slot = sections->find(QLatin1String(CodeSignature::kSectionName));
    if (!slot || !slot->hasFileBytes || slot->size != CodeSignature::kSlotSize) {
        fail(error, QStringLiteral("The executable carries no code signature"));
        return std::nullopt;
    }
    return slot;
}

} // namespace

std::optional<CodeSignature::Signed> CodeSignature::verify(const QByteArray& executable, QString* error) {
    if (!sodiumReady()) {
        fail(error, QStringLiteral("The signature library is unavailable"));
        return std::nullopt;
    }
    const auto slot = findSlot(executable, error);
    if (!slot)
        return std::nullopt;
    const QByteArray content = executable.mid(slot->offset, slot->size);
    if (!content.startsWith(QByteArray(kMagic, sizeof(kMagic)))) {
        fail(error, QStringLiteral("The executable carries no code signature"));
        return std::nullopt;
    }
    // Layout after the magic: identifier length (1 byte), identifier, key
    // count (1 byte), the keys, the signature.
    qsizetype at = sizeof(kMagic);
    const auto malformed = [error] {
        fail(error, QStringLiteral("The code signature is malformed"));
        return std::nullopt;
    };
    const qsizetype identifierSize = static_cast<unsigned char>(content.at(at++));
    if (identifierSize == 0 || at + identifierSize + 1 > content.size())
        return malformed();
    Signed result;
    const QByteArray identifier = content.mid(at, identifierSize);
    at += identifierSize;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    result.identifier = decoder.decode(identifier);
    if (decoder.hasError())
        return malformed();
    const int keyCount = static_cast<unsigned char>(content.at(at++));
    if (keyCount == 0) {
        fail(error, QStringLiteral("The code signature names no signer"));
        return std::nullopt;
    }
    if (keyCount > kMaxSigners || at + keyCount * kPublicKeySize + kSignatureSize > content.size())
        return malformed();
    for (int i = 0; i < keyCount; ++i) {
        result.signerKeys.push_back(content.mid(at, kPublicKeySize));
        at += kPublicKeySize;
    }
    const QByteArray body = content.mid(sizeof(kMagic), at - static_cast<qsizetype>(sizeof(kMagic)));
    const QByteArray signature = content.mid(at, kSignatureSize);
    at += kSignatureSize;
    if (std::any_of(content.begin() + at, content.end(), [](char c) { return c != '\0'; }))
        return malformed();

    const QByteArray message = signedDigestInput(executable, *slot, body);
    crypto_sign_state state;
    crypto_sign_init(&state);
    crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(message.constData()),
                       static_cast<unsigned long long>(message.size()));
    if (crypto_sign_final_verify(&state, reinterpret_cast<const unsigned char*>(signature.constData()),
                                 reinterpret_cast<const unsigned char*>(result.signerKeys.front().constData())) != 0) {
        fail(error, QStringLiteral("The code signature does not verify"));
        return std::nullopt;
    }
    return result;
}

bool CodeSignature::sign(QByteArray* executable, const QString& identifier, const QByteArray& secretKey,
                         const std::vector<QByteArray>& chain, QString* error) {
    if (!sodiumReady())
        return fail(error, QStringLiteral("The signature library is unavailable"));
    if (secretKey.size() != kSecretKeySize)
        return fail(error, QStringLiteral("The signing key is malformed"));
    const QByteArray identifierBytes = identifier.toUtf8();
    if (identifierBytes.isEmpty() || identifierBytes.size() > kMaxIdentifierSize ||
        static_cast<int>(chain.size()) + 1 > kMaxSigners)
        return fail(error, QStringLiteral("The identifier or the key chain is too long"));
    const auto slot = findSlot(*executable, error);
    if (!slot)
        return false;
    QByteArray leaf(kPublicKeySize, '\0');
    crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char*>(leaf.data()),
                                 reinterpret_cast<const unsigned char*>(secretKey.constData()));
    QByteArray body;
    body.append(static_cast<char>(identifierBytes.size()));
    body.append(identifierBytes);
    body.append(static_cast<char>(chain.size() + 1));
    body.append(leaf);
    for (const auto& key : chain) {
        if (key.size() != kPublicKeySize)
            return fail(error, QStringLiteral("A chain key is malformed"));
        body.append(key);
    }
    const QByteArray message = signedDigestInput(*executable, *slot, body);
    QByteArray signature(kSignatureSize, '\0');
    crypto_sign_state state;
    crypto_sign_init(&state);
    crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(message.constData()),
                       static_cast<unsigned long long>(message.size()));
    crypto_sign_final_create(&state, reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
    QByteArray content = QByteArray(kMagic, sizeof(kMagic)) + body + signature;
    content.resize(kSlotSize, '\0');
    executable->replace(slot->offset, slot->size, content);
    return true;
}

std::optional<QByteArray> CodeSignature::readExecutable(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > ElfSections::kMaxFileSize)
        return std::nullopt;
    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(info.st_size));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        done += n;
    }
    return bytes;
}

} // namespace zv
