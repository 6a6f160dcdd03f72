/*
 * Builds monitor description blocks byte by byte, then checks what parseEdid reads from them and
 * which identifier screenIdentifier derives. The blocks come from makeEdid, so the input needs no
 * real monitor. Parsed results are passed on to screenIdentifier together with a connector name,
 * which counts only when there is no serial.
 */
#include <gtest/gtest.h>

#include <QUuid>

#include "platform/x11/edid.h"
#include "support/printers.h"

namespace brim {
namespace {

// A base EDID block with vendor "QQQ", product 0x5b09, the given serial number, and optional
// monitor-name and serial-text descriptors; the checksum is made valid.
QByteArray makeEdid(quint32 serial, const QByteArray& name = {}, const QByteArray& serialText = {}) {
    QByteArray b(128, '\0');
    const QByteArray header = QByteArray::fromHex("00ffffffffffff00");
    b.replace(0, 8, header);
    // Three letters packed as five-bit numbers with A as 1, high byte first: Q is 17, or 10001,
    // and three of them give 0x4631.
    b[8] = char(0x46);
    b[9] = char(0x31);
    // Unlike the vendor, the product code and the serial number go low byte first: 0x01020304 is
    // stored as 04 03 02 01.
    b[10] = char(0x09);
    b[11] = char(0x5b);
    for (int i = 0; i < 4; ++i) b[12 + i] = char((serial >> (8 * i)) & 0xff);
    const auto descriptor = [&](int offset, unsigned char tag, const QByteArray& text) {
        b[offset + 3] = char(tag);
        QByteArray field = text.left(13);
        // Text shorter than 13 bytes ends with a newline and is padded with spaces; a full 13
        // bytes carries no terminator.
        if (field.size() < 13) field.append('\n');
        while (field.size() < 13) field.append(' ');
        b.replace(offset + 5, 13, field);
    };
    descriptor(54, 0x10, {});  // a dummy descriptor comes first
    if (!name.isEmpty()) descriptor(72, 0xfc, name);
    if (!serialText.isEmpty()) descriptor(90, 0xff, serialText);
    // All 128 bytes must add up to 0 modulo 256; when the first 127 already do, 256 wraps to 0 in
    // the cast.
    quint8 sum = 0;
    for (int i = 0; i < 127; ++i) sum = quint8(sum + quint8(b[i]));
    b[127] = char(quint8(256 - sum));
    return b;
}

TEST(Edid, ReadsManufacturerProductSerialAndDescriptors) {
    const auto id = parseEdid(makeEdid(0x01020304, "DESK VIEW 27", "ABC123") + QByteArray(128, '\x5a'));
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->manufacturer, "QQQ");
    EXPECT_EQ(id->productCode, 0x5b09);
    EXPECT_EQ(id->serialNumber, 0x01020304u);
    EXPECT_EQ(id->modelName, "DESK VIEW 27");
    EXPECT_EQ(id->serialText, "ABC123");
    EXPECT_TRUE(id->hasSerial());
}

TEST(Edid, RejectsTruncatedForeignOrCorruptBlocks) {
    QByteArray corrupt = makeEdid(7);
    // The checksum is not recomputed, so the block's sum is now off by one.
    corrupt[20] = char(corrupt[20] + 1);
    QByteArray foreign = makeEdid(7);
    foreign[0] = 1;
    EXPECT_FALSE(parseEdid({}).has_value());
    EXPECT_FALSE(parseEdid(makeEdid(7).left(127)).has_value());
    EXPECT_FALSE(parseEdid(corrupt).has_value());
    EXPECT_FALSE(parseEdid(foreign).has_value());
}

TEST(Edid, MonitorWithoutSerialHasNone) {
    const auto id = parseEdid(makeEdid(0, "PLAIN"));
    ASSERT_TRUE(id.has_value());
    EXPECT_FALSE(id->hasSerial());
    EXPECT_TRUE(id->serialText.isEmpty());
}

TEST(ScreenIdentifier, SerialGivesAUuidThatIgnoresTheConnector) {
    const auto id = parseEdid(makeEdid(0x01020304));
    const QString onHdmi = screenIdentifier(id, "HDMI-1");
    EXPECT_EQ(onHdmi, screenIdentifier(id, "DP-2"));
    const QUuid uuid = QUuid::fromString(onHdmi);
    EXPECT_FALSE(uuid.isNull());
    EXPECT_EQ(uuid.version(), QUuid::Sha1);
    EXPECT_EQ(onHdmi, onHdmi.toUpper());
    EXPECT_FALSE(onHdmi.startsWith('{'));
    // Notes store these identifiers: the same monitor must keep its identifier in every version.
    EXPECT_EQ(onHdmi, "BE478016-D2B0-5E10-9BB4-FA3541075673");
}

TEST(ScreenIdentifier, DiffersBetweenMonitorsOfTheSameModel) {
    const QString a = screenIdentifier(parseEdid(makeEdid(1)), "HDMI-1");
    const QString b = screenIdentifier(parseEdid(makeEdid(2)), "HDMI-1");
    // With a serial number of 0, the descriptor text alone must tell the monitors apart.
    const QString c = screenIdentifier(parseEdid(makeEdid(0, {}, "SN-1")), "HDMI-1");
    const QString d = screenIdentifier(parseEdid(makeEdid(0, {}, "SN-2")), "HDMI-1");
    EXPECT_NE(a, b);
    EXPECT_NE(c, d);
    EXPECT_NE(a, c);
}

TEST(ScreenIdentifier, WithoutSerialOrEdidTheConnectorNamesTheScreen) {
    // This block parses, but a model name alone cannot tell two such monitors apart, so the
    // connector is used.
    EXPECT_EQ(screenIdentifier(parseEdid(makeEdid(0, "PLAIN")), "HDMI-1"), "display-HDMI-1");
    EXPECT_EQ(screenIdentifier(std::nullopt, "DP-3"), "display-DP-3");
}

}  // namespace
}  // namespace brim
