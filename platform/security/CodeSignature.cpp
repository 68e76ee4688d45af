#include "platform/security/CodeSignature.h"

#include "platform/security/ElfSections.h"

#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
// then the slot's identifier and keys. The image is fed in blocks of a fixed
// size, never copied whole.
bool digest(crypto_sign_state* state, quint64 size, const ElfSections::Reader& read, const ElfSections::Section& slot,
            const QByteArray& body, const CodeSignature::ReadGate& mayRead = {}) {
    crypto_sign_init(state);
    crypto_sign_update(state, reinterpret_cast<const unsigned char*>(kDomain), sizeof(kDomain));
    const auto slotStart = static_cast<quint64>(slot.offset);
    const auto slotEnd = slotStart + static_cast<quint64>(slot.size);
    for (quint64 at = 0; at < size;) {
        const quint64 length = std::min<quint64>(CodeSignature::kHashBlockSize, size - at);
        if (mayRead && !mayRead(static_cast<qint64>(length)))
            return false;
        std::optional<QByteArray> block = read(at, length);
        if (!block || static_cast<quint64>(block->size()) != length)
            return false;
        // Blank whatever part of the slot falls in this block.
        const quint64 from = std::max(at, slotStart);
        const quint64 to = std::min(at + length, slotEnd);
        if (from < to)
            std::fill(block->begin() + static_cast<qsizetype>(from - at),
                      block->begin() + static_cast<qsizetype>(to - at), '\0');
        crypto_sign_update(state, reinterpret_cast<const unsigned char*>(block->constData()), length);
        at += length;
    }
    crypto_sign_update(state, reinterpret_cast<const unsigned char*>(body.constData()),
                       static_cast<unsigned long long>(body.size()));
    return true;
}

std::optional<ElfSections::Section> findSlot(quint64 size, const ElfSections::Reader& read, QString* error) {
    QString parseError;
    const auto sections = ElfSections::parse(size, read, &parseError);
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

bool readFully(int fd, quint64 offset, quint64 length, char* out) {
    quint64 done = 0;
    while (done < length) {
        const ssize_t n =
            ::pread(fd, out + done, static_cast<size_t>(length - done), static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<quint64>(n);
    }
    return true;
}

ElfSections::Reader memoryReader(const QByteArray& bytes) {
    return [&bytes](quint64 offset, quint64 length) -> std::optional<QByteArray> {
        return bytes.mid(static_cast<qsizetype>(offset), static_cast<qsizetype>(length));
    };
}

std::optional<CodeSignature::Signed> verifyImage(quint64 size, const ElfSections::Reader& read, QString* error,
                                                 const CodeSignature::ReadGate& mayRead = {}) {
    if (!sodiumReady()) {
        fail(error, QStringLiteral("The signature library is unavailable"));
        return std::nullopt;
    }
    const auto slot = findSlot(size, read, error);
    if (!slot)
        return std::nullopt;
    const std::optional<QByteArray> slotBytes =
        read(static_cast<quint64>(slot->offset), static_cast<quint64>(slot->size));
    if (!slotBytes || slotBytes->size() != slot->size) {
        fail(error, QStringLiteral("The executable cannot be read"));
        return std::nullopt;
    }
    const QByteArray& content = *slotBytes;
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
    CodeSignature::Signed result;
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
    if (keyCount > CodeSignature::kMaxSigners ||
        at + keyCount * CodeSignature::kPublicKeySize + kSignatureSize > content.size())
        return malformed();
    for (int i = 0; i < keyCount; ++i) {
        result.signerKeys.push_back(content.mid(at, CodeSignature::kPublicKeySize));
        at += CodeSignature::kPublicKeySize;
    }
    const QByteArray body = content.mid(sizeof(kMagic), at - static_cast<qsizetype>(sizeof(kMagic)));
    const QByteArray signature = content.mid(at, kSignatureSize);
    at += kSignatureSize;
    if (std::any_of(content.begin() + at, content.end(), [](char c) { return c != '\0'; }))
        return malformed();

    crypto_sign_state state;
    bool stopped = false;
    const CodeSignature::ReadGate gate = [&](qint64 bytes) {
        if (!mayRead || mayRead(bytes))
            return true;
        stopped = true;
        return false;
    };
    if (!digest(&state, size, read, *slot, body, gate)) {
        fail(error, stopped ? QStringLiteral("The check was stopped before it had read the executable")
                            : QStringLiteral("The executable cannot be read"));
        return std::nullopt;
    }
    if (crypto_sign_final_verify(&state, reinterpret_cast<const unsigned char*>(signature.constData()),
                                 reinterpret_cast<const unsigned char*>(result.signerKeys.front().constData())) != 0) {
        fail(error, QStringLiteral("The code signature does not verify"));
        return std::nullopt;
    }
    return result;
}

} // namespace

std::optional<CodeSignature::Signed> CodeSignature::verify(const QByteArray& executable, QString* error) {
    return verifyImage(static_cast<quint64>(executable.size()), memoryReader(executable), error);
}

std::optional<CodeSignature::Signed> CodeSignature::verifyFile(int fd, QString* error, const ReadGate& mayRead) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        fail(error, QStringLiteral("The executable is not a regular file"));
        return std::nullopt;
    }
    if (info.st_size > kMaxExecutableSize) {
        fail(error, QStringLiteral("The executable is larger than any of ours"));
        return std::nullopt;
    }
    const auto read = [fd](quint64 offset, quint64 length) -> std::optional<QByteArray> {
        QByteArray bytes(static_cast<qsizetype>(length), Qt::Uninitialized);
        if (!readFully(fd, offset, length, bytes.data()))
            return std::nullopt;
        return bytes;
    };
    return verifyImage(static_cast<quint64>(info.st_size), read, error, mayRead);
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
    const auto size = static_cast<quint64>(executable->size());
    const auto slot = findSlot(size, memoryReader(*executable), error);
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
    QByteArray signature(kSignatureSize, '\0');
    crypto_sign_state state;
    digest(&state, size, memoryReader(*executable), *slot, body);
    crypto_sign_final_create(&state, reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
    QByteArray content = QByteArray(kMagic, sizeof(kMagic)) + body + signature;
    content.resize(kSlotSize, '\0');
    executable->replace(slot->offset, slot->size, content);
    return true;
}

std::optional<QByteArray> CodeSignature::readExecutable(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxExecutableSize)
        return std::nullopt;
    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(info.st_size));
    if (!readFully(fd, 0, static_cast<quint64>(bytes.size()), bytes.data()))
        return std::nullopt;
    return bytes;
}

} // namespace zv
