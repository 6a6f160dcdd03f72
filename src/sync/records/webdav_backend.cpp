/*
 * Keeps one zone of records as a folder on a WebDAV server: a JSON file for a record, and a marker
 * file holding the zone's generation. Fetches and writes pass the refusal checks, then listZone
 * turns a PROPFIND into a listing, reads the marker and has the server probed; GET, PUT and DELETE
 * requests follow through send. Change tokens carry the generation and the listed tags, so a later
 * listing shows what changed. fetchAccount has to succeed first, as refusal() stops requests
 * without an account. The operations share known, cache, probes and notBefore, which callbacks on
 * the executor update.
 */
#include "sync/records/webdav_backend.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QUuid>
#include <QXmlStreamReader>

#include <map>

#include "platform/json_reader.h"
#include "platform/lifetime.h"
#include "sync/records/http_client.h"

namespace brim::records {

namespace {

using Clock = std::chrono::steady_clock;

// Generations pass through double in the tokens and in the marker. Above this limit two neighbours
// can collapse into one: 9007199254740993 would come back as 9007199254740992 and name another
// generation.
constexpr qint64 largestGeneration = (qint64(1) << 53) - 1;  // exact in a JSON number

// Elements are matched by namespace and local name, not by prefix, because a server may bind this
// namespace to whatever prefix it likes: D:href, d:href and an unprefixed href can all be the same
// element.
const QString davNamespace = QStringLiteral("DAV:");
const QString ownCloudNamespace = QStringLiteral("http://owncloud.org/ns");

// --- entity tags
//
// A tag is kept as the server gave it: "x" (strong) or W/"x" (weak). Two tags name the same
// version when their opaque parts are equal, weak or not (the weak comparison of RFC 9110): a
// server that gives W/"x" for a file written moments ago and "x" a second later (Apache) names
// one version twice. A conditional write sends the opaque part, which the server compares
// strongly, so it succeeds only once the server holds that version under a strong tag.
//
// A save whose answer carries no tag (Apache) gets an unconfirmed tag: "?" and a digest of what
// was written. It is never sent; before a write over it, the server's version is read and counts
// as ours only when its content is what we wrote.

bool isWeakTag(const QString& tag) { return tag.startsWith(QLatin1String("W/")); }
// The quotes stay on: W/"a1" becomes "a1" with its quotes, which is the form that If-Match takes,
// so callers can put the result into the header as it is.
QString opaqueOf(const QString& tag) { return isWeakTag(tag) ? tag.mid(2) : tag; }

// A well-formed entity tag, weak or strong; anything else (with a line break, say) is no tag.
bool isTag(const QString& tag) {
    // The checks run on the part after W/, so both kinds follow the same rules. The shortest tag
    // that passes is an empty pair of quotes, and the limit of 256 characters includes the quotes.
    const QString opaque = opaqueOf(tag);
    if (opaque.size() < 2 || !opaque.startsWith(u'"') || !opaque.endsWith(u'"') || opaque.size() > 256) return false;
    // The loop skips the two outer quotes and refuses a quote inside them. Refusing everything
    // below 0x21 keeps line breaks out of the If-Match header built from the tag, and refusing
    // everything above 0xFF means toLatin1 loses nothing when the tag is sent back.
    for (qsizetype i = 1; i + 1 < opaque.size(); ++i) {
        const char16_t c = opaque.at(i).unicode();
        if (c < 0x21 || c == u'"' || c == 0x7F || c > 0xFF) return false;
    }
    return true;
}
// Two missing tags are not the same version, since an empty string fails isTag; nor is an
// unconfirmed tag equal to anything, even itself. A record listed without a tag is therefore read
// again at each fetch instead of being taken for unchanged.
bool sameVersion(const QString& a, const QString& b) { return isTag(a) && isTag(b) && opaqueOf(a) == opaqueOf(b); }

// A well-formed tag starts with a quote or with W/, so the question mark cannot collide with one
// the server gave.
bool isUnconfirmedTag(const QString& tag) { return tag.startsWith(u'?'); }
// Equal bytes give equal tags, which is what saveRecord relies on: it encodes the server's record
// again and compares digests. That works because encodeFields writes the same fields to the same
// bytes.
QString unconfirmedTagOf(const QByteArray& content) {
    return u'?' + QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toBase64(QByteArray::OmitTrailingEquals));
}

// --- HTTP answers

struct Answer {
    // Anything but none means that status, body and etag were left at their defaults, so an answer
    // cut short cannot pass for a 404 or a success.
    enum class Cut {
        none,
        notSent,      // refused before any request: see the backend's refusal
        unreachable,  // no connection could be made
        tls,          // no trusted encrypted connection
        broken,       // the connection broke before an answer, or the answer is not HTTP
        tooLarge,     // more bytes than the limit of the request
        tooSlow,      // fewer bytes than the minimum rate over a whole window
        tooLong,      // past the request's deadline
        cutOff,       // the connection ended before the whole answer
    };
    int status = 0;  // 0: no HTTP answer
    Cut cut = Cut::none;
    QString errorText;
    QByteArray body;
    // Kept as received and not yet checked. Code that uses it passes it through isTag first and
    // falls back on a listed tag or an unconfirmed one.
    QString etag;
    std::optional<std::chrono::seconds> retryAfter;

    // True for error statuses too, such as 404 or 500: the server was reached and its whole answer
    // came in. Use succeeded() to learn whether the request did its work.
    bool answered() const { return cut == Cut::none && status > 0; }
    bool succeeded() const { return answered() && status >= 200 && status < 300; }
    bool is(int code) const { return answered() && status == code; }
};

// Turns a Retry-After value into a wait of at most one day: 120 gives 120 seconds, 999999 gives
// 86400. An empty value, a negative number or unreadable text gives none, and send then sets no
// waiting time.
std::optional<std::chrono::seconds> parseRetryAfter(const QByteArray& value) {
    if (value.isEmpty()) return std::nullopt;
    bool ok = false;
    const qint64 seconds = value.trimmed().toLongLong(&ok);
    if (ok && seconds >= 0) return std::chrono::seconds(std::min<qint64>(seconds, 24 * 3600));
    const QDateTime when = QDateTime::fromString(QString::fromLatin1(value.trimmed()), Qt::RFC2822Date);
    if (!when.isValid()) return std::nullopt;
    const qint64 delta = QDateTime::currentDateTimeUtc().secsTo(when);
    return std::chrono::seconds(std::clamp<qint64>(delta, 0, 24 * 3600));
}

// The error of an answer that is not a success (and not a 412, which callers read themselves).
// `missing` is the code of a 404 or 409: the zone's folder or a record.
RecordError errorOf(const Answer& answer, ErrorCode missing) {
    // The way the answer was cut decides first, as the status is 0 in those cases. A request that
    // was not sent should not get here: failureOf handles it before calling this, because the real
    // reason lies in the refusal.
    switch (answer.cut) {
    case Answer::Cut::none:
    case Answer::Cut::notSent: break;
    case Answer::Cut::unreachable: return RecordError::of(ErrorCode::networkUnavailable, QStringLiteral("serveur injoignable : ") + answer.errorText);
    case Answer::Cut::tls: return RecordError::of(ErrorCode::serverRejectedRequest, QStringLiteral("connexion chiffrée refusée : ") + answer.errorText);
    case Answer::Cut::broken: return RecordError::of(ErrorCode::networkFailure, QStringLiteral("connexion interrompue : ") + answer.errorText);
    // This code stops a whole request, which suits a listing that is too large. The functions that
    // read a record's content test for tooLarge before they ask for an error, so one oversized
    // record does not stop the others.
    case Answer::Cut::tooLarge: return RecordError::of(ErrorCode::internalError, QStringLiteral("réponse du serveur trop grande"));
    case Answer::Cut::tooSlow: return RecordError::of(ErrorCode::networkFailure, QStringLiteral("réponse du serveur trop lente"));
    case Answer::Cut::tooLong: return RecordError::of(ErrorCode::networkFailure, QStringLiteral("délai de réponse dépassé"));
    case Answer::Cut::cutOff: return RecordError::of(ErrorCode::networkFailure, QStringLiteral("réponse du serveur interrompue"));
    }
    const QString text = QStringLiteral("HTTP %1").arg(answer.status);
    switch (answer.status) {
    // send drops the stored password on these two statuses, so a later attempt asks the accounts
    // service for it again.
    case 401:
    case 403: return RecordError::of(ErrorCode::accountTemporarilyUnavailable, text);
    // A WebDAV server answers 409 to a write whose parent folder is missing. Writes therefore pass
    // zoneNotFound as `missing`, while reads of a record pass unknownItem.
    case 404:
    case 409: return RecordError::of(missing, text);
    case 429: return RecordError::of(ErrorCode::requestRateLimited, text);
    case 502:
    case 503:
    case 504: return RecordError::of(ErrorCode::serviceUnavailable, text);
    case 507: return RecordError::of(ErrorCode::quotaExceeded, text);
    default: break;
    }
    return RecordError::of(ErrorCode::serverRejectedRequest, text);
}

// Errors that stop a whole request: nothing more is sent after them.
bool stopsRequest(ErrorCode code) {
    // These failures would meet the next item as well, so going on is pointless. A conflict, a
    // full quota or a missing record concerns one item and becomes that item's own result, while
    // the rest of the batch goes on.
    switch (code) {
    case ErrorCode::networkUnavailable:
    case ErrorCode::networkFailure:
    case ErrorCode::serviceUnavailable:
    case ErrorCode::requestRateLimited:
    case ErrorCode::accountTemporarilyUnavailable:
    case ErrorCode::internalError: return true;
    default: return false;
    }
}

// --- the multistatus answer of a PROPFIND

struct Listing {
    QString folderTag;
    bool tracksChanges = false;          // an ownCloud-family server: the folder's tag follows its content
    // The names are kept without ".json". A name that is absent here but present in an older zone
    // token is reported as deleted, so an entry with no usable tag still has to be entered, with
    // an empty string.
    std::map<QString, QString> records;  // record name (UUID) -> its tag as listed (empty: none)
    bool hasMarker = false;
    QString markerTag;
    int ignored = 0;  // entries that are not ours
    // When the server last confirmed this listing, on the steady clock, so a change of the system
    // time cannot stretch or shorten the period in which listZone reuses it.
    Clock::time_point takenAt{};
};

bool isRecordName(const QString& name) {
    // Only upper-case hexadecimal passes, so a lower-case file name counts as an entry that is not
    // ours. The \A and \z anchors cover the whole text, whereas $ would also accept a trailing
    // line break. Callers that hold a bare record name append ".json" before asking.
    static const QRegularExpression pattern(QStringLiteral("\\A[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.json\\z"));
    return pattern.match(name).hasMatch();
}

struct PropEntry {
    QString href;
    QString etag;
    bool collection = false;
    bool found = false;        // a propstat with status 200
    bool ownCloudID = false;  // the server gave it an ownCloud file id
};

// A child element where text is expected puts the reader into its error state. The loops around
// this call then end, and readMultistatus refuses the whole answer.
QString readText(QXmlStreamReader& xml) { return xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement).trimmed(); }

// One <propstat>: its properties count only when its status is 200.
void readPropstat(QXmlStreamReader& xml, PropEntry& entry) {
    // The values are gathered in locals because the status may come after the properties. A server
    // can put getetag in a propstat with status 200 and the unknown id in another with 404; only
    // the first may then reach the entry.
    QString etag;
    bool collection = false;
    bool ownCloudID = false;
    bool ok = false;
    while (xml.readNextStartElement()) {
        // Each child has to be consumed to its end tag, by reading or by skipping. Otherwise the
        // next readNextStartElement would step into the child and take its children for members of
        // the propstat.
        if (xml.namespaceUri() != davNamespace) {
            xml.skipCurrentElement();
        } else if (xml.name() == QLatin1String("prop")) {
            while (xml.readNextStartElement()) {
                if (xml.namespaceUri() == davNamespace && xml.name() == QLatin1String("getetag")) {
                    etag = readText(xml);
                } else if (xml.namespaceUri() == davNamespace && xml.name() == QLatin1String("resourcetype")) {
                    while (xml.readNextStartElement()) {
                        // The skip that follows runs for the collection element too: it moves past
                        // its end tag, so the loop stops at the end of resourcetype and not
                        // earlier.
                        if (xml.namespaceUri() == davNamespace && xml.name() == QLatin1String("collection")) collection = true;
                        xml.skipCurrentElement();
                    }
                } else if (xml.namespaceUri() == ownCloudNamespace && xml.name() == QLatin1String("id")) {
                    ownCloudID = !readText(xml).isEmpty();
                } else {
                    xml.skipCurrentElement();
                }
            }
        } else if (xml.name() == QLatin1String("status")) {
            // A status line such as "HTTP/1.1 200 OK" splits into three parts, of which the second
            // is the code. The reason text may be absent, so two parts are enough.
            const QStringList parts = readText(xml).split(u' ', Qt::SkipEmptyParts);
            ok = parts.size() >= 2 && parts.at(1) == QLatin1String("200");
        } else {
            xml.skipCurrentElement();
        }
    }
    if (!ok) return;
    entry.found = true;
    // An entry can have several propstats with status 200. One that lacks the tag must not erase
    // the tag found in another, and the two flags are joined for the same reason.
    if (!etag.isEmpty()) entry.etag = etag;
    entry.collection = entry.collection || collection;
    entry.ownCloudID = entry.ownCloudID || ownCloudID;
}

Result<QList<PropEntry>, QString> readMultistatus(const QByteArray& body) {
    QXmlStreamReader xml(body);
    QList<PropEntry> entries;
    bool sawRoot = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        // Entities are declared in a document type declaration, and a multistatus answer needs
        // none. Refusing it keeps the text that is read within the size of the body received.
        if (token == QXmlStreamReader::DTD) return QStringLiteral("une déclaration de type de document");
        if (token != QXmlStreamReader::StartElement) continue;
        if (sawRoot || xml.namespaceUri() != davNamespace || xml.name() != QLatin1String("multistatus"))
            return QStringLiteral("ce n'est pas une réponse multistatus");
        sawRoot = true;
        while (xml.readNextStartElement()) {
            if (xml.namespaceUri() != davNamespace || xml.name() != QLatin1String("response")) {
                xml.skipCurrentElement();
                continue;
            }
            PropEntry entry;
            int hrefs = 0;
            while (xml.readNextStartElement()) {
                if (xml.namespaceUri() == davNamespace && xml.name() == QLatin1String("href")) {
                    entry.href = readText(xml);
                    ++hrefs;
                } else if (xml.namespaceUri() == davNamespace && xml.name() == QLatin1String("propstat")) {
                    readPropstat(xml, entry);
                } else {
                    xml.skipCurrentElement();
                }
            }
            // The whole answer is refused, not just this entry. Skipping it would leave a record
            // out of the listing, and fetchZoneChanges would report that record as deleted.
            if (hrefs != 1) return QStringLiteral("une entrée sans exactement une adresse");
            entries.append(entry);
        }
    }
    // A body that ends early also leaves the loop, with the reader in error. Without this check
    // the entries read so far would pass for the full folder, and the missing ones for deletions.
    if (xml.hasError()) return QStringLiteral("XML mal formé : ") + xml.errorString();
    if (!sawRoot) return QStringLiteral("une réponse vide");
    return entries;
}

// The folder's entries from a PROPFIND of `folder` (its URL, ending in "/").
Result<Listing, QString> listingOf(const QByteArray& body, const QUrl& folder) {
    auto entries = readMultistatus(body);
    if (!entries) return entries.error();
    const QString folderPath = folder.path(QUrl::FullyDecoded);
    Listing listing;
    bool sawFolder = false;
    for (const PropEntry& entry : entries.value()) {
        // Servers may give an href as a full URL or as a path from the root; resolving it against
        // the folder brings both to one form. An entry on another host is counted as ignored, not
        // treated as an error.
        const QUrl href = folder.resolved(QUrl(entry.href, QUrl::StrictMode));
        if (!href.isValid() || href.host() != folder.host()) {
            ++listing.ignored;
            continue;
        }
        // Both paths are compared fully decoded, so a folder written as "My%20Notes" in one place
        // and "My Notes" in the other still matches.
        QString path = href.path(QUrl::FullyDecoded);
        const QString tag = isTag(entry.etag) ? entry.etag : QString();
        // The folder describes itself in its own listing, with or without the final slash. It has
        // to be recognised before the prefix test, which the form without the slash would fail.
        if (path == folderPath || path + u'/' == folderPath) {
            sawFolder = true;
            listing.folderTag = entry.found ? tag : QString();
            // This flag lets listZone ask for the folder alone next time and trust an unchanged
            // tag. A weak or missing folder tag rules that out, and so does a server that gave no
            // ownCloud file id.
            listing.tracksChanges = entry.found && entry.ownCloudID && !listing.folderTag.isEmpty() && !isWeakTag(listing.folderTag);
            continue;
        }
        if (!path.startsWith(folderPath)) {
            ++listing.ignored;
            continue;
        }
        // What is left after the folder's path must be a plain file name. Subfolders, files inside
        // them and entries without a 200 propstat are counted as ignored.
        const QString name = path.mid(folderPath.size());
        if (!entry.found || entry.collection || name.contains(u'/')) {
            ++listing.ignored;
            continue;
        }
        // An entry without a tag, or with a weak one, is there all the same: never a missing record.
        if (name == WebDavBackend::markerName) {
            listing.hasMarker = true;
            listing.markerTag = tag;
        } else if (isRecordName(name)) {
            // Removes ".json", five characters, leaving the 36-character record name that the
            // cache and the zone tokens use as key.
            listing.records[name.chopped(5)] = tag;
        } else {
            ++listing.ignored;
        }
    }
    // Without the folder's own entry the body describes something else. Accepting it could give an
    // empty listing, which would read as a zone whose records are all gone.
    if (!sawFolder) return QStringLiteral("la réponse ne décrit pas le dossier");
    return listing;
}

// The ownCloud id is asked for only with the whole listing, as that is where tracksChanges is
// decided. The shorter check of the folder alone uses nothing but its tag.
QByteArray propfindBody(bool withOwnCloudID = false) {
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\" xmlns:oc=\"http://owncloud.org/ns\">"
                             "<d:prop><d:getetag/><d:resourcetype/>") +
           (withOwnCloudID ? QByteArrayLiteral("<oc:id/>") : QByteArray()) + QByteArrayLiteral("</d:prop></d:propfind>");
}

// --- tokens

ChangeToken databaseToken(std::optional<qint64> generation) {
    // A missing zone is written as {"g":null}, a present one as {"g":42}. The null form lets a
    // later fetch tell "there was no zone then" from "no token was given".
    QJsonObject fields{{QStringLiteral("g"), generation ? QJsonValue(double(*generation)) : QJsonValue(QJsonValue::Null)}};
    return ChangeToken{QJsonDocument(fields).toJson(QJsonDocument::Compact)};
}

std::optional<qint64> integerOf(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    // The order matters: the range is tested before the conversion, because converting a double
    // that does not fit into qint64 is undefined. 2.5 converts to 2, differs from itself and is
    // refused. 0 is refused too; the system fields use it while the generation is unknown.
    if (number < 1 || number > double(largestGeneration) || number != double(qint64(number))) return std::nullopt;
    return qint64(number);
}

// The generation a database token names (none: the zone was missing); nothing when it is not one.
std::optional<std::optional<qint64>> readDatabaseToken(const ChangeToken& token) {
    // The result has two levels. An empty outer value means that the bytes are no database token;
    // an empty inner one means a valid token that was taken while the zone was missing.
    const auto document = readJsonDocument(token.data);
    if (!document || !document.value().isObject()) return std::nullopt;
    const QJsonObject fields = document.value().object();
    if (fields.size() != 1 || !fields.contains(QStringLiteral("g"))) return std::nullopt;
    const QJsonValue g = fields.value(QStringLiteral("g"));
    if (g.isNull()) return std::optional<qint64>();
    const auto generation = integerOf(g);
    if (!generation) return std::nullopt;
    return std::optional<qint64>(*generation);
}

// What a zone token remembers: the generation, and the tag of each record at that listing. The
// next fetch compares it with a fresh listing to find changes and deletions.
struct ZoneSnapshot {
    qint64 generation = 0;
    std::map<QString, QString> tags;
};

ChangeToken zoneToken(const ZoneSnapshot& snapshot) {
    QJsonObject tags;
    // An empty tag is stored as well. It keeps the record known, so its later absence is seen as a
    // deletion, while sameVersion fails on it and the record is read again. The token grows with
    // the number of records.
    for (const auto& [name, tag] : snapshot.tags) tags.insert(name, tag);
    const QJsonObject fields{{QStringLiteral("g"), double(snapshot.generation)}, {QStringLiteral("e"), tags}};
    return ChangeToken{QJsonDocument(fields).toJson(QJsonDocument::Compact)};
}

std::optional<ZoneSnapshot> readZoneToken(const ChangeToken& token) {
    const auto document = readJsonDocument(token.data);
    if (!document || !document.value().isObject()) return std::nullopt;
    const QJsonObject fields = document.value().object();
    // Exactly the two members g and e are accepted. A failure here makes fetchZoneChanges answer
    // changeTokenExpired, so a damaged token leads to a new start and not to wrong deletions.
    if (fields.size() != 2 || !fields.value(QStringLiteral("e")).isObject()) return std::nullopt;
    const auto generation = integerOf(fields.value(QStringLiteral("g")));
    if (!generation) return std::nullopt;
    ZoneSnapshot snapshot{*generation, {}};
    const QJsonObject tags = fields.value(QStringLiteral("e")).toObject();
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        // Keys of a token can end up as record names in the deletions reported to the caller, so
        // they meet the same test as file names in a listing.
        if (!it.value().isString() || !isRecordName(it.key() + QStringLiteral(".json"))) return std::nullopt;
        snapshot.tags[it.key()] = it.value().toString();
    }
    return snapshot;
}

std::optional<qint64> readMarker(const QByteArray& bytes) {
    const auto document = readJsonDocument(bytes);
    if (!document || !document.value().isObject()) return std::nullopt;
    const QJsonObject fields = document.value().object();
    if (fields.size() != 1) return std::nullopt;
    // When the single member has another name, value() gives an undefined value, integerOf refuses
    // it, and the marker counts as unreadable.
    return integerOf(fields.value(QStringLiteral("generation")));
}

QByteArray markerBytes(qint64 generation) {
    return QJsonDocument(QJsonObject{{QStringLiteral("generation"), double(generation)}}).toJson(QJsonDocument::Compact);
}

bool isLoopback(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace

// --- record files

bool WebDavBackend::isRecordFileName(const QString& name) { return isRecordName(name); }

// Each field becomes an object with one member that names its kind, so decodeRecord need not
// guess. QJsonObject keeps its keys sorted, so equal fields give equal bytes, which the digest of
// an unconfirmed tag depends on. The record's type, name and system fields are not in the file.
QByteArray WebDavBackend::encodeFields(const Record& record) {
    QJsonObject fields;
    for (auto it = record.fields().cbegin(); it != record.fields().cend(); ++it) {
        QJsonObject value;
        if (const auto* integer = std::get_if<qint64>(&it.value())) {
            // Written as text because a JSON number is read back as a double here, which would
            // round integers beyond 53 bits.
            value.insert(QStringLiteral("integer"), QString::number(*integer));
        } else if (const auto* bytes = std::get_if<QByteArray>(&it.value())) {
            value.insert(QStringLiteral("bytes"), QString::fromLatin1(bytes->toBase64()));
        } else {
            // Converting to UTC gives the text its final Z, which decodeRecord insists on. Noon at
            // two hours ahead of UTC is written as 10:00:00.000Z. Anything finer than a
            // millisecond is lost.
            value.insert(QStringLiteral("date"), std::get<QDateTime>(it.value()).toUTC().toString(Qt::ISODateWithMs));
        }
        fields.insert(it.key(), value);
    }
    return QJsonDocument(fields).toJson(QJsonDocument::Compact);
}

// Decoding is all or nothing: one unknown kind, empty name or malformed value refuses the whole
// record, so a later save cannot silently drop a field that was not understood. The result has no
// system fields yet; the readers that fetched the bytes set them.
std::optional<Record> WebDavBackend::decodeRecord(const QByteArray& bytes, const QString& recordType, const RecordID& id) {
    const auto document = readJsonDocument(bytes);
    if (!document || !document.value().isObject()) return std::nullopt;
    Record record(recordType, id);
    const QJsonObject fields = document.value().object();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it.key().isEmpty() || !it.value().isObject()) return std::nullopt;
        const QJsonObject value = it.value().toObject();
        if (value.size() != 1 || !value.begin().value().isString()) return std::nullopt;
        const QString kind = value.begin().key();
        const QString text = value.begin().value().toString();
        if (kind == QLatin1String("integer")) {
            // The pattern admits plain decimal text only, so "007" and "+5" are refused. It allows
            // 19 digits, some of which overflow: 9223372036854775808 matches the pattern but makes
            // toLongLong fail. Both tests are needed.
            static const QRegularExpression integerPattern(QStringLiteral("\\A-?(0|[1-9][0-9]{0,18})\\z"));
            bool ok = false;
            const qint64 number = text.toLongLong(&ok);
            if (!integerPattern.match(text).hasMatch() || !ok) return std::nullopt;
            record.setField(it.key(), number);
        } else if (kind == QLatin1String("bytes")) {
            const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            // Encoding the decoded bytes again must give the same text. This refuses Base64
            // without its padding, or with stray bits in the last character, so one value has one
            // written form.
            if (!decoded || text.toLatin1() != decoded.decoded.toBase64()) return std::nullopt;
            record.setField(it.key(), decoded.decoded);
        } else if (kind == QLatin1String("date")) {
            const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
            // Without the final Z the text would be taken as local time and mean another moment on
            // another computer.
            if (!date.isValid() || !text.endsWith(u'Z')) return std::nullopt;
            record.setField(it.key(), date.toUTC());
        } else {
            return std::nullopt;
        }
    }
    return record;
}


// --- the backend

struct WebDavBackend::Impl {
    // The password is held here once the accounts service has given it. It is dropped after a 401
    // or 403, when the service reports a change, and when the account cannot be used for the
    // moment.
    struct Account {
        OnlineAccount account;
        std::optional<QString> password;
    };
    struct Cached {
        QString tag;
        Record record;
    };
    struct ZoneState {
        qint64 generation = 0;
        // Carries the marker's content from listWhole to the probe, which writes these very bytes
        // back. settle empties it before the state is stored in known.
        QByteArray markerBytes;  // as read, for the probe; empty when the marker was not read again
        Listing listing;
    };
    using ZoneReply = std::function<void(Result<std::optional<ZoneState>, RecordError>)>;

    // What the probe of an account's folder found: whether the server detects conflicting writes.
    struct Probe {
        // Requests are held back only in the refused state. While the probe is running its own
        // requests have to pass, so running must not count as a refusal.
        enum class State { running, usable, refused };
        State state = State::running;
        QString lack;                     // what the server lacks, when refused
        MainLoop::TimePoint refusedAt{};  // probed again after Options::probeRetry
        // Calls that asked for a probe while one was running. They are woken after the first
        // caller has had its answer, and read the outcome from the stored state.
        std::vector<std::function<void()>> waiting;
    };

    Impl(MainLoop& executor, OnlineAccountsPort& accounts, Options options, Logger log)
        : executor(executor), accounts(accounts), options(std::move(options)), log(std::move(log)) {}


    MainLoop& executor;
    OnlineAccountsPort& accounts;
    Options options;
    Logger log;
    std::shared_ptr<HttpClient> client;
    std::optional<Account> account;
    std::function<void()> accountChanged;
    // Counts the requests handed to the HTTP client, those of the probe included. A request that
    // was refused beforehand or had no password is not counted.
    int requests = 0;
    // Set from a Retry-After on a 429 or 503. Until that time refusal() holds back all requests,
    // including those still queued in a running batch. An account with another id clears it.
    std::optional<MainLoop::TimePoint> notBefore;
    QString refusedAddress;  // logged once

    // What this backend knows of the zone, for the current account.
    std::optional<ZoneState> known;
    // While true, listZone takes neither of its shortcuts and lists the folder again. It starts
    // true, is set by writes and by a changed account, and settle clears it once a listing has
    // been taken in.
    bool writtenSinceListing = true;
    std::map<QString, Cached> cache;    // record name -> the version this backend wrote or read
    std::map<QString, Probe> probes;    // account id and folder -> what its probe found
    std::vector<TimerHandle> waits;     // writes waiting for a tag to become strong
    // Members are destroyed in reverse order, so this one goes first. Callbacks guarded by it are
    // then switched off before the state they would touch is gone.
    LifetimeToken lifetime;             // last

    RecordZoneID zoneID() const { return RecordZoneID{options.zoneName}; }

    template <typename T>
    void answer(const Reply<T>& reply, Result<T, RecordError> result) {
        // Posted and not called directly, so the caller's own function returns before its reply
        // runs.
        executor.post([reply, result = std::move(result)] { reply(result); });
    }

    // Answers `reply` with the refusal when requests cannot go out now; true when it did.
    template <typename T>
    bool answeredRefusal(const Reply<T>& reply) {
        // Used at the top of the public operations, before any shared state changes. When it
        // returns true the reply is already on its way, and the caller must return without
        // answering again.
        const auto refused = refusal();
        if (refused) answer<T>(reply, *refused);
        return refused.has_value();
    }

    QUrl folderURL() const {
        QUrl base = account->account.filesAddress;
        QString path = base.path();
        // Resolving a relative URL replaces whatever follows the last slash. From /dav/files the
        // folder "notes/" would become /dav/notes/; with the slash added it becomes
        // /dav/files/notes/.
        if (!path.endsWith(u'/')) base.setPath(path + u'/');
        // Percent-encoding keeps the zone's name a single path segment: a slash in it becomes %2F
        // and a colon %3A, so it can neither add a level nor be read as a scheme.
        return base.resolved(QUrl(QString::fromLatin1(QUrl::toPercentEncoding(options.zoneName)) + u'/'));
    }
    QUrl fileURL(const QString& name) const { return folderURL().resolved(QUrl(name)); }
    QUrl recordURL(const QString& recordName) const { return fileURL(recordName + QStringLiteral(".json")); }
    // The folder's URL is part of the key, so the same account with a new files address is probed
    // afresh.
    QString probeKey() const { return account->account.id + u'\n' + folderURL().toString(); }

    // Why requests cannot go to the account's address now; nothing when they can.
    std::optional<RecordError> refusal() {
        // This test must stay first, as the ones below read the account. The same holds for
        // callers of folderURL and probeKey, which need an account to be set.
        if (!account) return RecordError::of(ErrorCode::notAuthenticated, QStringLiteral("aucun compte"));
        const QUrl& address = account->account.filesAddress;
        const QString scheme = address.scheme().toLower();
        // Each request carries the password in a form that anyone on the path could read. Plain
        // http is therefore accepted only when the traffic stays on this computer.
        if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && isLoopback(address.host()))) {
            const QString text = QStringLiteral("L'adresse des fichiers du compte doit utiliser https : %1 est refusée.")
                                     .arg(address.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery));
            // The message is logged when it differs from the last one, not at each refused
            // request. It shows the address without user, path or query. fetchAccount clears the
            // memory when the account changes, so a new account gets its own line.
            if (refusedAddress != text) {
                refusedAddress = text;
                log.error(text);
            }
            return RecordError::of(ErrorCode::serverRejectedRequest, text);
        }
        if (notBefore && executor.now() < *notBefore)
            return RecordError::of(ErrorCode::requestRateLimited, QStringLiteral("le serveur a demandé d'attendre"));
        // A refused server is left alone until probeRetry has passed. Then the entry is erased,
        // requests pass again, and the next listing finds no usable probe and starts a new one.
        if (const auto probe = probes.find(probeKey()); probe != probes.end() && probe->second.state == Probe::State::refused) {
            if (executor.now() < probe->second.refusedAt + options.probeRetry)
                return RecordError::of(ErrorCode::serverRejectedRequest, probe->second.lack);
            probes.erase(probe);
        }
        return std::nullopt;
    }

    // Runs `then` once the account's password is known, or fails `failed`.
    void withPassword(std::function<void()> then, std::function<void(RecordError)> failed) {
        // The refusal is checked for each request, not just at the start of an operation, so a
        // Retry-After received midway also stops the requests that follow. `failed` is posted
        // here, while `then` runs at once when the password is already held.
        if (const auto refused = refusal()) {
            executor.post([failed, error = *refused] { failed(error); });
            return;
        }
        if (account->password) {
            then();
            return;
        }
        const QString id = account->account.id;
        accounts.password(id, lifetime.guard([this, id, then, failed](std::optional<QString> password) {
            // The answer may come after the account has been replaced. Without this comparison one
            // account's password would be stored with, and sent for, another.
            if (!account || account->account.id != id) {
                failed(RecordError::of(ErrorCode::notAuthenticated, QStringLiteral("le compte a changé")));
                return;
            }
            if (!password) {
                failed(RecordError::of(ErrorCode::accountTemporarilyUnavailable, QStringLiteral("le service des comptes ne donne pas le mot de passe")));
                return;
            }
            account->password = std::move(password);
            then();
        }));
    }

    HttpClient& http() {
        // Created at the first request, on the thread that makes it. If that is a worker, the
        // client is dropped when the thread finishes.
        if (!client) {
            client = std::make_shared<HttpClient>(HttpClient::Limits{options.requestDeadline, options.minimumRate, options.rateWindow},
                                                  options.extraAuthorities);
            QThread* thread = QThread::currentThread();
            if (QCoreApplication::instance() && thread != QCoreApplication::instance()->thread()) {
                // On a worker, the connections go with the worker's thread.
                QObject::connect(thread, &QThread::finished, thread, [weak = std::weak_ptr<HttpClient>(client), alive = lifetime.weak(), this] {
                    // Runs directly on the thread that is ending. `alive` is tested first because
                    // `client` is a member of this object; an expired pointer means that the
                    // client has already gone.
                    if (alive && !weak.expired()) client.reset();
                }, Qt::DirectConnection);
            }
        }
        return *client;
    }

    // One HTTP request; `done` runs on the executor, in a later task. See HttpClient for the
    // limits every answer is held to.
    void send(const QByteArray& verb, const QUrl& url, QList<std::pair<QByteArray, QByteArray>> headers, const QByteArray& body,
              qint64 limit, std::function<void(Answer)> done) {
        withPassword(
            [this, verb, url, headers, body, limit, done] {
                HttpRequest request{verb, url, headers, body, limit};
                // Basic authentication is the user name, a colon and the password, as UTF-8 in
                // Base64. It goes out with the first attempt, without waiting for the server to
                // ask for it.
                const QByteArray credentials = (account->account.userName + u':' + *account->password).toUtf8();
                request.headers.prepend({"Authorization", "Basic " + credentials.toBase64()});
                ++requests;
                http().send(std::move(request), [this, done, alive = lifetime.weak()](HttpResponse response) {
                    if (!alive) return;
                    Answer answer;
                    // Translates the client's failure into a cut. Status, body and tag are copied
                    // below only when there was none, and the rest of the code relies on that to
                    // tell a real status from a broken answer.
                    switch (response.failure) {
                    case HttpResponse::Failure::none: answer.cut = Answer::Cut::none; break;
                    case HttpResponse::Failure::unreachable: answer.cut = Answer::Cut::unreachable; break;
                    case HttpResponse::Failure::tls: answer.cut = Answer::Cut::tls; break;
                    case HttpResponse::Failure::broken: answer.cut = Answer::Cut::broken; break;
                    case HttpResponse::Failure::tooLarge: answer.cut = Answer::Cut::tooLarge; break;
                    case HttpResponse::Failure::tooSlow: answer.cut = Answer::Cut::tooSlow; break;
                    case HttpResponse::Failure::tooLong: answer.cut = Answer::Cut::tooLong; break;
                    case HttpResponse::Failure::cutOff: answer.cut = Answer::Cut::cutOff; break;
                    }
                    answer.errorText = response.detail;
                    if (answer.cut == Answer::Cut::none) {
                        answer.status = response.status;
                        answer.body = std::move(response.body);
                        answer.etag = QString::fromLatin1(response.header("etag"));
                    }
                    if (answer.status == 429 || answer.status == 503) {
                        answer.retryAfter = parseRetryAfter(response.header("retry-after"));
                        // From here refusal() answers requestRateLimited to whatever is sent next,
                        // until the time has passed. Without a readable Retry-After nothing is
                        // held back, and the status alone reports the problem.
                        if (answer.retryAfter) notBefore = executor.now() + *answer.retryAfter;
                    }
                    if (answer.status == 401 || answer.status == 403) {
                        // The next request asks the accounts service again, so a password changed
                        // there is picked up without a restart. The account is tested because it
                        // may have gone while the request was out.
                        if (account) account->password.reset();
                    }
                    done(answer);
                });
            },
            [done](RecordError error) {
                // Only the message travels in the answer; the error code does not. failureOf
                // recovers it by asking refusal() again.
                Answer refused;
                refused.cut = Answer::Cut::notSent;
                refused.errorText = error.message;
                // Carried to the caller as the refusal itself.
                done(refused);
            });
    }

    // The refusal behind an answer that was not sent, else the answer's own error.
    RecordError failureOf(const Answer& answer, ErrorCode missing) {
        if (answer.cut == Answer::Cut::notSent) {
            // Asks again for the reason. If no refusal holds and there is an account, what remains
            // is that its password could not be had, which is reported as a temporary state of the
            // account.
            if (const auto refused = refusal()) return *refused;
            if (!account) return RecordError::of(ErrorCode::notAuthenticated, answer.errorText);
            return RecordError::of(ErrorCode::accountTemporarilyUnavailable, answer.errorText);
        }
        const RecordError error = errorOf(answer, missing);
        if (answer.cut == Answer::Cut::tls) {
            const QString server = account ? u' ' + account->account.filesAddress.host() + u':' + QString::number(account->account.filesAddress.port(443))
                                           : QString();
            log.error(QStringLiteral("Connexion chiffrée au serveur%1 refusée : %2. Rien n'est envoyé à ce serveur, ni le mot de passe ni les notes.")
                          .arg(server, answer.errorText));
        } else if (answer.cut != Answer::Cut::none && answer.cut != Answer::Cut::notSent && answer.cut != Answer::Cut::unreachable) {
            // Reached when a connection was made but its answer was lost, too slow or too large. A
            // server that cannot be reached at all leaves no log line here, so being offline does
            // not fill the log.
            log.error(QStringLiteral("Requête au serveur abandonnée : %1.").arg(error.message));
        }
        return error;
    }

    // --- the zone

    void propfind(const QUrl& url, int depth, std::function<void(Answer)> done) {
        // Depth 1 gives the folder and its direct children; depth 0 gives the folder alone, which
        // is enough to compare its tag.
        send("PROPFIND", url,
             {{"Depth", QByteArray::number(depth)}, {"Content-Type", "application/xml; charset=utf-8"}}, propfindBody(depth == 1),
             options.maxListingBytes, std::move(done));
    }

    // The zone's state for `then`; a failure to learn it answers `reply`.
    template <typename T>
    void withZone(Reply<T> reply, std::function<void(const std::optional<ZoneState>&)> then) {
        // The reference given to `then` lives only for the duration of that call. Code that goes
        // on asynchronously has to copy the zone first, as fetchZoneChanges does.
        listZone([reply, then](Result<std::optional<ZoneState>, RecordError> zone) {
            if (!zone) {
                reply(zone.error());
                return;
            }
            then(zone.value());
        });
    }

    // The zone as the server holds it now: its generation and listing, or none when it is missing.
    void listZone(ZoneReply reply) {
        const Clock::time_point now = Clock::now();
        // The cheapest way comes first: a listing younger than listingReuse, with no write since,
        // is answered from memory without a request. The reply is still posted, so it comes later
        // as in the other ways.
        if (known && !writtenSinceListing && now - known->listing.takenAt < options.listingReuse) {
            executor.post([reply, state = *known] { reply(std::optional<ZoneState>(state)); });
            return;
        }
        // The second way costs one small request. On a server whose folder tag follows the
        // content, an equal tag means that the records and their tags are still those in known.
        if (known && !writtenSinceListing && known->listing.tracksChanges) {
            propfind(folderURL(), 0, [this, reply](Answer answer) {
                if (!answer.answered()) {
                    // No answer at all: a whole listing would fare no better.
                    reply(failureOf(answer, ErrorCode::zoneNotFound));
                    return;
                }
                if (answer.succeeded()) {
                    auto listing = listingOf(answer.body, folderURL());
                    // `known` is tested again because it may have been dropped while the request
                    // was out. An error status, an unreadable body or another tag falls through to
                    // the whole listing, which settles what happened.
                    if (listing && known && sameVersion(listing.value().folderTag, known->listing.folderTag)) {
                        // The server has just confirmed the listing, so the period of reuse starts
                        // again from now.
                        known->listing.takenAt = Clock::now();
                        reply(std::optional<ZoneState>(*known));
                        return;
                    }
                }
                listWhole(reply);
            });
            return;
        }
        listWhole(reply);
    }

    void listWhole(ZoneReply reply) {
        propfind(folderURL(), 1, [this, reply](Answer answer) {
            // A missing folder, or a missing parent for 409, is a valid finding and not an error:
            // the reply is a success without a zone. Callers then decide between reporting a
            // deletion and answering zoneNotFound.
            if (answer.is(404) || answer.is(409)) {
                zoneGone();
                reply(std::optional<ZoneState>());
                return;
            }
            if (!answer.succeeded()) {
                reply(failureOf(answer, ErrorCode::zoneNotFound));
                return;
            }
            auto listing = listingOf(answer.body, folderURL());
            if (!listing) {
                log.error(QStringLiteral("La liste du dossier des notes envoyée par le serveur est refusée : %1.").arg(listing.error()));
                reply(RecordError::of(ErrorCode::internalError, listing.error()));
                return;
            }
            if (listing.value().ignored > 0)
                log.info(QStringLiteral("%1 entrées du dossier des notes ne sont pas des notes et sont ignorées.").arg(listing.value().ignored));
            Listing fresh = std::move(listing).value();
            fresh.takenAt = Clock::now();
            if (!fresh.hasMarker) {
                // A folder without its marker is not a zone yet: making the zone writes it.
                zoneGone();
                reply(std::optional<ZoneState>());
                return;
            }
            // The same marker tag means the same generation, so the marker need not be read. A
            // server that lists no tag for it fails the comparison, and the marker is read each
            // time. The probe must have passed as well, since only the path below runs it.
            if (known && sameVersion(known->listing.markerTag, fresh.markerTag) && probed()) {
                settle(ZoneState{known->generation, {}, std::move(fresh)}, reply);
                return;
            }
            send("GET", fileURL(markerName), {}, {}, 4096, [this, reply, fresh](Answer marker) {
                // The marker was in the listing but has gone since: the zone was removed between
                // the two requests.
                if (marker.is(404)) {
                    zoneGone();
                    reply(std::optional<ZoneState>());
                    return;
                }
                if (!marker.succeeded()) {
                    reply(failureOf(marker, ErrorCode::zoneNotFound));
                    return;
                }
                const auto generation = readMarker(marker.body);
                if (!generation) {
                    log.error(QStringLiteral("Le marqueur du dossier des notes est illisible."));
                    reply(RecordError::of(ErrorCode::internalError, QStringLiteral("le marqueur du dossier est illisible")));
                    return;
                }
                ZoneState state{*generation, marker.body, fresh};
                // The tag that came with the content names exactly the bytes in marker.body, while
                // the listed one may belong to an earlier version.
                if (isTag(marker.etag)) state.listing.markerTag = marker.etag;
                // Has to be read before the probe starts, as a probe that succeeds makes probed()
                // true and would hide that the marker was just rewritten.
                const bool probedBefore = probed();
                probe(state, [this, state, probedBefore, reply](std::optional<RecordError> refused) mutable {
                    if (refused) {
                        reply(*refused);
                        return;
                    }
                    // The probe wrote the marker again: the next listing reads its new tag.
                    if (!probedBefore) state.listing.markerTag.clear();
                    settle(std::move(state), reply);
                });
            });
        });
    }

    // The single place where a listing becomes the known state, reached after the generation is
    // known and the probe has passed.
    void settle(ZoneState state, const ZoneReply& reply) {
        // What this backend wrote before it knew the generation belongs to this one: a zone made
        // again since would have listed other tags.
        if (known && known->generation != state.generation) cache.clear();
        state.markerBytes.clear();
        known = std::move(state);
        writtenSinceListing = false;
        reply(std::optional<ZoneState>(*known));
    }

    // Cached records go together with the zone. A zone made again under the same name starts with
    // nothing known of the old one.
    void zoneGone() {
        known.reset();
        cache.clear();
    }

    // --- what the server can do

    bool probed() const {
        // Needs an account, as probeKey reads it. A probe still running counts as not probed.
        const auto probe = probes.find(probeKey());
        return probe != probes.end() && probe->second.state == Probe::State::usable;
    }

    // Learns, once per account and folder, whether the server detects conflicting writes, by
    // writing its marker with the marker's own content: a write that names another version
    // (If-Match with a tag nobody has, If-None-Match: *) must be refused, and one that names the
    // current version must go through. A server that fails this is refused, with a log line that
    // names what it lacks, and probed again after Options::probeRetry. `done` gets the refusal,
    // or nothing when writes are safe.
    void probe(const ZoneState& state, std::function<void(std::optional<RecordError>)> done) {
        const QString key = probeKey();
        const auto found = probes.find(key);
        if (found != probes.end() && found->second.state == Probe::State::usable) {
            executor.post([done] { done(std::nullopt); });
            return;
        }
        // A second caller does not start another probe on the same marker, where the two would
        // disturb each other's tags; it waits for the first one's result.
        if (found != probes.end() && found->second.state == Probe::State::running) {
            found->second.waiting.push_back([this, key, done] {
                const auto probe = probes.find(key);
                if (probe == probes.end() || probe->second.state != Probe::State::usable)
                    done(RecordError::of(ErrorCode::serverRejectedRequest, probe == probes.end() ? QString() : probe->second.lack));
                else done(std::nullopt);
            });
            return;
        }
        // A new entry starts in the running state, so refusal() lets the probe's requests through
        // and other callers join the queue.
        probes[key] = Probe{};
        // The two arguments separate a verdict from a mishap. `lack` is a fault of the server and
        // is remembered as refused; `failure` means that nothing was learned, for example a lost
        // connection, so the entry is erased and the next listing probes again. With neither, the
        // server is usable.
        const auto finish = [this, key, done](std::optional<QString> lack, std::optional<RecordError> failure) {
            auto probe = probes.find(key);
            if (probe == probes.end()) return;
            // The waiting calls are moved out first, because the entry may be erased below and
            // because `done` may itself change the probes.
            auto waiting = std::move(probe->second.waiting);
            if (failure) {
                probes.erase(probe);
            } else if (lack) {
                probe->second.state = Probe::State::refused;
                probe->second.lack = QStringLiteral("Le serveur des fichiers ne peut pas être utilisé pour synchroniser les notes : %1.").arg(*lack);
                probe->second.refusedAt = executor.now();
                log.error(probe->second.lack);
                failure = RecordError::of(ErrorCode::serverRejectedRequest, probe->second.lack);
            } else {
                probe->second.state = Probe::State::usable;
            }
            done(failure);
            for (auto& wake : waiting) wake();
        };
        if (state.listing.markerTag.isEmpty()) {
            finish(QStringLiteral("il ne donne pas d'ETag à ses fichiers, donc aucune modification ne peut être détectée"), std::nullopt);
            return;
        }
        const QByteArray bytes = state.markerBytes;
        // A random UUID between quotes is a well-formed strong tag which, for all practical
        // purposes, no file has. A server that honours If-Match must therefore answer 412.
        const QByteArray unknownTag = '"' + QUuid::createUuid().toByteArray(QUuid::Id128) + '"';
        const QList<std::pair<QByteArray, QByteArray>> json{{"Content-Type", "application/json"}};
        // 1. A write over a version nobody has must be refused.
        send("PUT", fileURL(markerName), json + QList<std::pair<QByteArray, QByteArray>>{{"If-Match", unknownTag}}, bytes, 64 * 1024,
             [this, bytes, json, finish](Answer stale) {
                 // The bytes sent are those just read from the marker, so even a server that
                 // wrongly accepts the write keeps a marker with that generation.
                 if (stale.succeeded()) return finish(QStringLiteral("il ignore l'en-tête If-Match (une écriture sur une version périmée est acceptée)"), std::nullopt);
                 // A status other than 412, such as 401 or 503, says nothing about how the server
                 // treats conditions. It is passed on as a failure and not held against the
                 // server.
                 if (!stale.is(412)) return finish(std::nullopt, failureOf(stale, ErrorCode::zoneNotFound));
                 // 2. Creating a file that exists must be refused.
                 send("PUT", fileURL(markerName), json + QList<std::pair<QByteArray, QByteArray>>{{"If-None-Match", "*"}}, bytes, 64 * 1024,
                      [this, finish](Answer existing) {
                          if (existing.succeeded()) return finish(QStringLiteral("il ignore l'en-tête If-None-Match (un fichier existant est remplacé)"), std::nullopt);
                          if (!existing.is(412)) return finish(std::nullopt, failureOf(existing, ErrorCode::zoneNotFound));
                          // 3. A write over the current version must go through.
                          probeCurrentVersion(options.strongTagTries, finish);
                      });
             });
    }

    using ProbeEnd = std::function<void(std::optional<QString>, std::optional<RecordError>)>;

    // The probe's last step: the marker's tag (once strong), then its content, then the same
    // content written with If-Match naming that tag, which must go through. The tag is read
    // before the content, so a write that goes through rewrote the very bytes it names; a 412
    // because another computer wrote the marker meanwhile starts over, at most `attempts` times.
    void probeCurrentVersion(int attempts, ProbeEnd finish) {
        // Reports a marker that other computers keep rewriting. It is given as a failure and not
        // as a lack, so the server is not marked as refused.
        const auto busy = [finish] {
            finish(std::nullopt, RecordError::of(ErrorCode::zoneBusy, QStringLiteral("le marqueur du dossier change sans cesse")));
        };
        currentTag(fileURL(markerName), [this, attempts, finish, busy](std::optional<QString> tag, std::optional<RecordError> failure) {
            if (failure) return finish(std::nullopt, failure);
            if (!tag) return finish(QStringLiteral("il ne donne pas d'ETag à ses fichiers, donc aucune modification ne peut être détectée"), std::nullopt);
            withStrongTag(fileURL(markerName), *tag, options.strongTagTries,
                          [this, attempts, finish, busy](std::optional<QString> strong, bool changed, std::optional<RecordError> failure) {
                if (failure) return finish(std::nullopt, failure);
                // With `attempts` at 3 the step starts over at most three times, counting down 2,
                // 1, 0, and thus runs four times before busy() ends it.
                if (changed) return attempts > 0 ? probeCurrentVersion(attempts - 1, finish) : busy();
                if (!strong) return finish(QStringLiteral("il ne donne que des ETag faibles, qu'aucune écriture conditionnelle n'accepte"), std::nullopt);
                send("GET", fileURL(markerName), {}, {}, 4096, [this, attempts, finish, busy, tag = *strong](Answer marker) {
                    if (!marker.succeeded()) return finish(std::nullopt, failureOf(marker, ErrorCode::zoneNotFound));
                    // Content that is not a marker is not written back, so a damaged or foreign
                    // file is left as it was found.
                    if (!readMarker(marker.body)) return finish(std::nullopt, RecordError::of(ErrorCode::internalError, QStringLiteral("le marqueur du dossier est illisible")));
                    send("PUT", fileURL(markerName), {{"Content-Type", "application/json"}, {"If-Match", opaqueOf(tag).toLatin1()}}, marker.body, 64 * 1024,
                         [this, attempts, finish, busy, tag](Answer current) {
                             if (current.succeeded()) return finish(std::nullopt, std::nullopt);
                             if (!current.is(412)) return finish(std::nullopt, failureOf(current, ErrorCode::zoneNotFound));
                             // Refused: the marker changed meanwhile, or the server honours no If-Match at all.
                             currentTag(fileURL(markerName), [this, attempts, finish, busy, tag](std::optional<QString> now, std::optional<RecordError> failure) {
                                 if (failure) return finish(std::nullopt, failure);
                                 if (now && sameVersion(*now, tag)) {
                                     // The same tag again may also be another computer's write of the same
                                     // bytes in the same second, which the server compared against halfway:
                                     // only a refusal that comes back every time is the server's way.
                                     if (attempts <= 0)
                                         return finish(QStringLiteral("il refuse toute écriture conditionnelle, même sur la version qu'il détient"), std::nullopt);
                                     return later(options.strongTagWait, [this, attempts, finish] { probeCurrentVersion(attempts - 1, finish); });
                                 }
                                 // Another tag shows that the marker really changed, so the next
                                 // round starts at once. The wait above is for the unclear case in
                                 // which the tag stayed the same.
                                 attempts > 0 ? probeCurrentVersion(attempts - 1, finish) : busy();
                             });
                         });
                });
            });
        });
    }

    // The file's tag now, from a PROPFIND of it alone; nothing when it has none.
    void currentTag(const QUrl& url, std::function<void(std::optional<QString>, std::optional<RecordError>)> done) {
        send("PROPFIND", url, {{"Depth", "0"}, {"Content-Type", "application/xml; charset=utf-8"}}, propfindBody(), options.maxListingBytes,
             [this, done](Answer answer) {
                 if (!answer.succeeded()) return done(std::nullopt, failureOf(answer, ErrorCode::zoneNotFound));
                 const auto entries = readMultistatus(answer.body);
                 // The answer has to describe one file. An unreadable body or several entries
                 // count as having no tag, while a failed request is reported as an error of its
                 // own.
                 const QString tag = entries && entries.value().size() == 1 ? entries.value().first().etag : QString();
                 done(isTag(tag) ? std::optional(tag) : std::nullopt, std::nullopt);
             });
    }

    // The file's current tag once it is strong: `tag` when it is, else its tag asked again after
    // Options::strongTagWait, at most `tries` times. `done` gets the strong tag, or nothing with
    // `changed` when the file's version changed meanwhile, or nothing when its tag stayed weak.
    void withStrongTag(const QUrl& url, const QString& tag, int tries,
                       std::function<void(std::optional<QString>, bool, std::optional<RecordError>)> done) {
        // A strong tag is answered by a posted task, so `done` does not run inside this call on
        // any path. This is also where the recursion below ends once the tag has become strong.
        if (!isWeakTag(tag)) {
            executor.post([done, tag] { done(tag, false, std::nullopt); });
            return;
        }
        if (tries <= 0) {
            executor.post([done] { done(std::nullopt, false, std::nullopt); });
            return;
        }
        later(options.strongTagWait, [this, url, tag, tries, done] {
            currentTag(url, [this, url, tag, tries, done](std::optional<QString> now, std::optional<RecordError> failure) {
                if (failure) return done(std::nullopt, false, failure);
                // W/"a1" followed by "a1" is the same version and goes on; "b2" or no tag at all
                // is reported as changed. Going on with a new tag would let the caller write over
                // a version it has not seen.
                if (!now || !sameVersion(*now, tag)) return done(std::nullopt, true, std::nullopt);
                withStrongTag(url, *now, tries - 1, done);
            });
        });
    }

    // Runs `task` on the executor after `delay`, unless this backend is gone by then.
    void later(std::chrono::milliseconds delay, std::function<void()> task) {
        // Handles of timers that have fired are removed here, at the next wait, so the list does
        // not grow with each retry.
        std::erase_if(waits, [](const TimerHandle& handle) { return !handle.isActive(); });
        waits.push_back(executor.after(delay, lifetime.guard(std::move(task))));
    }

    // --- reading records

    // Reads the records named, in parallel; `done` gets them by name, those that are gone, those
    // that could not be read (too large, or not decodable), or the first error that stopped the
    // reading.
    struct ReadOutcome {
        // A name asked for ends up in one of these three when the reading completes. Keeping gone
        // and unreadable apart matters: the first leads to a deletion, the second must not.
        std::map<QString, Record> records;
        QSet<QString> gone;
        QSet<QString> unreadable;
    };
    void readRecords(QStringList names, std::map<QString, QString> tags, std::function<void(Result<ReadOutcome, RecordError>)> done) {
        // The requests share this state through pointers, as the function returns before the
        // answers come. They need no lock because `done` of send runs on the executor.
        auto outcome = std::make_shared<ReadOutcome>();
        auto failure = std::make_shared<std::optional<RecordError>>();
        auto queue = std::make_shared<QStringList>(std::move(names));
        auto running = std::make_shared<int>(0);
        auto next = std::make_shared<std::function<void()>>();
        auto listed = std::make_shared<const std::map<QString, QString>>(std::move(tags));
        *next = [this, outcome, failure, queue, running, next, listed, done] {
            // With parallelRequests at 4 and ten names, four requests go out, and each answer
            // makes room for one more. After a failure no new request starts.
            while (!*failure && !queue->isEmpty() && *running < options.parallelRequests) {
                const QString name = queue->takeFirst();
                ++*running;
                send("GET", recordURL(name), {}, {}, options.maxRecordBytes, [this, name, outcome, failure, running, next, listed](Answer answer) {
                    --*running;
                    if (answer.is(404)) {
                        // Deleted between the listing and this request. It is no failure, since
                        // the caller takes the name out of its snapshot.
                        outcome->gone.insert(name);
                    } else if (answer.cut == Answer::Cut::tooLarge) {
                        log.error(QStringLiteral("La note %1 sur le serveur dépasse la taille permise ; elle est laissée de côté.").arg(name));
                        outcome->unreadable.insert(name);
                    } else if (!answer.succeeded()) {
                        // The first failure is kept; those that come from requests already under
                        // way add nothing.
                        if (!*failure) *failure = failureOf(answer, ErrorCode::unknownItem);
                    } else {
                        const RecordID id{name, zoneID()};
                        auto record = decodeRecord(answer.body, options.recordType, id);
                        if (!record) {
                            log.error(QStringLiteral("La note %1 sur le serveur est illisible ; elle est laissée de côté.").arg(name));
                            outcome->unreadable.insert(name);
                        } else {
                            // The tag of the answer belongs to the bytes received, so it is
                            // preferred to the listed one, which may be older. at() throws for an
                            // unknown name, so `names` must be taken from the keys of `tags`.
                            const QString tag = isTag(answer.etag) ? answer.etag : listed->at(name);
                            record->setSystemFields(SystemFields{tag, known ? known->generation : 0});
                            cache.insert_or_assign(name, Cached{tag, *record});
                            outcome->records.insert_or_assign(name, *record);
                        }
                    }
                    (*next)();
                });
            }
            // Even after a failure the end waits for the requests under way, whose callbacks still
            // use `next`. With no names at all this is true at once, and `done` runs inside the
            // call.
            if (*running == 0 && (queue->isEmpty() || *failure)) {
                // The function holds a pointer to itself, which would keep it in memory for good;
                // taking it out breaks that circle. It is moved to a local and not destroyed,
                // because it is the very code now running.
                const auto finish = std::exchange(*next, {});
                if (*failure) done(**failure);
                else done(*outcome);
                Q_UNUSED(finish);
            }
        };
        (*next)();
    }

    // The server's current version of one record, for a conflict: its tag from a PROPFIND, then
    // its content (whose own tag counts when the answer has one: the PROPFIND's may be older).
    // Gone: unknownItem.
    void readServerRecord(const QString& name, std::function<void(Result<Record, RecordError>)> done) {
        send("PROPFIND", recordURL(name), {{"Depth", "0"}, {"Content-Type", "application/xml; charset=utf-8"}}, propfindBody(),
             options.maxListingBytes, [this, name, done](Answer answer) {
                 if (answer.is(404)) {
                     done(RecordError::of(ErrorCode::unknownItem, QStringLiteral("la note n'est plus sur le serveur")));
                     return;
                 }
                 if (!answer.succeeded()) {
                     done(failureOf(answer, ErrorCode::unknownItem));
                     return;
                 }
                 auto entries = readMultistatus(answer.body);
                 const QString listed = entries && entries.value().size() == 1 ? entries.value().first().etag : QString();
                 send("GET", recordURL(name), {}, {}, options.maxRecordBytes, [this, name, listed, done](Answer content) {
                     if (content.is(404)) {
                         done(RecordError::of(ErrorCode::unknownItem, QStringLiteral("la note n'est plus sur le serveur")));
                         return;
                     }
                     if (content.cut == Answer::Cut::tooLarge) {
                         log.error(QStringLiteral("La version de la note %1 sur le serveur dépasse la taille permise.").arg(name));
                         done(RecordError::of(ErrorCode::limitExceeded, QStringLiteral("la version du serveur dépasse la taille permise")));
                         return;
                     }
                     if (!content.succeeded()) {
                         done(failureOf(content, ErrorCode::unknownItem));
                         return;
                     }
                     const QString tag = isTag(content.etag) ? content.etag : listed;
                     // A version without a tag cannot be named in If-Match, so the caller could
                     // not write over it conditionally. The code given here stops the whole
                     // request.
                     if (!isTag(tag)) {
                         done(RecordError::of(ErrorCode::internalError, QStringLiteral("le serveur ne donne pas l'ETag de sa version")));
                         return;
                     }
                     auto record = decodeRecord(content.body, options.recordType, RecordID{name, zoneID()});
                     if (!record) {
                         log.error(QStringLiteral("La version de la note %1 sur le serveur est illisible.").arg(name));
                         done(RecordError::of(ErrorCode::serverRejectedRequest, QStringLiteral("la version du serveur est illisible")));
                         return;
                     }
                     // The record goes to the caller but not into the cache. The cached copy keeps
                     // its older tag, so the next listing with the new tag has the record fetched.
                     record->setSystemFields(SystemFields{tag, known ? known->generation : 0});
                     done(*record);
                 });
             });
    }

    // --- writing records

    void saveRecord(const Record& record, std::function<void(Result<Record, RecordError>)> done) {
        const QString name = record.recordID().recordName;
        // The name becomes part of a URL, so it is checked before anything is built from it. A
        // record of another type or zone is refused as well, because the file does not store
        // either.
        if (record.recordType() != options.recordType || record.recordID().zoneID != zoneID() || !isRecordName(name + QStringLiteral(".json"))) {
            executor.post([done] { done(RecordError::of(ErrorCode::serverRejectedRequest, QStringLiteral("ce n'est pas une note de ce dossier"))); });
            return;
        }
        const QByteArray body = encodeFields(record);
        // The limit is the one used for reading. A larger file could be written but would then be
        // left aside by the next fetch as too large.
        if (body.size() > options.maxRecordBytes) {
            log.error(QStringLiteral("La note %1 dépasse la taille permise (%2 octets) ; elle n'est pas envoyée.").arg(name).arg(options.maxRecordBytes));
            executor.post([done] { done(RecordError::of(ErrorCode::limitExceeded, QStringLiteral("la note dépasse la taille permise"))); });
            return;
        }
        const QString tag = record.changeTag();
        // Three cases follow from the tag: an empty one creates the file, one from the server is
        // sent as If-Match, and an unconfirmed one cannot be sent, so the server's version is read
        // first.
        if (!isUnconfirmedTag(tag)) {
            put(record, body, tag, options.strongTagTries, done);
            return;
        }
        // Our last write of it came back without a tag: the server's version is ours only when
        // its content is what we wrote.
        readServerRecord(name, [this, record, body, tag, done](Result<Record, RecordError> server) {
            if (!server) {
                done(server.error());
                return;
            }
            // The server's record is encoded again with encodeFields, so equal fields give an
            // equal digest. A difference means that someone else wrote in between, and the answer
            // carries the server's record for the caller to merge.
            if (unconfirmedTagOf(encodeFields(server.value())) != tag) {
                done(RecordError{ErrorCode::serverRecordChanged, QStringLiteral("le serveur détient une autre version"), server.value()});
                return;
            }
            // From here the write is conditional on the tag just read, so a change made after that
            // reading is still caught by a 412.
            put(record, body, server.value().changeTag(), options.strongTagTries, done);
        });
    }

    // Writes `body` over the version `tag` names (none: a new record). A refusal because the
    // server still holds that very version under a weak tag waits for the tag to become strong
    // and tries again, at most `tries` times.
    void put(const Record& record, const QByteArray& body, const QString& tag, int tries,
             std::function<void(Result<Record, RecordError>)> done) {
        const QString name = record.recordID().recordName;
        QList<std::pair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
        // With this header the server refuses to replace an existing file. If another computer has
        // made the same record, the 412 leads to a conflict with that version instead of
        // overwriting it.
        if (tag.isEmpty()) headers.append(std::pair<QByteArray, QByteArray>("If-None-Match", "*"));
        else headers.append(std::pair<QByteArray, QByteArray>("If-Match", opaqueOf(tag).toLatin1()));
        send("PUT", recordURL(name), headers, body, 64 * 1024, [this, record, body, tag, tries, name, done](Answer answer) {
            if (answer.is(412)) {
                readServerRecord(name, [this, record, body, tag, tries, done](Result<Record, RecordError> server) {
                    if (!server) {
                        // If the file was deleted meanwhile, If-Match fails with 412 as well. The
                        // reading then finds nothing, and the save ends here as unknownItem
                        // instead of as a conflict.
                        done(server.error());
                        return;
                    }
                    const QString current = server.value().changeTag();
                    // The record has the tag "a1" and the server still lists W/"a1": same version,
                    // but the strong comparison refuses it. Waiting and sending the same request
                    // again solves that. Any other tag is a true conflict, and so is this one once
                    // the tries are used up.
                    if (isWeakTag(current) && sameVersion(current, tag) && tries > 0) {
                        later(options.strongTagWait, [this, record, body, tag, tries, done] { put(record, body, tag, tries - 1, done); });
                        return;
                    }
                    done(RecordError{ErrorCode::serverRecordChanged, QStringLiteral("le serveur détient une autre version"), server.value()});
                });
                return;
            }
            if (!answer.succeeded()) {
                const RecordError error = failureOf(answer, ErrorCode::zoneNotFound);
                // A 404 or 409 on a PUT means that the folder is missing, so what was known of the
                // zone is dropped and the next fetch has to look again.
                if (error.code == ErrorCode::zoneNotFound) zoneGone();
                done(error);
                return;
            }
            // The write went through. Without a tag in the answer, the next listing tells it.
            const QString saved = isTag(answer.etag) ? answer.etag : unconfirmedTagOf(body);
            // The version just written is cached under its new tag. When the next listing shows
            // that tag, fetchZoneChanges takes the record from here without a GET. An unconfirmed
            // tag matches no listed one, so such a record is read again.
            Record confirmed = record;
            confirmed.setSystemFields(SystemFields{saved, known ? known->generation : 0});
            cache.insert_or_assign(name, Cached{saved, confirmed});
            done(confirmed);
        });
    }

    void deleteRecord(const RecordID& id, std::function<void(Result<Ok, RecordError>)> done) {
        if (id.zoneID != zoneID() || !isRecordName(id.recordName + QStringLiteral(".json"))) {
            executor.post([done] { done(RecordError::of(ErrorCode::unknownItem, QStringLiteral("ce n'est pas une note de ce dossier"))); });
            return;
        }
        send("DELETE", recordURL(id.recordName), {}, {}, 64 * 1024, [this, name = id.recordName, done](Answer answer) {
            if (answer.succeeded()) {
                cache.erase(name);
                done(Ok{});
                return;
            }
            if (answer.is(404)) {
                // The record is gone either way, so the cached copy goes too. The caller still
                // gets unknownItem and can tell this from a deletion of its own.
                cache.erase(name);
                done(RecordError::of(ErrorCode::unknownItem, QStringLiteral("la note n'est plus sur le serveur")));
                return;
            }
            // A 409 points to the missing folder and a 404 to the missing file. The 404 has been
            // handled above, so unknownItem matters here only as the default.
            done(failureOf(answer, answer.is(409) ? ErrorCode::zoneNotFound : ErrorCode::unknownItem));
        });
    }
};
WebDavBackend::WebDavBackend(MainLoop& executor, OnlineAccountsPort& accounts, Options options, Logger log)
    : impl_(std::make_unique<Impl>(executor, accounts, std::move(options), std::move(log))) {}

WebDavBackend::~WebDavBackend() = default;

int WebDavBackend::requestCount() const { return impl_->requests; }

void WebDavBackend::setAccountChangeHandler(std::function<void()> handler) {
    Impl& d = *impl_;
    d.accountChanged = std::move(handler);
    // An empty handler also removes the registration with the accounts service, so no further
    // notice comes in.
    if (!d.accountChanged) {
        d.accounts.setChangeHandler({});
        return;
    }
    d.accounts.setChangeHandler(d.lifetime.guard([&d] {
        // A change may be a new password, so the old one is forgotten before the handler runs. The
        // account itself stays until fetchAccount looks it up again.
        if (d.account) d.account->password.reset();
        if (d.accountChanged) d.accountChanged();
    }));
}

void WebDavBackend::fetchAccount(Reply<AccountInfo> reply) {
    Impl& d = *impl_;
    d.accounts.lookUp(d.lifetime.guard([&d, reply](OnlineAccountLookup lookup) {
        AccountInfo info;
        switch (lookup.state) {
        case OnlineAccountLookup::State::available:
            if (!lookup.account) break;
            // An unchanged account keeps its password, zone and cache, so calling this often costs
            // one lookup and no new listing.
            if (!d.account || d.account->account != *lookup.account) {
                const bool sameID = d.account && d.account->account.id == lookup.account->id;
                d.account = Impl::Account{*lookup.account, std::nullopt};
                d.refusedAddress.clear();
                // Another id means another person's folder: zone, cache and waiting time no longer
                // apply. With the same id but other details, such as a new address, they are kept,
                // and the flag below forces a fresh listing.
                if (!sameID) {
                    d.zoneGone();
                    d.notBefore.reset();
                }
                d.writtenSinceListing = true;
            }
            info = AccountInfo{AccountStatus::available, lookup.account->id};
            break;
        case OnlineAccountLookup::State::none: info = AccountInfo{AccountStatus::noAccount, {}}; break;
        case OnlineAccountLookup::State::needsAttention: info = AccountInfo{AccountStatus::temporarilyUnavailable, {}}; break;
        case OnlineAccountLookup::State::unknown: info = AccountInfo{AccountStatus::couldNotDetermine, {}}; break;
        }
        if (info.status != AccountStatus::available) {
            // Only a definite "no account" clears what is known. When the service needs attention
            // or cannot tell, the account and its zone stay, so a passing trouble does not look
            // like a removal.
            if (info.status == AccountStatus::noAccount) {
                d.account.reset();
                d.zoneGone();
            } else if (d.account) {
                d.account->password.reset();
            }
        }
        d.executor.post([reply, info] { reply(info); });
    }));
}

void WebDavBackend::fetchDatabaseChanges(std::optional<ChangeToken> since, Reply<DatabaseChanges> reply) {
    Impl& d = *impl_;
    // The outer level says whether a token was given, the inner one whether the zone existed when
    // it was made.
    std::optional<std::optional<qint64>> sinceGeneration;
    if (since) {
        sinceGeneration = readDatabaseToken(*since);
        // A token that cannot be read is answered as expired. This comes before the refusal check,
        // as it needs neither an account nor the server.
        if (!sinceGeneration) {
            d.answer<DatabaseChanges>(reply, RecordError::of(ErrorCode::changeTokenExpired));
            return;
        }
    }
    if (d.answeredRefusal(reply)) return;
    d.withZone(reply, [&d, sinceGeneration, reply](const std::optional<Impl::ZoneState>& zone) {
        const std::optional<qint64> now = zone ? std::optional(zone->generation) : std::nullopt;
        DatabaseChanges changes;
        // From 42 to 77 the zone was deleted and made again, so it appears both as a deletion and
        // as modified. From 42 to none there is only the deletion. From a null token to 77, or
        // without a token, it is only modified.
        if (sinceGeneration && *sinceGeneration && (!now || *now != **sinceGeneration))
            changes.deletions.append(ZoneDeletion{d.zoneID(), ZoneDeletionReason::deleted});
        // An existing zone is listed each time, even if nothing in it changed. Finding out which
        // records changed is left to fetchZoneChanges, which compares the tags.
        if (now) changes.modifiedZoneIDs.append(d.zoneID());
        changes.token = databaseToken(now);
        reply(changes);
    });
}

void WebDavBackend::fetchZoneChanges(RecordZoneID zoneID, std::optional<ChangeToken> since, Reply<ZoneChanges> reply) {
    Impl& d = *impl_;
    if (zoneID != d.zoneID()) {
        d.answer<ZoneChanges>(reply, RecordError::of(ErrorCode::zoneNotFound));
        return;
    }
    if (d.answeredRefusal(reply)) return;
    d.withZone(reply, [&d, since, reply](const std::optional<Impl::ZoneState>& zone) {
        if (!zone) {
            reply(RecordError::of(ErrorCode::zoneNotFound));
            return;
        }
        // A copy, because the reference ends with this callback while the reading below goes on.
        const Impl::ZoneState state = *zone;
        std::optional<ZoneSnapshot> before;
        if (since) {
            before = readZoneToken(*since);
            // Tags from another generation describe a zone that no longer exists. Comparing with
            // them would report the old records as deleted from the new zone.
            if (!before || before->generation != state.generation) {
                reply(RecordError::of(ErrorCode::changeTokenExpired));
                return;
            }
        }
        QStringList toRead;
        // Records already at hand from the cache. Those read from the server join them below, and
        // the map keeps the result ordered by name.
        std::map<QString, Record> known;
        for (const auto& [name, tag] : state.listing.records) {
            // A listed tag equal to the token's means that the caller already has this version, so
            // it is left out of the answer. Without a token all records are reported.
            if (before && before->tags.contains(name) && sameVersion(before->tags.at(name), tag)) continue;
            const auto cached = d.cache.find(name);
            if (cached != d.cache.end() && sameVersion(cached->second.tag, tag)) {
                Record record = cached->second.record;
                // The cached copy may have been written before the generation was known, with 0 in
                // its place, so the current one is set here.
                record.setSystemFields(SystemFields{cached->second.tag, state.generation});
                known.insert_or_assign(name, record);
            } else {
                toRead.append(name);
            }
        }
        d.readRecords(toRead, state.listing.records, [&d, state, before, known, reply](Result<Impl::ReadOutcome, RecordError> read) mutable {
            if (!read) {
                reply(read.error());
                return;
            }
            // Unreadable records stay in the snapshot with their listed tag. They are therefore
            // not mistaken for deletions, and are not tried again until their tag changes, unless
            // the tag is empty.
            ZoneSnapshot snapshot{state.generation, state.listing.records};
            // Records that vanished during the reading must leave the snapshot before the
            // comparison below. If the old token had them, they are then reported as deleted in
            // this very answer.
            for (const QString& name : read.value().gone) snapshot.tags.erase(name);
            for (const auto& [name, record] : read.value().records) known.insert_or_assign(name, record);
            ZoneChanges changes;
            for (const auto& [name, record] : known) changes.modifications.append(record);
            for (const QString& name : read.value().unreadable) changes.unreadable.append(RecordID{name, d.zoneID()});
            // The names come from a QSet, whose order can differ from run to run; sorting makes
            // the answer the same for the same content.
            std::sort(changes.unreadable.begin(), changes.unreadable.end(),
                      [](const RecordID& a, const RecordID& b) { return a.recordName < b.recordName; });
            if (before) {
                for (const auto& [name, tag] : before->tags)
                    if (!snapshot.tags.contains(name)) changes.deletions.append(RecordDeletion{RecordID{name, d.zoneID()}, d.options.recordType});
            }
            changes.token = zoneToken(snapshot);
            reply(changes);
        });
    });
}

void WebDavBackend::modifyZones(QList<RecordZoneID> saves, QList<RecordZoneID> deletions, Reply<ZoneModifyResults> reply) {
    Impl& d = *impl_;
    if (d.answeredRefusal(reply)) return;
    // Saving a zone that is already known sends nothing to the server, so the listing stays
    // usable. A deletion or the making of a zone does change the server.
    if (!deletions.isEmpty() || !d.known) d.writtenSinceListing = true;
    auto results = std::make_shared<ZoneModifyResults>();
    // The items are handled strictly one after another, saves first. With one save and two
    // deletions, index 0 is the save and index 2 is the second deletion, so results are appended
    // in the order of the request.
    auto step = std::make_shared<std::function<void(qsizetype)>>();
    // A failure that stops the whole request answers it (false: go no further); any other is the
    // item's result in `list`.
    const auto failed = [step, reply](const RecordError& error, QList<Result<Ok, RecordError>>& list) {
        if (stopsRequest(error.code)) {
            *step = {};
            reply(error);
            return false;
        }
        list.append(error);
        return true;
    };
    *step = [&d, saves, deletions, results, step, reply, failed](qsizetype index) {
        const auto next = [step, index](auto&&...) { (*step)(index + 1); };
        if (index >= saves.size() + deletions.size()) {
            const auto done = std::exchange(*step, {});
            reply(*results);
            return;
        }
        if (index < saves.size()) {
            if (saves.at(index) != d.zoneID()) {
                results->saves.append(RecordError::of(ErrorCode::serverRejectedRequest, QStringLiteral("another zone")));
                next();
                return;
            }
            if (d.known) {
                // Seen with its marker at the last listing: there is nothing to make. Were it gone
                // since, the next write would find out and the zone would be made then.
                results->saves.append(Result<Ok, RecordError>(Ok{}));
                d.executor.post([next] { next(); });
                return;
            }
            d.send("MKCOL", d.folderURL(), {}, {}, 64 * 1024, [&d, results, next, failed](Answer made) {
                // MKCOL answers 405 when the folder already exists. That is no failure: the folder
                // may still lack its marker, which is written next.
                if (!made.succeeded() && made.status != 405) {
                    if (failed(d.failureOf(made, ErrorCode::serverRejectedRequest), results->saves)) next();
                    return;
                }
                // The marker: kept when there, written when not.
                const qint64 generation = QRandomGenerator::system()->bounded(qint64(1), largestGeneration);
                d.send("PUT", d.fileURL(WebDavBackend::markerName), {{"Content-Type", "application/json"}, {"If-None-Match", "*"}},
                       markerBytes(generation), 64 * 1024, [&d, results, next, failed](Answer marked) {
                           // A 412 means that a marker is already there, and it stays. When two
                           // computers make the zone at the same time, the first marker wins and
                           // both read the same generation at their next listing.
                           if (marked.succeeded() || marked.is(412)) {
                               results->saves.append(Result<Ok, RecordError>(Ok{}));
                           } else if (!failed(d.failureOf(marked, ErrorCode::zoneNotFound), results->saves)) {
                               return;
                           }
                           next();
                       });
            });
            return;
        }
        const RecordZoneID& zone = deletions.at(index - saves.size());
        if (zone != d.zoneID()) {
            results->deletions.append(RecordError::of(ErrorCode::zoneNotFound));
            next();
            return;
        }
        d.send("DELETE", d.folderURL(), {}, {}, 64 * 1024, [&d, results, next, failed](Answer answer) {
            if (answer.succeeded()) {
                // Deleting the folder removes the files in it, so the cached records and the
                // listing are dropped together.
                d.zoneGone();
                results->deletions.append(Result<Ok, RecordError>(Ok{}));
            } else if (!failed(d.failureOf(answer, ErrorCode::zoneNotFound), results->deletions)) {
                return;
            }
            next();
        });
    };
    (*step)(0);
}

void WebDavBackend::modifyRecords(QList<Record> saves, QList<RecordID> deletions, Reply<RecordModifyResults> reply) {
    Impl& d = *impl_;
    if (d.answeredRefusal(reply)) return;
    // A call that only deletes is not held up, since its requests carry no condition whose
    // handling would have to be known.
    if (!d.probed() && !saves.isEmpty()) {
        // Nothing is written before the server is known to refuse conflicting writes: listing the
        // zone probes it (a missing zone is not probed; the writes then find it missing).
        d.listZone([this, saves, deletions, reply](Result<std::optional<Impl::ZoneState>, RecordError> zone) {
            if (!zone) {
                reply(zone.error());
                return;
            }
            writeRecords(saves, deletions, reply);
        });
        return;
    }
    writeRecords(std::move(saves), std::move(deletions), std::move(reply));
}

void WebDavBackend::writeRecords(QList<Record> saves, QList<RecordID> deletions, Reply<RecordModifyResults> reply) {
    Impl& d = *impl_;
    // Set before the first request goes out, so that a fetch after these writes lists the folder
    // again and does not answer from the older listing.
    d.writtenSinceListing = true;
    struct Batch {
        // The answers come back in any order, so each is stored at the index of its item. The
        // slots are optional because they stay empty until then.
        QList<std::optional<Result<Record, RecordError>>> saves;
        QList<std::optional<Result<Ok, RecordError>>> deletions;
        qsizetype nextItem = 0;
        int running = 0;
        // The first error that concerns the whole request. Once it is set no further item is
        // started, and it becomes the answer.
        std::optional<RecordError> stopped;
        bool answered = false;
    };
    auto batch = std::make_shared<Batch>();
    batch->saves.resize(saves.size());
    batch->deletions.resize(deletions.size());
    const qsizetype total = saves.size() + deletions.size();
    auto pump = std::make_shared<std::function<void()>>();
    *pump = [&d, saves, deletions, batch, total, pump, reply] {
        while (!batch->stopped && batch->nextItem < total && batch->running < d.options.parallelRequests) {
            // The index is taken and the counter raised before the item starts, so that a callback
            // which calls the pump again cannot start the same item twice.
            const qsizetype index = batch->nextItem++;
            ++batch->running;
            if (index < saves.size()) {
                d.saveRecord(saves.at(index), [batch, index, pump](Result<Record, RecordError> outcome) {
                    --batch->running;
                    if (!outcome && stopsRequest(outcome.error().code) && !batch->stopped) batch->stopped = outcome.error();
                    batch->saves[index] = std::move(outcome);
                    (*pump)();
                });
            } else {
                const qsizetype at = index - saves.size();
                d.deleteRecord(deletions.at(at), [batch, at, pump](Result<Ok, RecordError> outcome) {
                    --batch->running;
                    if (!outcome && stopsRequest(outcome.error().code) && !batch->stopped) batch->stopped = outcome.error();
                    batch->deletions[at] = std::move(outcome);
                    (*pump)();
                });
            }
        }
        // The answer waits for all requests under way, also after a stop, as their callbacks still
        // write into the batch. `answered` makes sure that the reply is given once.
        if (batch->running > 0 || batch->answered) return;
        if (!batch->stopped && batch->nextItem < total) return;
        batch->answered = true;
        // The pump holds a pointer to itself; taking the function out breaks that circle. The
        // local copy keeps it alive until this call, which is running inside it, has returned.
        const auto keep = std::exchange(*pump, {});
        if (batch->stopped) {
            // A stop answers with the error alone. Results of items that had already finished are
            // not passed on, though their writes remain on the server and in the cache.
            reply(*batch->stopped);
            return;
        }
        RecordModifyResults results;
        // Each slot is filled at this point: nothing was stopped, all items were started and none
        // is still running. Reading them without a test depends on the conditions above.
        for (auto& outcome : batch->saves) results.saves.append(*outcome);
        for (auto& outcome : batch->deletions) results.deletions.append(*outcome);
        reply(results);
    };
    if (total == 0) {
        // With no items the pump would answer within this call; posting the empty result keeps the
        // reply in a later task.
        d.answer<RecordModifyResults>(reply, RecordModifyResults{});
        return;
    }
    (*pump)();
}

}  // namespace brim::records
