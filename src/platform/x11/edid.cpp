/*
 * Reads a monitor's identity out of the 128-byte EDID base block and derives a stable identifier
 * from it. parseEdid rejects a damaged block before reading any field, and screenIdentifier hashes
 * the result when it contains a serial. Its output must stay the same for the same monitor,
 * because stored notes refer to it.
 */
#include "platform/x11/edid.h"

#include <QUuid>

namespace brim {

namespace {

// Four descriptors start at bytes 54, 72, 90 and 108 and end before 126, so reads within them stay
// inside the block.
constexpr int baseBlockSize = 128;
constexpr int firstDescriptor = 54;
constexpr int descriptorSize = 18;
constexpr unsigned char serialTag = 0xff;
constexpr unsigned char nameTag = 0xfc;

// Namespace of the screen UUIDs; fixed forever, since stored notes refer to the identifiers.
const QUuid screenNamespace{0x6b3f1c2e, 0x52d4, 0x4a8e, 0x9c, 0x71, 0x0e, 0x5a, 0x2b, 0x8d, 0x43, 0x19};

// Without the unsigned cast, bytes from 0x80 up would turn negative where char is signed and spoil
// the sums and shifts.
quint8 byteAt(const QByteArray& b, int i) { return quint8(b[i]); }

// The text of a display descriptor: up to 13 bytes, ended by a line feed, padded with spaces.
QString descriptorText(const QByteArray& edid, int offset) {
    QByteArray text = edid.mid(offset + 5, 13);
    const qsizetype end = text.indexOf('\n');
    if (end >= 0) text.truncate(end);
    return QString::fromLatin1(text).trimmed();
}

}  // namespace

std::optional<EdidIdentity> parseEdid(const QByteArray& edid) {
    static const QByteArray header = QByteArray::fromHex("00ffffffffffff00");
    if (edid.size() < baseBlockSize || !edid.startsWith(header)) return std::nullopt;
    // The sum wraps at 256; a valid block, its checksum byte included, adds up to zero.
    quint8 sum = 0;
    for (int i = 0; i < baseBlockSize; ++i) sum = quint8(sum + byteAt(edid, i));
    if (sum != 0) return std::nullopt;

    EdidIdentity id;
    // The vendor is stored high byte first, unlike the product code and serial below. It packs
    // three 5-bit letters: 0x0443 splits into 1, 2, 3 and gives "ABC".
    const quint16 vendor = quint16(byteAt(edid, 8) << 8 | byteAt(edid, 9));
    for (int shift : {10, 5, 0}) {
        const int letter = (vendor >> shift) & 0x1f;
        id.manufacturer.append(letter >= 1 && letter <= 26 ? QChar('A' + letter - 1) : QChar('?'));
    }
    id.productCode = quint16(byteAt(edid, 10) | byteAt(edid, 11) << 8);
    id.serialNumber = quint32(byteAt(edid, 12)) | quint32(byteAt(edid, 13)) << 8 | quint32(byteAt(edid, 14)) << 16 |
                      quint32(byteAt(edid, 15)) << 24;
    for (int offset = firstDescriptor; offset < baseBlockSize; offset += descriptorSize) {
        // Display descriptors start with a zero pixel clock and a zero byte.
        if (byteAt(edid, offset) != 0 || byteAt(edid, offset + 1) != 0 || byteAt(edid, offset + 2) != 0) continue;
        const quint8 tag = byteAt(edid, offset + 3);
        // The first descriptor with a non-empty text wins; later ones of the same kind are
        // ignored.
        if (tag == serialTag && id.serialText.isEmpty()) id.serialText = descriptorText(edid, offset);
        if (tag == nameTag && id.modelName.isEmpty()) id.modelName = descriptorText(edid, offset);
    }
    return id;
}

QString screenIdentifier(const std::optional<EdidIdentity>& identity, const QString& connector) {
    if (!identity || !identity->hasSerial()) return QStringLiteral("display-") + connector;
    // Changing this format or its order would change the identifiers of known monitors. The serial
    // text goes in last, so a percent sign in it cannot be taken for a placeholder.
    const QString name = QStringLiteral("%1:%2:%3:%4")
                             .arg(identity->manufacturer)
                             .arg(identity->productCode, 4, 16, QChar('0'))
                             .arg(identity->serialNumber)
                             .arg(identity->serialText);
    return QUuid::createUuidV5(screenNamespace, name).toString(QUuid::WithoutBraces).toUpper();
}

}  // namespace brim
