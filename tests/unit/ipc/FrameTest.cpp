/*
 * Checks the framing and message-shape rules of the IPC layer. One test feeds two encoded frames
 * to a FrameDecoder a byte at a time and expects both objects back in order. Another shows that a
 * decoder with a 16-byte limit refuses a frame from its header alone, keeps refusing afterwards,
 * and that encodeFrame refuses a frame over that limit. The third runs a table of JSON objects
 * through WireMessage::fromJson, expecting a kind or a rejection for each, and checks that every
 * accepted message survives a toJson round trip.
 */
#include "platform/ipc/Frame.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace zv::ipc;

namespace {

// Appending one byte at a time and draining next after each append puts a split at every position,
// including inside a header and across the boundary between the two frames.
TEST(FrameDecoderTest, ReassemblesFramesSplitAnywhere) {
    QJsonObject first{{"selector", "a"}};
    QJsonObject second{{"id", 3}, {"value", true}};
    const QByteArray stream = *encodeFrame(first, 100) + *encodeFrame(second, 100);
    FrameDecoder decoder(100);
    std::vector<QJsonObject> frames;
    for (char byte : stream) {
        decoder.append(QByteArray(1, byte));
        QJsonObject object;
        while (decoder.next(&object) == FrameDecoder::Status::Frame)
            frames.push_back(object);
    }
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], first);
    EXPECT_EQ(frames[1], second);
}

TEST(FrameDecoderTest, RefusesOversizeFromTheHeaderAloneAndStaysFailed) {
    FrameDecoder decoder(16);
    decoder.append(QByteArray::fromHex("00000011"));
    QJsonObject object;
    EXPECT_EQ(decoder.next(&object), FrameDecoder::Status::Oversize);
    // Once Oversize has been reported, even a well-formed frame within the limit is not decoded:
    // the failure is sticky.
    decoder.append(*encodeFrame(QJsonObject{{"id", 1}}, 16));
    EXPECT_EQ(decoder.next(&object), FrameDecoder::Status::Oversize);
    // The sending side keeps the same limit: encodeFrame gives back an empty result, not a frame,
    // when the encoded object would not fit in 16 bytes.
    EXPECT_FALSE(encodeFrame(QJsonObject{{"selector", QString(20, QLatin1Char('x'))}}, 16));
}

TEST(WireMessageTest, AcceptsExactlyTheThreeShapes) {
    struct Case {
        const char* json;
        std::optional<WireMessage::Kind> kind;
    };
    // The rejected rows cover an id alone, a negative, string or huge id, an empty or non-string
    // selector, value mixed with argument, and an empty object.
    const Case cases[] = {
        {R"({"id":1,"selector":"s"})", WireMessage::Kind::Call},
        {R"({"id":1,"selector":"s","argument":"x"})", WireMessage::Kind::Call},
        {R"({"id":0,"value":null})", WireMessage::Kind::Reply},
        {R"({"selector":"s","argument":true})", WireMessage::Kind::OneWay},
        {R"({"id":1})", std::nullopt},
        {R"({"id":-1,"selector":"s"})", std::nullopt},
        {R"({"id":"1","selector":"s"})", std::nullopt},
        {R"({"id":1e300,"selector":"s"})", std::nullopt},
        {R"({"selector":""})", std::nullopt},
        {R"({"selector":3})", std::nullopt},
        {R"({"id":1,"value":1,"argument":1})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto message = WireMessage::fromJson(QJsonDocument::fromJson(c.json).object());
        ASSERT_EQ(message.has_value(), c.kind.has_value());
        if (message) {
            EXPECT_EQ(message->kind, *c.kind);
            // Parsing the serialized message again gives the same JSON, so toJson emits only
            // shapes that fromJson accepts.
            EXPECT_EQ(WireMessage::fromJson(message->toJson())->toJson(), message->toJson());
        }
    }
}

} // namespace
