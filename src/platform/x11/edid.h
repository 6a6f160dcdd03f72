#pragma once
// The identity a monitor reports in its EDID block, and the stable screen identifier made from it.

#include <QByteArray>
#include <QString>
#include <optional>

namespace brim {

struct EdidIdentity {
    QString manufacturer;     // three-letter PNP id, e.g. "ABC"
    quint16 productCode = 0;
    quint32 serialNumber = 0;  // 0 when the monitor does not set it
    QString serialText;       // from the serial-number descriptor; empty when absent
    QString modelName;        // from the monitor-name descriptor; empty when absent
    friend bool operator==(const EdidIdentity&, const EdidIdentity&) = default;

    bool hasSerial() const { return serialNumber != 0 || !serialText.isEmpty(); }
};

// None unless `edid` starts with a complete base block with the EDID header and a valid checksum.
std::optional<EdidIdentity> parseEdid(const QByteArray& edid);

// A name-based UUID (upper case, no braces) from manufacturer, product code and serial when the
// monitor has a serial; otherwise "display-" followed by the connector name. Two monitors of the
// same model without serials would share a UUID, so they are told apart by their connector.
QString screenIdentifier(const std::optional<EdidIdentity>& identity, const QString& connector);

}  // namespace brim
