#include "sync/records/webdav_backend.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QXmlStreamReader>

#include <map>

#include "platform/json_reader.h"
#include "platform/lifetime.h"

namespace brim::records {

namespace {

using Clock = std::chrono::steady_clock;

constexpr qint64 largestGeneration = (qint64(1) << 53) - 1;  // exact in a JSON number

const QString davNamespace = QStringLiteral("DAV:");

// --- HTTP answers

struct Answer {
    int status = 0;  // 0: no HTTP answer
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    QByteArray body;
    QString etag;
    std::optional<std::chrono::seconds> retryAfter;
    bool tooLarge = false;

    bool succeeded() const { return status >= 200 && status < 300; }
};

bool isStrongETag(const QString& tag) { return tag.size() >= 2 && tag.startsWith(u'"') && tag.endsWith(u'"'); }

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
    if (answer.tooLarge) return RecordError::of(ErrorCode::internalError, QStringLiteral("the server's answer is too large"));
    if (answer.status == 0) {
        switch (answer.error) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyNotFoundError:
            return RecordError::of(ErrorCode::networkUnavailable, answer.errorText);
        case QNetworkReply::SslHandshakeFailedError:
        case QNetworkReply::InsecureRedirectError:
        case QNetworkReply::TooManyRedirectsError:
            return RecordError::of(ErrorCode::serverRejectedRequest, answer.errorText);
        default: break;
        }
        return RecordError::of(ErrorCode::networkFailure, answer.errorText);
    }
    const QString text = QStringLiteral("HTTP %1").arg(answer.status);
    switch (answer.status) {
    case 401:
    case 403: return RecordError::of(ErrorCode::accountTemporarilyUnavailable, text);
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
    std::map<QString, QString> records;  // record name (UUID) -> ETag
    QString markerTag;                   // empty: no marker
    int ignored = 0;                     // entries that are not ours
    Clock::time_point takenAt{};
};

bool isRecordName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("\\A[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.json\\z"));
    return pattern.match(name).hasMatch();
}

struct PropEntry {
    QString href;
    QString etag;
    bool collection = false;
    bool found = false;  // a propstat with status 200
};

QString readText(QXmlStreamReader& xml) { return xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement).trimmed(); }

// One <propstat>: its properties count only when its status is 200.
void readPropstat(QXmlStreamReader& xml, PropEntry& entry) {
    QString etag;
    bool collection = false;
    bool ok = false;
    while (xml.readNextStartElement()) {
        if (xml.namespaceUri() != davNamespace) {
            xml.skipCurrentElement();
        } else if (xml.name() == QLatin1String("prop")) {
            while (xml.readNextStartElement()) {
                if (xml.namespaceUri() == davNamespace && xml.name() == QLatin1String("getetag")) {
                    etag = readText(xml);
                } else if (xml.namespaceUri() == davNamespace && xml.name() == QLatin1String("resourcetype")) {
                    while (xml.readNextStartElement()) {
                        if (xml.namespaceUri() == davNamespace && xml.name() == QLatin1String("collection")) collection = true;
                        xml.skipCurrentElement();
                    }
                } else {
                    xml.skipCurrentElement();
                }
            }
        } else if (xml.name() == QLatin1String("status")) {
            const QStringList parts = readText(xml).split(u' ', Qt::SkipEmptyParts);
            ok = parts.size() >= 2 && parts.at(1) == QLatin1String("200");
        } else {
            xml.skipCurrentElement();
        }
    }
    if (!ok) return;
    entry.found = true;
    if (!etag.isEmpty()) entry.etag = etag;
    entry.collection = entry.collection || collection;
}

Result<QList<PropEntry>, QString> readMultistatus(const QByteArray& body) {
    QXmlStreamReader xml(body);
    QList<PropEntry> entries;
    bool sawRoot = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::DTD) return QStringLiteral("a document type declaration in the answer");
        if (token != QXmlStreamReader::StartElement) continue;
        if (sawRoot || xml.namespaceUri() != davNamespace || xml.name() != QLatin1String("multistatus"))
            return QStringLiteral("not a multistatus answer");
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
            if (hrefs != 1) return QStringLiteral("a response without exactly one href");
            entries.append(entry);
        }
    }
    if (xml.hasError()) return QStringLiteral("malformed XML: ") + xml.errorString();
    if (!sawRoot) return QStringLiteral("an empty answer");
    return entries;
}

// The folder's entries from a PROPFIND of `folder` (its URL, ending in "/").
Result<Listing, QString> listingOf(const QByteArray& body, const QUrl& folder, Logger& log) {
    auto entries = readMultistatus(body);
    if (!entries) return entries.error();
    const QString folderPath = folder.path(QUrl::FullyDecoded);
    Listing listing;
    bool sawFolder = false;
    for (const PropEntry& entry : entries.value()) {
        const QUrl href = folder.resolved(QUrl(entry.href, QUrl::StrictMode));
        if (!href.isValid() || href.host() != folder.host()) {
            ++listing.ignored;
            continue;
        }
        QString path = href.path(QUrl::FullyDecoded);
        if (path == folderPath || path + u'/' == folderPath) {
            sawFolder = true;
            listing.folderTag = entry.found ? entry.etag : QString();
            continue;
        }
        if (!path.startsWith(folderPath)) {
            ++listing.ignored;
            continue;
        }
        const QString name = path.mid(folderPath.size());
        if (!entry.found || entry.collection || name.contains(u'/')) {
            ++listing.ignored;
            continue;
        }
        const bool marker = name == WebDavBackend::markerName;
        if (!marker && !isRecordName(name)) {
            ++listing.ignored;
            continue;
        }
        if (!isStrongETag(entry.etag)) {
            log.error(QStringLiteral("The server gives no strong ETag for %1; it is left out.").arg(name));
            ++listing.ignored;
            continue;
        }
        if (marker) listing.markerTag = entry.etag;
        else listing.records[name.chopped(5)] = entry.etag;
    }
    if (!sawFolder) return QStringLiteral("the answer does not describe the folder");
    return listing;
}

QByteArray propfindBody() {
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:getetag/><d:resourcetype/></d:prop></d:propfind>");
}

// --- tokens

ChangeToken databaseToken(std::optional<qint64> generation) {
    QJsonObject fields{{QStringLiteral("g"), generation ? QJsonValue(double(*generation)) : QJsonValue(QJsonValue::Null)}};
    return ChangeToken{QJsonDocument(fields).toJson(QJsonDocument::Compact)};
}

std::optional<qint64> integerOf(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    if (number < 1 || number > double(largestGeneration) || number != double(qint64(number))) return std::nullopt;
    return qint64(number);
}

// The generation a database token names (none: the zone was missing); nothing when it is not one.
std::optional<std::optional<qint64>> readDatabaseToken(const ChangeToken& token) {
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

struct ZoneSnapshot {
    qint64 generation = 0;
    std::map<QString, QString> tags;
};

ChangeToken zoneToken(const ZoneSnapshot& snapshot) {
    QJsonObject tags;
    for (const auto& [name, tag] : snapshot.tags) tags.insert(name, tag);
    const QJsonObject fields{{QStringLiteral("g"), double(snapshot.generation)}, {QStringLiteral("e"), tags}};
    return ChangeToken{QJsonDocument(fields).toJson(QJsonDocument::Compact)};
}

std::optional<ZoneSnapshot> readZoneToken(const ChangeToken& token) {
    const auto document = readJsonDocument(token.data);
    if (!document || !document.value().isObject()) return std::nullopt;
    const QJsonObject fields = document.value().object();
    if (fields.size() != 2 || !fields.value(QStringLiteral("e")).isObject()) return std::nullopt;
    const auto generation = integerOf(fields.value(QStringLiteral("g")));
    if (!generation) return std::nullopt;
    ZoneSnapshot snapshot{*generation, {}};
    const QJsonObject tags = fields.value(QStringLiteral("e")).toObject();
    for (auto it = tags.begin(); it != tags.end(); ++it) {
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

QByteArray WebDavBackend::encodeFields(const Record& record) {
    QJsonObject fields;
    for (auto it = record.fields().cbegin(); it != record.fields().cend(); ++it) {
        QJsonObject value;
        if (const auto* integer = std::get_if<qint64>(&it.value())) {
            value.insert(QStringLiteral("integer"), QString::number(*integer));
        } else if (const auto* bytes = std::get_if<QByteArray>(&it.value())) {
            value.insert(QStringLiteral("bytes"), QString::fromLatin1(bytes->toBase64()));
        } else {
            value.insert(QStringLiteral("date"), std::get<QDateTime>(it.value()).toUTC().toString(Qt::ISODateWithMs));
        }
        fields.insert(it.key(), value);
    }
    return QJsonDocument(fields).toJson(QJsonDocument::Compact);
}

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
            static const QRegularExpression integerPattern(QStringLiteral("\\A-?(0|[1-9][0-9]{0,18})\\z"));
            bool ok = false;
            const qint64 number = text.toLongLong(&ok);
            if (!integerPattern.match(text).hasMatch() || !ok) return std::nullopt;
            record.setField(it.key(), number);
        } else if (kind == QLatin1String("bytes")) {
            const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded || text.toLatin1() != decoded.decoded.toBase64()) return std::nullopt;
            record.setField(it.key(), decoded.decoded);
        } else if (kind == QLatin1String("date")) {
            const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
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
        Listing listing;
    };
    using ZoneReply = std::function<void(Result<std::optional<ZoneState>, RecordError>)>;

    Impl(MainLoop& executor, OnlineAccountsPort& accounts, Options options, Logger log)
        : executor(executor), accounts(accounts), options(std::move(options)), log(std::move(log)) {}

    ~Impl() {
        if (network) delete network.data();
    }

    MainLoop& executor;
    OnlineAccountsPort& accounts;
    Options options;
    Logger log;
    QPointer<QNetworkAccessManager> network;
    std::optional<Account> account;
    std::function<void()> accountChanged;
    int requests = 0;
    std::optional<Clock::time_point> notBefore;
    QString refusedAddress;  // logged once

    // What this backend knows of the zone, for the current account.
    std::optional<ZoneState> known;
    bool writtenSinceListing = true;
    std::map<QString, Cached> cache;  // record name -> the version this backend wrote or read
    LifetimeToken lifetime;           // last

    RecordZoneID zoneID() const { return RecordZoneID{options.zoneName}; }

    QNetworkAccessManager& net() {
        if (!network) {
            network = new QNetworkAccessManager();
            network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
            network->setAutoDeleteReplies(false);
            QThread* thread = QThread::currentThread();
            if (QCoreApplication::instance() && thread != QCoreApplication::instance()->thread()) {
                // On a worker, the network objects go with the worker's thread.
                QObject::connect(thread, &QThread::finished, network.data(), [n = network] { delete n.data(); }, Qt::DirectConnection);
            }
        }
        return *network;
    }

    template <typename T>
    void answer(const Reply<T>& reply, Result<T, RecordError> result) {
        executor.post([reply, result = std::move(result)] { reply(result); });
    }

    // Answers `reply` with the refusal when requests cannot go out now; true when it did.
    template <typename T>
    bool answeredRefusal(const Reply<T>& reply) {
        const auto refused = refusal();
        if (refused) answer<T>(reply, *refused);
        return refused.has_value();
    }

    QUrl folderURL() const {
        QUrl base = account->account.filesAddress;
        QString path = base.path();
        if (!path.endsWith(u'/')) base.setPath(path + u'/');
        return base.resolved(QUrl(QString::fromLatin1(QUrl::toPercentEncoding(options.zoneName)) + u'/'));
    }
    QUrl fileURL(const QString& name) const { return folderURL().resolved(QUrl(name)); }
    QUrl recordURL(const QString& recordName) const { return fileURL(recordName + QStringLiteral(".json")); }

    // Why requests cannot go to the account's address now; nothing when they can.
    std::optional<RecordError> refusal() {
        if (!account) return RecordError::of(ErrorCode::notAuthenticated, QStringLiteral("no account"));
        const QUrl& address = account->account.filesAddress;
        const QString scheme = address.scheme().toLower();
        if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && isLoopback(address.host()))) {
            const QString text = QStringLiteral("The account's files address must use https: %1 is refused.")
                                     .arg(address.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery));
            if (refusedAddress != text) {
                refusedAddress = text;
                log.error(text);
            }
            return RecordError::of(ErrorCode::serverRejectedRequest, text);
        }
        if (notBefore && executor.now() < *notBefore)
            return RecordError::of(ErrorCode::requestRateLimited, QStringLiteral("the server asked to wait"));
        return std::nullopt;
    }

    // Runs `then` once the account's password is known, or fails `failed`.
    void withPassword(std::function<void()> then, std::function<void(RecordError)> failed) {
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
            if (!account || account->account.id != id) {
                failed(RecordError::of(ErrorCode::notAuthenticated, QStringLiteral("the account changed")));
                return;
            }
            if (!password) {
                failed(RecordError::of(ErrorCode::accountTemporarilyUnavailable, QStringLiteral("no password from the account service")));
                return;
            }
            account->password = std::move(password);
            then();
        }));
    }

    // One HTTP request; `done` runs on the executor, in a later task.
    void send(const QByteArray& verb, const QUrl& url, QList<std::pair<QByteArray, QByteArray>> headers, const QByteArray& body,
              qint64 limit, std::function<void(Answer)> done) {
        withPassword(
            [this, verb, url, headers, body, limit, done] {
                QNetworkRequest request(url);
                request.setTransferTimeout(int(options.transferTimeout.count()));
                request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
                request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
                const QByteArray credentials = (account->account.userName + u':' + *account->password).toUtf8();
                request.setRawHeader("Authorization", "Basic " + credentials.toBase64());
                for (const auto& [name, value] : headers) request.setRawHeader(name, value);
                ++requests;
                QNetworkReply* reply = net().sendCustomRequest(request, verb, body);
                auto collected = std::make_shared<Answer>();
                QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, collected, limit] {
                    if (collected->tooLarge) return;
                    if (collected->body.size() + reply->bytesAvailable() > limit) {
                        collected->tooLarge = true;
                        collected->body.clear();
                        reply->abort();
                        return;
                    }
                    collected->body += reply->readAll();
                });
                QObject::connect(reply, &QNetworkReply::finished, reply,
                                 [this, reply, collected, limit, done, alive = lifetime.weak()] {
                                     reply->deleteLater();
                                     if (!alive) return;
                                     Answer answer = std::move(*collected);
                                     if (!answer.tooLarge) {
                                         answer.body += reply->readAll();
                                         if (answer.body.size() > limit) {
                                             answer.tooLarge = true;
                                             answer.body.clear();
                                         }
                                     }
                                     answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                                     answer.error = reply->error();
                                     answer.errorText = reply->errorString();
                                     answer.etag = QString::fromLatin1(reply->rawHeader("ETag"));
                                     if (answer.status == 429 || answer.status == 503) {
                                         answer.retryAfter = parseRetryAfter(reply->rawHeader("Retry-After"));
                                         if (answer.retryAfter) notBefore = executor.now() + *answer.retryAfter;
                                     }
                                     if (answer.status == 401 || answer.status == 403) {
                                         if (account) account->password.reset();
                                     }
                                     executor.post(lifetime.guard([done, answer] { done(answer); }));
                                 });
            },
            [done](RecordError error) {
                Answer refused;
                refused.status = -1;
                refused.errorText = error.message;
                refused.error = QNetworkReply::UnknownNetworkError;
                // Carried to the caller as the refusal itself.
                done(refused);
            });
    }

    // The refusal behind an answer of status -1 (made by `send` without a request), else the
    // answer's own error.
    RecordError failureOf(const Answer& answer, ErrorCode missing) {
        if (answer.status == -1) {
            if (const auto refused = refusal()) return *refused;
            if (!account) return RecordError::of(ErrorCode::notAuthenticated, answer.errorText);
            return RecordError::of(ErrorCode::accountTemporarilyUnavailable, answer.errorText);
        }
        return errorOf(answer, missing);
    }

    // --- the zone

    void propfind(const QUrl& url, int depth, std::function<void(Answer)> done) {
        send("PROPFIND", url,
             {{"Depth", QByteArray::number(depth)}, {"Content-Type", "application/xml; charset=utf-8"}}, propfindBody(),
             options.maxListingBytes, std::move(done));
    }

    // The zone's state for `then`; a failure to learn it answers `reply`.
    template <typename T>
    void withZone(Reply<T> reply, std::function<void(const std::optional<ZoneState>&)> then) {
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
        if (known && !writtenSinceListing && now - known->listing.takenAt < options.listingReuse) {
            executor.post([reply, state = *known] { reply(std::optional<ZoneState>(state)); });
            return;
        }
        if (known && !writtenSinceListing && account->account.tracksFolderChanges && !known->listing.folderTag.isEmpty()) {
            propfind(folderURL(), 0, [this, reply](Answer answer) {
                if (answer.status <= 0) {
                    // No answer at all: a whole listing would fare no better.
                    reply(failureOf(answer, ErrorCode::zoneNotFound));
                    return;
                }
                if (answer.succeeded()) {
                    auto listing = listingOf(answer.body, folderURL(), log);
                    if (listing && known && listing.value().folderTag == known->listing.folderTag) {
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
            if (answer.status == 404 || answer.status == 409) {
                zoneGone();
                reply(std::optional<ZoneState>());
                return;
            }
            if (!answer.succeeded() && answer.status != 207) {
                reply(failureOf(answer, ErrorCode::zoneNotFound));
                return;
            }
            auto listing = listingOf(answer.body, folderURL(), log);
            if (!listing) {
                log.error(QStringLiteral("The server's listing of the notes folder was refused: %1").arg(listing.error()));
                reply(RecordError::of(ErrorCode::internalError, listing.error()));
                return;
            }
            if (listing.value().ignored > 0)
                log.info(QStringLiteral("%1 entries of the notes folder are not notes and were ignored.").arg(listing.value().ignored));
            Listing fresh = std::move(listing).value();
            fresh.takenAt = Clock::now();
            if (fresh.markerTag.isEmpty()) {
                // A folder without its marker is not a zone yet: making the zone writes it.
                zoneGone();
                reply(std::optional<ZoneState>());
                return;
            }
            if (known && known->listing.markerTag == fresh.markerTag) {
                settle(ZoneState{known->generation, std::move(fresh)}, reply);
                return;
            }
            send("GET", fileURL(markerName), {}, {}, 4096, [this, reply, fresh](Answer marker) {
                if (marker.status == 404) {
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
                    log.error(QStringLiteral("The notes folder's marker does not decode."));
                    reply(RecordError::of(ErrorCode::internalError, QStringLiteral("the zone's marker does not decode")));
                    return;
                }
                settle(ZoneState{*generation, fresh}, reply);
            });
        });
    }

    void settle(ZoneState state, const ZoneReply& reply) {
        // What this backend wrote before it knew the generation belongs to this one: a zone made
        // again since would have listed other ETags.
        if (known && known->generation != state.generation) cache.clear();
        known = std::move(state);
        writtenSinceListing = false;
        reply(std::optional<ZoneState>(*known));
    }

    void zoneGone() {
        known.reset();
        cache.clear();
    }

    // --- reading records

    // Reads the records named, in parallel; `done` gets them by name (absent: gone or undecodable,
    // then `undecodable` tells which) or the first error that stopped the reading.
    struct ReadOutcome {
        std::map<QString, Record> records;
        QSet<QString> gone;
    };
    void readRecords(QStringList names, std::map<QString, QString> tags, std::function<void(Result<ReadOutcome, RecordError>)> done) {
        auto outcome = std::make_shared<ReadOutcome>();
        auto failure = std::make_shared<std::optional<RecordError>>();
        auto queue = std::make_shared<QStringList>(std::move(names));
        auto running = std::make_shared<int>(0);
        auto next = std::make_shared<std::function<void()>>();
        auto listed = std::make_shared<const std::map<QString, QString>>(std::move(tags));
        *next = [this, outcome, failure, queue, running, next, listed, done] {
            while (!*failure && !queue->isEmpty() && *running < options.parallelRequests) {
                const QString name = queue->takeFirst();
                ++*running;
                send("GET", recordURL(name), {}, {}, options.maxRecordBytes, [this, name, outcome, failure, running, next, listed](Answer answer) {
                    --*running;
                    if (answer.status == 404) {
                        outcome->gone.insert(name);
                    } else if (!answer.succeeded()) {
                        const RecordError error = failureOf(answer, ErrorCode::unknownItem);
                        if (answer.tooLarge) {
                            log.error(QStringLiteral("The note %1 on the server is too large; it is skipped.").arg(name));
                        } else if (!*failure) {
                            *failure = error;
                        }
                    } else {
                        const RecordID id{name, zoneID()};
                        auto record = decodeRecord(answer.body, options.recordType, id);
                        if (!record) {
                            log.error(QStringLiteral("The note %1 on the server does not decode; it is skipped.").arg(name));
                        } else {
                            const QString tag = isStrongETag(answer.etag) ? answer.etag : listed->at(name);
                            record->setSystemFields(SystemFields{tag, known ? known->generation : 0});
                            cache.insert_or_assign(name, Cached{tag, *record});
                            outcome->records.insert_or_assign(name, *record);
                        }
                    }
                    (*next)();
                });
            }
            if (*running == 0 && (queue->isEmpty() || *failure)) {
                const auto finish = std::exchange(*next, {});
                if (*failure) done(**failure);
                else done(*outcome);
                Q_UNUSED(finish);
            }
        };
        (*next)();
    }

    // The server's current version of one record, for a conflict: its ETag from a PROPFIND, then
    // its content. Gone: unknownItem.
    void readServerRecord(const QString& name, std::function<void(Result<Record, RecordError>)> done) {
        send("PROPFIND", recordURL(name), {{"Depth", "0"}, {"Content-Type", "application/xml; charset=utf-8"}}, propfindBody(),
             options.maxListingBytes, [this, name, done](Answer answer) {
                 if (answer.status == 404) {
                     done(RecordError::of(ErrorCode::unknownItem, QStringLiteral("the record is gone")));
                     return;
                 }
                 if (!answer.succeeded()) {
                     done(failureOf(answer, ErrorCode::unknownItem));
                     return;
                 }
                 auto entries = readMultistatus(answer.body);
                 if (!entries || entries.value().size() != 1 || !isStrongETag(entries.value().first().etag)) {
                     done(RecordError::of(ErrorCode::internalError, QStringLiteral("no ETag for the server's version")));
                     return;
                 }
                 const QString tag = entries.value().first().etag;
                 send("GET", recordURL(name), {}, {}, options.maxRecordBytes, [this, name, tag, done](Answer content) {
                     if (content.status == 404) {
                         done(RecordError::of(ErrorCode::unknownItem, QStringLiteral("the record is gone")));
                         return;
                     }
                     if (!content.succeeded()) {
                         done(failureOf(content, ErrorCode::unknownItem));
                         return;
                     }
                     auto record = decodeRecord(content.body, options.recordType, RecordID{name, zoneID()});
                     if (!record) {
                         log.error(QStringLiteral("The note %1 on the server does not decode.").arg(name));
                         done(RecordError::of(ErrorCode::serverRejectedRequest, QStringLiteral("the server's version does not decode")));
                         return;
                     }
                     const QString current = isStrongETag(content.etag) ? content.etag : tag;
                     record->setSystemFields(SystemFields{current, known ? known->generation : 0});
                     done(*record);
                 });
             });
    }

    // --- writing records

    void saveRecord(const Record& record, std::function<void(Result<Record, RecordError>)> done) {
        const QString name = record.recordID().recordName;
        if (record.recordType() != options.recordType || record.recordID().zoneID != zoneID() || !isRecordName(name + QStringLiteral(".json"))) {
            executor.post([done] { done(RecordError::of(ErrorCode::serverRejectedRequest, QStringLiteral("not a record of this zone"))); });
            return;
        }
        const QByteArray body = encodeFields(record);
        QList<std::pair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
        if (record.changeTag().isEmpty()) headers.append(std::pair<QByteArray, QByteArray>("If-None-Match", "*"));
        else headers.append(std::pair<QByteArray, QByteArray>("If-Match", record.changeTag().toLatin1()));
        send("PUT", recordURL(name), headers, body, 64 * 1024, [this, record, name, done](Answer answer) {
            if (answer.status == 412) {
                readServerRecord(name, [done](Result<Record, RecordError> server) {
                    if (!server) {
                        done(server.error());
                        return;
                    }
                    done(RecordError{ErrorCode::serverRecordChanged, QStringLiteral("the server holds another version"), server.value()});
                });
                return;
            }
            if (!answer.succeeded()) {
                const RecordError error = failureOf(answer, ErrorCode::zoneNotFound);
                if (error.code == ErrorCode::zoneNotFound) zoneGone();
                done(error);
                return;
            }
            const auto confirm = [this, record, name, done](const QString& tag) {
                Record saved = record;
                saved.setSystemFields(SystemFields{tag, known ? known->generation : 0});
                cache.insert_or_assign(name, Cached{tag, saved});
                done(saved);
            };
            if (isStrongETag(answer.etag)) {
                confirm(answer.etag);
                return;
            }
            // No ETag with the answer: ask for it.
            send("PROPFIND", recordURL(name), {{"Depth", "0"}, {"Content-Type", "application/xml; charset=utf-8"}}, propfindBody(),
                 options.maxListingBytes, [this, confirm, done](Answer found) {
                     auto entries = found.succeeded() ? readMultistatus(found.body) : Result<QList<PropEntry>, QString>(QString());
                     if (!entries || entries.value().size() != 1 || !isStrongETag(entries.value().first().etag)) {
                         done(RecordError::of(ErrorCode::networkFailure, QStringLiteral("the saved version's ETag is unknown")));
                         return;
                     }
                     confirm(entries.value().first().etag);
                 });
        });
    }

    void deleteRecord(const RecordID& id, std::function<void(Result<Ok, RecordError>)> done) {
        if (id.zoneID != zoneID() || !isRecordName(id.recordName + QStringLiteral(".json"))) {
            executor.post([done] { done(RecordError::of(ErrorCode::unknownItem, QStringLiteral("not a record of this zone"))); });
            return;
        }
        send("DELETE", recordURL(id.recordName), {}, {}, 64 * 1024, [this, name = id.recordName, done](Answer answer) {
            if (answer.succeeded()) {
                cache.erase(name);
                done(Ok{});
                return;
            }
            if (answer.status == 404) {
                cache.erase(name);
                done(RecordError::of(ErrorCode::unknownItem, QStringLiteral("no such record")));
                return;
            }
            done(failureOf(answer, answer.status == 409 ? ErrorCode::zoneNotFound : ErrorCode::unknownItem));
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
    if (!d.accountChanged) {
        d.accounts.setChangeHandler({});
        return;
    }
    d.accounts.setChangeHandler(d.lifetime.guard([&d] {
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
            if (!d.account || d.account->account != *lookup.account) {
                const bool sameID = d.account && d.account->account.id == lookup.account->id;
                d.account = Impl::Account{*lookup.account, std::nullopt};
                d.refusedAddress.clear();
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
    std::optional<std::optional<qint64>> sinceGeneration;
    if (since) {
        sinceGeneration = readDatabaseToken(*since);
        if (!sinceGeneration) {
            d.answer<DatabaseChanges>(reply, RecordError::of(ErrorCode::changeTokenExpired));
            return;
        }
    }
    if (d.answeredRefusal(reply)) return;
    d.withZone(reply, [&d, sinceGeneration, reply](const std::optional<Impl::ZoneState>& zone) {
        const std::optional<qint64> now = zone ? std::optional(zone->generation) : std::nullopt;
        DatabaseChanges changes;
        if (sinceGeneration && *sinceGeneration && (!now || *now != **sinceGeneration))
            changes.deletions.append(ZoneDeletion{d.zoneID(), ZoneDeletionReason::deleted});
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
        const Impl::ZoneState state = *zone;
        std::optional<ZoneSnapshot> before;
        if (since) {
            before = readZoneToken(*since);
            if (!before || before->generation != state.generation) {
                reply(RecordError::of(ErrorCode::changeTokenExpired));
                return;
            }
        }
        QStringList toRead;
        std::map<QString, Record> known;
        for (const auto& [name, tag] : state.listing.records) {
            if (before && before->tags.contains(name) && before->tags.at(name) == tag) continue;
            const auto cached = d.cache.find(name);
            if (cached != d.cache.end() && cached->second.tag == tag) {
                Record record = cached->second.record;
                record.setSystemFields(SystemFields{tag, state.generation});
                known.insert_or_assign(name, record);
            }
            else toRead.append(name);
        }
        d.readRecords(toRead, state.listing.records, [&d, state, before, known, reply](Result<Impl::ReadOutcome, RecordError> read) mutable {
            if (!read) {
                reply(read.error());
                return;
            }
            ZoneSnapshot snapshot{state.generation, state.listing.records};
            for (const QString& name : read.value().gone) snapshot.tags.erase(name);
            for (const auto& [name, record] : read.value().records) known.insert_or_assign(name, record);
            ZoneChanges changes;
            for (const auto& [name, record] : known) changes.modifications.append(record);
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
    if (!deletions.isEmpty() || !d.known) d.writtenSinceListing = true;
    auto results = std::make_shared<ZoneModifyResults>();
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
                if (!made.succeeded() && made.status != 405) {
                    if (failed(d.failureOf(made, ErrorCode::serverRejectedRequest), results->saves)) next();
                    return;
                }
                // The marker: kept when there, written when not.
                const qint64 generation = QRandomGenerator::system()->bounded(qint64(1), largestGeneration);
                d.send("PUT", d.fileURL(WebDavBackend::markerName), {{"Content-Type", "application/json"}, {"If-None-Match", "*"}},
                       markerBytes(generation), 64 * 1024, [&d, results, next, failed](Answer marked) {
                           if (marked.succeeded() || marked.status == 412) {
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
    d.writtenSinceListing = true;
    struct Batch {
        QList<std::optional<Result<Record, RecordError>>> saves;
        QList<std::optional<Result<Ok, RecordError>>> deletions;
        qsizetype nextItem = 0;
        int running = 0;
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
        if (batch->running > 0 || batch->answered) return;
        if (!batch->stopped && batch->nextItem < total) return;
        batch->answered = true;
        const auto keep = std::exchange(*pump, {});
        if (batch->stopped) {
            reply(*batch->stopped);
            return;
        }
        RecordModifyResults results;
        for (auto& outcome : batch->saves) results.saves.append(*outcome);
        for (auto& outcome : batch->deletions) results.deletions.append(*outcome);
        reply(results);
    };
    if (total == 0) {
        d.answer<RecordModifyResults>(reply, RecordModifyResults{});
        return;
    }
    (*pump)();
}

}  // namespace brim::records
