/*
 * Turns the bytes of an update feed into checked data and compares that data with the running
 * version. parseUpdateFeed() tests the document step by step, and the first test that fails
 * decides the UpdateCheckError. UpdateCheckResult::compare() reads the running version with the
 * same SoftwareVersion::parse() as the feed's, so both follow one set of rules. The address tests
 * are shared by the feed request and the download page. No state is kept between calls.
 */
#include "platform/qt/update_feed.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include "platform/json_reader.h"

namespace brim {

namespace {

constexpr qsizetype maximumComponentDigits = 9;  // fits in 32 bits
constexpr qsizetype maximumVersionLength = 64;

bool isLoopbackHost(const QString& host) {
    if (host == QLatin1String("localhost")) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace

std::optional<SoftwareVersion> SoftwareVersion::parse(QStringView text) {
    if (text.isEmpty() || text.size() > maximumVersionLength) return std::nullopt;
    SoftwareVersion version;
    for (QStringView part : text.split(u'.')) {
        // An empty part comes from "1..2", "1." or ".5". Nine digits give at most 999999999, so
        // the arithmetic below cannot wrap a quint32.
        if (part.isEmpty() || part.size() > maximumComponentDigits) return std::nullopt;
        quint32 value = 0;
        for (QChar c : part) {
            // A plain range test, because QChar::isDigit() also accepts the digits of other
            // scripts.
            if (c < u'0' || c > u'9') return std::nullopt;
            value = value * 10 + quint32(c.unicode() - u'0');
        }
        // Leading zeros do not count: "1.04" gives {1, 4}. Zeros at the end are dropped below
        // because a longer vector ranks higher when the common part is equal: {1, 2, 0} would be
        // newer than {1, 2}. "0.0" ends up empty, equal to "0".
        version.components_.push_back(value);
    }
    while (!version.components_.empty() && version.components_.back() == 0) version.components_.pop_back();
    version.text_ = text.toString();
    return version;
}

QString UpdateCheckError::message() const {
    switch (code) {
    case Code::feedUrlRefused:
        return QStringLiteral("L'adresse des mises à jour n'est pas une adresse https valable : « %1 ».").arg(detail);
    case Code::network:
        return QStringLiteral("Le serveur des mises à jour est injoignable (%1).").arg(detail);
    case Code::timedOut:
        return QStringLiteral("Le serveur des mises à jour ne répond pas.");
    case Code::httpStatus:
        return QStringLiteral("Le serveur des mises à jour a répondu par une erreur (HTTP %1).").arg(detail);
    case Code::redirectRefused:
        return QStringLiteral("Le serveur des mises à jour renvoie vers une adresse non sécurisée : « %1 ».").arg(detail);
    case Code::tooLarge:
        return QStringLiteral("La réponse du serveur des mises à jour est trop grande.");
    case Code::notJson:
        return QStringLiteral("La réponse du serveur des mises à jour est illisible.");
    case Code::missingField:
        return QStringLiteral("Il manque « %1 » dans la réponse du serveur des mises à jour.").arg(detail);
    case Code::badVersion:
        return QStringLiteral("La version annoncée par le serveur des mises à jour est illisible : « %1 ».").arg(detail);
    case Code::badPageUrl:
        return QStringLiteral("La page de téléchargement annoncée n'est pas une adresse https : « %1 ».").arg(detail);
    case Code::badRunningVersion:
        return QStringLiteral("Le numéro de version de Brimoleta est illisible : « %1 ».").arg(detail);
    }
    // Reached only if code holds a value outside the enumeration.
    return {};
}

bool isHttpsUrl(const QUrl& url) {
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

bool isAllowedFeedUrl(const QUrl& url) {
    if (isHttpsUrl(url)) return true;
    return url.isValid() && url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}

Result<UpdateFeed, UpdateCheckError> parseUpdateFeed(const QByteArray& document) {
    using Code = UpdateCheckError::Code;
    const auto json = readJsonDocument(document);
    if (!json || !json.value().isObject()) return UpdateCheckError{Code::notJson, {}};
    const QJsonObject object = json.value().object();

    // The version is tested before the address, so a feed with both wrong reports the version.
    const QJsonValue versionValue = object.value(QLatin1String("version"));
    if (!versionValue.isString()) return UpdateCheckError{Code::missingField, QStringLiteral("version")};
    const auto version = SoftwareVersion::parse(versionValue.toString());
    if (!version) return UpdateCheckError{Code::badVersion, versionValue.toString()};

    const QJsonValue urlValue = object.value(QLatin1String("url"));
    if (!urlValue.isString()) return UpdateCheckError{Code::missingField, QStringLiteral("url")};
    // Strict parsing makes a malformed address invalid, where the default mode would try to repair
    // it.
    const QUrl pageUrl(urlValue.toString(), QUrl::StrictMode);
    if (!isHttpsUrl(pageUrl)) return UpdateCheckError{Code::badPageUrl, urlValue.toString()};

    // Notes that are absent or not a string become an empty string, not an error.
    return UpdateFeed{*version, pageUrl, object.value(QLatin1String("notes")).toString()};
}

UpdateCheckResult UpdateCheckResult::failure(UpdateCheckError error, QString runningVersion) {
    UpdateCheckResult result;
    result.kind = Kind::failed;
    result.runningVersion = std::move(runningVersion);
    result.error = std::move(error);
    return result;
}

UpdateCheckResult UpdateCheckResult::compare(const UpdateFeed& feed, const QString& runningVersion) {
    const auto running = SoftwareVersion::parse(runningVersion);
    if (!running) return failure({UpdateCheckError::Code::badRunningVersion, runningVersion}, runningVersion);
    UpdateCheckResult result;
    result.runningVersion = runningVersion;
    result.latestVersion = feed.version.text();
    // A running version newer than the feed's counts as up to date: feed 1.4.0 against 1.5 offers
    // nothing, nor does 1.4.0 against 1.4.
    if (feed.version > *running) {
        result.kind = Kind::updateAvailable;
        result.pageUrl = feed.pageUrl;
        result.notes = feed.notes;
    } else {
        result.kind = Kind::upToDate;
    }
    return result;
}

}  // namespace brim
