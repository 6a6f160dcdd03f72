#include "sync/sync_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace brim {

std::optional<QJsonValue> parseJson(const QByteArray& data) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) return std::nullopt;
    if (document.isArray()) return QJsonValue(document.array());
    return QJsonValue(document.object());
}

std::optional<Note> decodeNotePayload(const QByteArray& payload) {
    const std::optional<QJsonValue> root = parseJson(payload);
    if (!root) return std::nullopt;
    auto note = Note::fromJson(*root);
    if (!note) return std::nullopt;
    Note result = std::move(note).value();
    result.style = result.style.clamped();
    return result;
}

}  // namespace brim
