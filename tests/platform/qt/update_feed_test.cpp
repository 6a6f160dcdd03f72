/*
 * Covers an update check from its pieces, without any network traffic: reading version numbers,
 * deciding which feed addresses may be asked, parsing the JSON document, and comparing its version
 * with the running one. A parsed feed carries a SoftwareVersion, which UpdateCheckResult::compare
 * sets against the running version's text. Failures travel as an UpdateCheckError made of a code
 * and a detail text, and the tests compare both parts, so changing either one shows up here.
 */
#include <gmock/gmock.h>

#include <QSet>

#include "platform/qt/update_feed.h"
#include "support/qstring_printer.h"

namespace brim {
namespace {

using Code = UpdateCheckError::Code;
using Kind = UpdateCheckResult::Kind;

TEST(SoftwareVersionTest, ComparesComponentsAsNumbers) {
    struct Case {
        const char* newer;
        const char* older;
    };
    const Case newer[] = {
        {"1.10", "1.9"}, {"10.0", "9.9"}, {"2", "1.99.99"}, {"0.1.1", "0.1.0"}, {"1.2.0.1", "1.2"}, {"0.2", "0.1.10"},
    };
    for (const Case& c : newer) {
        SCOPED_TRACE(std::string(c.newer) + " > " + c.older);
        const auto a = SoftwareVersion::parse(QString::fromLatin1(c.newer));
        const auto b = SoftwareVersion::parse(QString::fromLatin1(c.older));
        // Stops before the dereferences below, which need both values to be present.
        ASSERT_TRUE(a && b);
        EXPECT_GT(*a, *b);
        EXPECT_LT(*b, *a);
        EXPECT_NE(*a, *b);
    }

    // The same struct is reused for pairs that must be equal, so newer and older are just the two
    // sides here. Trailing zero components and leading zeros inside a component make no
    // difference.
    const Case same[] = {{"1.2", "1.2.0"}, {"1.2.0.0", "1.2"}, {"1.02", "1.2"}, {"0", "0.0.0"}, {"3.4.5", "3.4.5"}};
    for (const Case& c : same) {
        SCOPED_TRACE(std::string(c.newer) + " == " + c.older);
        const auto a = SoftwareVersion::parse(QString::fromLatin1(c.newer));
        const auto b = SoftwareVersion::parse(QString::fromLatin1(c.older));
        ASSERT_TRUE(a && b);
        EXPECT_EQ(*a, *b);
        EXPECT_EQ(*a <=> *b, std::strong_ordering::equal);
    }
}

// Equality ignores the trailing zero, but the text keeps it, so a version is shown the way it was
// written.
TEST(SoftwareVersionTest, KeepsTheTextItWasReadFrom) {
    EXPECT_EQ(SoftwareVersion::parse(u"1.2.0")->text(), QStringLiteral("1.2.0"));
}

TEST(SoftwareVersionTest, RefusesAnythingButDottedDecimals) {
    // Nothing is trimmed or skipped: a blank, a sign, a prefix or a suffix refuses the whole text.
    // Size is limited as well: ten digits in one component are refused although 1234567890 fits a
    // 32-bit int, and so is a chain of 41 components.
    const QString garbage[] = {
        QString(), QStringLiteral("1..2"), QStringLiteral(".1"), QStringLiteral("1."), QStringLiteral("v1.2"),
        QStringLiteral("1.2-beta"), QStringLiteral(" 1.2"), QStringLiteral("1.2 "), QStringLiteral("1,2"),
        QStringLiteral("-1"), QStringLiteral("+1"), QStringLiteral("1.2.x"), QStringLiteral("1234567890"),
        QStringLiteral("\u0663.\u0664"),  // digits, but not ASCII ones
        QStringLiteral("1.").repeated(40) + QStringLiteral("1"),
    };
    for (const QString& text : garbage) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(SoftwareVersion::parse(text).has_value());
    }
}

TEST(FeedUrlTest, OnlyHttpsOrThisMachine) {
    struct Case {
        const char* url;
        bool allowed;
        bool https;
    };
    const Case cases[] = {
        {"https://ovandel.com/brimoleta/update.json", true, true},
        {"https://127.0.0.1:8443/update.json", true, true},
        {"http://127.0.0.1:8080/update.json", true, false},
        {"http://localhost/update.json", true, false},
        {"http://[::1]:8080/update.json", true, false},
        {"http://ovandel.com/brimoleta/update.json", false, false},
        {"http://127.0.0.1.example.com/update.json", false, false},
        {"http://localhost.example.com/update.json", false, false},
        {"http://10.0.0.1/update.json", false, false},
        {"ftp://127.0.0.1/update.json", false, false},
        {"file:///etc/passwd", false, false},
        {"https://", false, false},
        {"https:///update.json", false, false},
        {"update.json", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Strict mode makes a malformed address invalid, where Qt's tolerant default would try to
        // repair it.
        const QUrl url(QString::fromLatin1(c.url), QUrl::StrictMode);
        EXPECT_EQ(isAllowedFeedUrl(url), c.allowed);
        EXPECT_EQ(isHttpsUrl(url), c.https);
    }
}

// Keys the parser does not know, such as size, are ignored, so a feed can gain fields without
// breaking existing readers. Notes may be absent and then read as empty; version and url are
// required, as the next test shows.
TEST(UpdateFeedTest, ReadsVersionPageAndNotes) {
    const auto feed = parseUpdateFeed(
        R"({"version": "1.4.0", "url": "https://ovandel.com/brimoleta/", "notes": "Des notes plus rapides", "size": 3})");
    ASSERT_TRUE(feed.ok());
    EXPECT_EQ(feed.value().version.text(), QStringLiteral("1.4.0"));
    EXPECT_EQ(feed.value().pageUrl, QUrl(QStringLiteral("https://ovandel.com/brimoleta/")));
    EXPECT_EQ(feed.value().notes, QStringLiteral("Des notes plus rapides"));

    const auto withoutNotes = parseUpdateFeed(R"({"version": "1.4", "url": "https://ovandel.com/"})");
    ASSERT_TRUE(withoutNotes.ok());
    EXPECT_TRUE(withoutNotes.value().notes.isEmpty());
}

TEST(UpdateFeedTest, RefusesBadDocuments) {
    struct Case {
        const char* name;
        QByteArray document;
        // The complete expected error: the detail holds the field's name when it is missing and
        // the offending text when its value is bad.
        UpdateCheckError error;
    };
    // An array is valid JSON, yet it counts as notJson because the root must be an object. A
    // numeric version counts as a missing field: as a number, 1.10 could not be told from 1.1. The
    // script page needs the json delimiter on its raw string, since the characters )" inside it
    // would end a plain one early.
    const Case cases[] = {
        {"empty", "", {Code::notJson, {}}},
        {"html", "<html><body>Not found</body></html>", {Code::notJson, {}}},
        {"cut short", R"({"version": "1.4.0", "url": )", {Code::notJson, {}}},
        {"array", R"([{"version": "1.4.0"}])", {Code::notJson, {}}},
        {"not strictly JSON", R"({"version": "1.4.0", "url": "https://exemple.fr/\q"})", {Code::notJson, {}}},
        {"no version", R"({"url": "https://ovandel.com/"})", {Code::missingField, QStringLiteral("version")}},
        {"numeric version", R"({"version": 1.4, "url": "https://ovandel.com/"})",
         {Code::missingField, QStringLiteral("version")}},
        {"garbage version", R"({"version": "1.4-beta", "url": "https://ovandel.com/"})",
         {Code::badVersion, QStringLiteral("1.4-beta")}},
        {"no url", R"({"version": "1.4.0"})", {Code::missingField, QStringLiteral("url")}},
        {"http page", R"({"version": "1.4.0", "url": "http://ovandel.com/"})",
         {Code::badPageUrl, QStringLiteral("http://ovandel.com/")}},
        {"script page", R"json({"version": "1.4.0", "url": "javascript:alert(1)"})json",
         {Code::badPageUrl, QStringLiteral("javascript:alert(1)")}},
        {"file page", R"({"version": "1.4.0", "url": "file:///usr/bin/xterm"})",
         {Code::badPageUrl, QStringLiteral("file:///usr/bin/xterm")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto feed = parseUpdateFeed(c.document);
        // Must stop the test on failure, because error() is read next.
        ASSERT_FALSE(feed.ok());
        EXPECT_EQ(feed.error(), c.error);
    }
}

TEST(UpdateCheckResultTest, ComparesTheFeedWithTheRunningVersion) {
    const UpdateFeed feed{*SoftwareVersion::parse(u"1.10"), QUrl(QStringLiteral("https://ovandel.com/brimoleta/")),
                          QStringLiteral("Nouveautés")};

    const UpdateCheckResult newer = UpdateCheckResult::compare(feed, QStringLiteral("1.9.3"));
    EXPECT_EQ(newer.kind, Kind::updateAvailable);
    EXPECT_EQ(newer.latestVersion, QStringLiteral("1.10"));
    EXPECT_EQ(newer.runningVersion, QStringLiteral("1.9.3"));
    EXPECT_EQ(newer.pageUrl, feed.pageUrl);
    EXPECT_EQ(newer.notes, feed.notes);
    EXPECT_FALSE(newer.error.has_value());

    // An equal version, an equal one written differently and two newer ones all mean up to date; a
    // build ahead of the feed is not offered a step back. The page address stays empty in that
    // case.
    for (const char* running : {"1.10", "1.10.0", "1.10.1", "2.0"}) {
        SCOPED_TRACE(running);
        const UpdateCheckResult result = UpdateCheckResult::compare(feed, QString::fromLatin1(running));
        EXPECT_EQ(result.kind, Kind::upToDate);
        EXPECT_TRUE(result.pageUrl.isEmpty());
        EXPECT_FALSE(result.error.has_value());
    }

    // A running version that cannot be parsed gives a failure carrying its text, and not a guess
    // in either direction.
    const UpdateCheckResult unreadable = UpdateCheckResult::compare(feed, QStringLiteral("dev"));
    EXPECT_EQ(unreadable.kind, Kind::failed);
    EXPECT_EQ(unreadable.error, (UpdateCheckError{Code::badRunningVersion, QStringLiteral("dev")}));
}

TEST(UpdateCheckErrorTest, EveryReasonHasAMessageOfItsOwn) {
    // The codes are listed by hand, so a new one has to be added here to be covered.
    const Code codes[] = {Code::feedUrlRefused, Code::network,      Code::timedOut,   Code::httpStatus,
                          Code::redirectRefused, Code::tooLarge,    Code::notJson,    Code::missingField,
                          Code::badVersion,      Code::badPageUrl,  Code::badRunningVersion};
    QSet<QString> messages;
    for (Code code : codes) {
        // Each code gets the same detail, so two messages can differ only through the code itself.
        const QString message = UpdateCheckError{code, QStringLiteral("«détail»")}.message();
        EXPECT_FALSE(message.isEmpty());
        messages.insert(message);
    }
    // A set drops duplicates: its size equals the number of codes only if no two messages are
    // alike.
    EXPECT_EQ(messages.size(), qsizetype(std::size(codes)));
    EXPECT_THAT(UpdateCheckError({Code::httpStatus, QStringLiteral("503")}).message().toStdString(),
                ::testing::HasSubstr("HTTP 503"));
}

}  // namespace
}  // namespace brim
