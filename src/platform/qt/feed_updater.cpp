/*
 * Checks a feed for a newer version of the application, on request or on a timer, with at most one
 * transfer at a time. A check passes from beginCheck through the reply's signals to
 * requestFinished, which turns the outcome into a result for finishCheck to present or log.
 * request_ marks the check in flight: it blocks a second one and feeds into canCheck_. The
 * settings, the feed address and the date of the last check live in the user defaults. Nothing is
 * checked before startUpdater has been called.
 */
#include "platform/qt/feed_updater.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <utility>

#include "platform/qt/update_result_dialog.h"

namespace brim {

namespace {

constexpr int maximumRedirects = 5;

QString keyOf(const char* key) { return QString::fromLatin1(key); }

// A missing or unreadable date gives nothing, which isCheckDue takes as due, so a damaged entry
// cannot hold checks back.
std::optional<QDateTime> readDate(const UserDefaults& defaults) {
    const auto bytes = defaults.data(keyOf(FeedUpdater::lastCheckKey));
    if (!bytes) return std::nullopt;
    const QDateTime date = QDateTime::fromString(QString::fromUtf8(*bytes), Qt::ISODate);
    if (!date.isValid()) return std::nullopt;
    return date.toUTC();
}

// The stored feed address as text, for the log; the default when nothing is stored.
QString storedFeedUrlText(const UserDefaults& defaults) {
    const QString key = keyOf(FeedUpdater::feedUrlKey);
    if (!defaults.contains(key)) return QString::fromLatin1(FeedUpdater::defaultFeedUrl);
    const auto bytes = defaults.data(key);
    return bytes ? QString::fromUtf8(*bytes).trimmed() : QString();
}

// What went wrong with the transfer, in French: Qt's own description is English and names
// internals ("Host ... not found").
QString networkFailure(const QNetworkReply& reply) {
    // After a redirect, url() is the address reached last, so the message names the host that
    // failed and not the one first asked.
    const QString host = reply.url().host();
    switch (reply.error()) {
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("adresse %1 introuvable").arg(host);
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("connexion refusée par %1").arg(host);
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("connexion fermée par %1").arg(host);
    case QNetworkReply::TimeoutError:
        return QStringLiteral("délai de connexion dépassé");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("connexion sécurisée impossible avec %1").arg(host);
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("réseau indisponible");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QStringLiteral("le proxy ne laisse pas passer la demande");
    default:
        return QStringLiteral("erreur réseau %1").arg(int(reply.error()));
    }
}

}  // namespace

// The check in flight.
struct FeedUpdater::Request {
    // Not owned through this pointer: requestFinished or the updater's destructor schedules its
    // deletion.
    QNetworkReply* reply = nullptr;
    bool userInitiated = false;
    std::optional<UpdateCheckError> abortReason;  // set when the updater broke the transfer off
    TimerHandle timeout;
};

FeedUpdater::FeedUpdater(UserDefaults& defaults, MainLoop& loop, Options options)
    : defaults_(defaults),
      loop_(loop),
      options_(std::move(options)),
      log_(QStringLiteral("updates"), options_.log),
      network_(options_.network ? options_.network : new QNetworkAccessManager(this)),
      automaticChecks_(defaults.boolValue(keyOf(automaticChecksKey)).value_or(true)),
      lastCheck_(readDate(defaults)) {
    if (!options_.present) options_.present = showUpdateResultDialog;
}

// Disconnects before aborting, because abort() emits finished at once and would otherwise run
// requestFinished on an updater being destroyed.
FeedUpdater::~FeedUpdater() {
    if (!request_) return;
    QNetworkReply* reply = std::exchange(request_, nullptr)->reply;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void FeedUpdater::startUpdater() {
    if (started_) return;
    started_ = true;
    // A refused address is logged but the timers start all the same: the address is read again at
    // each poll, so a corrected one is picked up without a restart.
    if (!feedUrl()) log_.error(QStringLiteral("Adresse des mises à jour refusée : « %1 »").arg(storedFeedUrlText(defaults_)));
    refreshCanCheck();
    firstCheck_ = loop_.after(firstCheckDelay, lifetime_.guard([this] { scheduledCheck(); }));
    poll_ = loop_.every(schedulePollInterval, std::chrono::minutes(5), lifetime_.guard([this] { scheduledCheck(); }));
}

// Takes effect at the next poll: turning it on starts no check at once, and turning it off does
// not stop one already running.
void FeedUpdater::setAutomaticallyChecksForUpdates(bool on) {
    if (on == automaticChecks_) return;
    automaticChecks_ = on;
    defaults_.setBool(keyOf(automaticChecksKey), on);
    Q_EMIT automaticallyChecksForUpdatesChanged(on);
}

void FeedUpdater::checkForUpdates() {
    if (!started_) return;
    if (request_) {
        // The running check is taken over instead of starting another: its result will now be
        // shown even if it was begun by the timer and finds nothing new.
        request_->userInitiated = true;
        return;
    }
    beginCheck(true);
}

std::optional<QUrl> FeedUpdater::feedUrl() const {
    const QString key = keyOf(feedUrlKey);
    // An entry that exists but cannot be read as data is refused; it does not fall back to the
    // default address.
    if (defaults_.contains(key) && !defaults_.data(key)) return std::nullopt;
    const QUrl url(storedFeedUrlText(defaults_), QUrl::StrictMode);
    if (!isAllowedFeedUrl(url)) return std::nullopt;
    return url;
}

void FeedUpdater::scheduledCheck() {
    // Refreshed first, since the stored address may have changed since the last poll. canCheck_ is
    // also false during a transfer, which keeps a timer from starting a second one.
    refreshCanCheck();
    if (!automaticChecks_ || !canCheck_ || !isCheckDue()) return;
    beginCheck(false);
}

bool FeedUpdater::isCheckDue() const {
    if (!lastCheck_) return true;
    const QDateTime current = now();
    // A last check in the future means the clock was set back. With 10:00 stored and 09:00 now,
    // the check is due at once instead of waiting for the clock to catch up.
    return *lastCheck_ > current || lastCheck_->secsTo(current) >= checkInterval.count();
}

// Callers must make sure that no check is in flight, as request_ is replaced here. A refused
// address ends the check without a transfer and leaves the last check date as it was.
void FeedUpdater::beginCheck(bool userInitiated) {
    const auto url = feedUrl();
    if (!url) {
        finishCheck(UpdateCheckResult::failure({UpdateCheckError::Code::feedUrlRefused, storedFeedUrlText(defaults_)},
                                               options_.runningVersion),
                    userInitiated);
        return;
    }

    QNetworkRequest request(*url);
    // With this policy Qt holds each redirect until redirectAllowed is emitted, which the
    // redirected handler below does only for an accepted target.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(maximumRedirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Brimoleta/") + options_.runningVersion);
    request.setRawHeader("Accept", "application/json");

    request_ = std::make_unique<Request>();
    request_->userInitiated = userInitiated;
    QNetworkReply* reply = network_->get(request);
    request_->reply = reply;
    // One limit for the whole transfer, redirects included; it is not restarted when data arrives.
    request_->timeout = loop_.after(requestTimeout, lifetime_.guard([this] {
        abortRequest({UpdateCheckError::Code::timedOut, {}});
    }));

    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl& target) {
        // The target may be relative: a bare path takes the scheme and host of the current address
        // before it is judged.
        const QUrl resolved = reply->url().resolved(target);
        if (isHttpsUrl(resolved)) {
            Q_EMIT reply->redirectAllowed();
        } else {
            abortRequest({UpdateCheckError::Code::redirectRefused, resolved.toString()});
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        // An announced length over the limit stops the transfer early. When the length is unknown,
        // total is -1 and only the bytes received count.
        if (received > maximumFeedSize || total > maximumFeedSize) abortRequest({UpdateCheckError::Code::tooLarge, {}});
    });
    connect(reply, &QNetworkReply::finished, this, [this] { requestFinished(); });
    refreshCanCheck();
}

// The first reason wins. It is stored before abort(), which runs requestFinished before returning;
// request_ is gone by then and must not be used afterwards.
void FeedUpdater::abortRequest(UpdateCheckError reason) {
    if (!request_ || request_->abortReason) return;
    request_->abortReason = std::move(reason);
    request_->reply->abort();  // finishes the reply at once
}

void FeedUpdater::requestFinished() {
    if (!request_) return;
    // Taken out of the member first, so that refreshCanCheck and whatever the signals or the
    // dialog start see no check in flight.
    const std::unique_ptr<Request> request = std::move(request_);
    QNetworkReply* reply = request->reply;
    reply->deleteLater();

    using Code = UpdateCheckError::Code;
    const auto failed = [&](UpdateCheckError error) {
        return UpdateCheckResult::failure(std::move(error), options_.runningVersion);
    };
    // 0 when no HTTP response came. The order of the tests matters: an abort also sets a network
    // error, and so does a status such as 404, so the more precise cause is looked at first. An
    // error left over with a 2xx status means the transfer broke after the response had begun.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    UpdateCheckResult result;
    if (request->abortReason) {
        result = failed(*request->abortReason);
    } else if (status == 0) {
        result = failed({Code::network, networkFailure(*reply)});
    } else if (status < 200 || status > 299) {
        result = failed({Code::httpStatus, QString::number(status)});
    } else if (reply->error() != QNetworkReply::NoError) {
        result = failed({Code::network, networkFailure(*reply)});
    } else {
        // One byte more than allowed is asked for, to tell a body of exactly the maximum size from
        // a longer one.
        const QByteArray body = reply->read(maximumFeedSize + 1);
        if (body.size() > maximumFeedSize) {
            result = failed({Code::tooLarge, {}});
        } else {
            const auto feed = parseUpdateFeed(body);
            result = feed ? UpdateCheckResult::compare(feed.value(), options_.runningVersion) : failed(feed.error());
        }
    }
    // Failures count as checks too, so after one the timer waits the full interval again. All
    // state is settled before finishCheck, which may open a dialog.
    setLastCheck(now());
    refreshCanCheck();
    finishCheck(result, request->userInitiated);
}

// A check begun by the timer stays quiet unless it finds an update: a failure goes to the log, and
// being up to date is not mentioned.
void FeedUpdater::finishCheck(const UpdateCheckResult& result, bool userInitiated) {
    if (userInitiated || result.kind == UpdateCheckResult::Kind::updateAvailable) {
        options_.present(result);
    } else if (result.kind == UpdateCheckResult::Kind::failed && result.error) {
        log_.error(QStringLiteral("Recherche automatique de mise à jour impossible : ") + result.error->message());
    }
}

void FeedUpdater::setLastCheck(const QDateTime& date) {
    if (lastCheck_ == date) return;
    lastCheck_ = date;
    defaults_.setData(keyOf(lastCheckKey), date.toString(Qt::ISODate).toUtf8());
    Q_EMIT lastUpdateCheckDateChanged(date);
}

// The cached answer is recomputed only at the start, at each timer check and when a transfer
// begins or ends, and the signal is sent only when it changes.
void FeedUpdater::refreshCanCheck() {
    const bool can = started_ && !request_ && feedUrl().has_value();
    if (can == canCheck_) return;
    canCheck_ = can;
    Q_EMIT canCheckForUpdatesChanged(can);
}

// For example 12:00:07.950 becomes 12:00:07.000, so a date held in memory equals the same date
// read back from the defaults.
QDateTime FeedUpdater::now() const {
    QDateTime current = options_.clock ? options_.clock() : QDateTime::currentDateTimeUtc();
    current = current.toUTC();
    // Whole seconds: the stored form keeps no more.
    return current.addMSecs(-current.time().msec());
}

}  // namespace brim
