#pragma once
// The update feed: a small JSON document on the publisher's site that names the newest version
// and the page where it can be downloaded.
//
//     {"version": "1.4.0", "url": "https://ovandel.com/brimoleta/", "notes": "Ce qui change"}
//
// "version" (required): dotted decimal components, compared numerically ("1.10" is newer than
// "1.9", "1.2" and "1.2.0" are the same version); anything else is refused.
// "url" (required): the download page, an https address. The application only shows it and offers
// to open it in the browser; it never downloads anything from it.
// "notes" (optional): a short plain text shown with the offer.
// Other members are ignored, so the feed can grow.

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <compare>
#include <optional>
#include <vector>

#include "platform/result.h"

namespace brim {

// A version number made of dotted decimal components, "1.10.2". Each component is 1 to 9 ASCII
// digits; there is no sign, no blank, no suffix ("1.2-beta" is refused). Missing components count
// as zeros.
class SoftwareVersion {
public:
    static std::optional<SoftwareVersion> parse(QStringView text);

    // The text it was read from.
    const QString& text() const { return text_; }

    friend std::strong_ordering operator<=>(const SoftwareVersion& a, const SoftwareVersion& b) {
        return a.components_ <=> b.components_;
    }
    friend bool operator==(const SoftwareVersion& a, const SoftwareVersion& b) { return a.components_ == b.components_; }

private:
    QString text_;
    std::vector<quint32> components_;  // trailing zeros dropped, so that 1.2 and 1.2.0 compare equal
};

// Why a check gave no answer.
struct UpdateCheckError {
    enum class Code {
        feedUrlRefused,      // the feed address is missing, malformed or not https
        network,             // the server could not be reached or the transfer broke off
        timedOut,            // the server did not answer in time
        httpStatus,          // the server answered with a status other than 2xx
        redirectRefused,     // the server sent us on to an address that is not https
        tooLarge,            // the answer is larger than any feed
        notJson,             // the answer is not a JSON object
        missingField,        // "version" or "url" is missing or not a text
        badVersion,          // "version" is not a dotted decimal version
        badPageUrl,          // "url" is not an https address
        badRunningVersion,   // this build's own version number cannot be read
    };
    Code code = Code::network;
    QString detail;  // the part the message quotes: an address, a status, a field, a version

    // A short French sentence for the user and the log.
    QString message() const;

    friend bool operator==(const UpdateCheckError&, const UpdateCheckError&) = default;
};

struct UpdateFeed {
    SoftwareVersion version;
    QUrl pageUrl;
    QString notes;
};

// Whether a check may fetch the feed from `url`: an https address with a host, or a plain http
// address on this machine (localhost or a loopback IP address), which only a local test server
// uses. Nothing else is ever requested.
bool isAllowedFeedUrl(const QUrl& url);
// An https address with a host: the only kind of address a feed request may be redirected to,
// and the only kind of download page the application opens.
bool isHttpsUrl(const QUrl& url);

// Reads the feed document.
Result<UpdateFeed, UpdateCheckError> parseUpdateFeed(const QByteArray& document);

// The outcome of one check.
struct UpdateCheckResult {
    enum class Kind { updateAvailable, upToDate, failed };
    Kind kind = Kind::failed;
    QString runningVersion;  // this build's version
    QString latestVersion;   // the feed's version, as the feed writes it (empty on failure)
    QUrl pageUrl;            // the download page (updateAvailable only)
    QString notes;           // the feed's notes (updateAvailable only)
    std::optional<UpdateCheckError> error;  // failed only

    static UpdateCheckResult failure(UpdateCheckError error, QString runningVersion);
    // Compares the feed with the running version.
    static UpdateCheckResult compare(const UpdateFeed& feed, const QString& runningVersion);
};

}  // namespace brim
