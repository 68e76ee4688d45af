// Feeds arbitrary bytes to the frame decoder, split where the input says, and
// every frame it yields to the message reader.
#include "platform/ipc/Frame.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses the chunk size, as a socket might deliver it.
    const std::size_t chunk = 1 + data[0] % 64;
    zv::ipc::FrameDecoder decoder(4096);
    for (std::size_t at = 1; at < size; at += chunk) {
        const std::size_t length = at + chunk <= size ? chunk : size - at;
        decoder.append(QByteArray(reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(length)));
        QJsonObject object;
        while (decoder.next(&object) == zv::ipc::FrameDecoder::Status::Frame) {
            if (const auto message = zv::ipc::WireMessage::fromJson(object))
                (void)zv::ipc::WireMessage::fromJson(message->toJson());
        }
    }
    return 0;
}
