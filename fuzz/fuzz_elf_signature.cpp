// Reads arbitrary bytes as an executable: the section table and the code
// signature in it.
#include "platform/security/CodeSignature.h"
#include "platform/security/ElfSections.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    if (const auto sections = zv::ElfSections::parse(bytes, &error))
        (void)sections->find(QStringLiteral(".zv_signature"));
    (void)zv::CodeSignature::verify(bytes, &error);
    return 0;
}
