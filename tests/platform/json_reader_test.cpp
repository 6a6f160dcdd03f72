/*
 * Holds the JSON reader to strict syntax and checks that the writer's output survives a round
 * trip. Texts go through two entry points: JsonText::parse, whose nodes are queried directly, and
 * readJsonDocument, which yields a Qt document. Results are checked with ok() before value() or
 * error() is used. The writer is driven by begin, key, value and end calls in document order, and
 * take() hands over the finished bytes.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "platform/json_reader.h"
#include "platform/json_writer.h"

namespace brim {
namespace {

// Texts that RFC 8259 does not allow, in the spirit of JSONTestSuite's "must reject" files. A
// lenient reader takes many of them and changes the text ("a\qb" becomes "aqb", ".5" becomes 0.5).
TEST(JsonReader, RejectsEveryTextThatIsNotJson) {
    // Texts with a NUL byte carry an explicit length, since QByteArray would otherwise stop at the
    // NUL: "[1]\0" would shrink to the valid "[1]". [1e999] fits the number grammar but is refused
    // because its value is beyond the range of a double. A byte order mark is refused alone or at
    // the end, yet accepted before a value in the next test.
    const QByteArray cases[] = {
        // strings
        R"(["a\qb"])", R"(["a\x41b"])", R"(["\U0041"])", R"(["\'"])", R"(["\a"])", R"(["\u00zz"])",
        R"(["\u12"])", "[\"a\tb\"]", "[\"a\nb\"]", QByteArray("[\"a\0b\"]", 7), "[\"\x01\"]", R"(["\ud800"])",
        R"(["\udfaa"])", R"(["\ud800\u0041"])", R"(["\uD800\"])", "[\"\\\xE5\"]", "[\"\xFF\"]",
        "[\"\xC0\xAF\"]", "[\"\xED\xA0\x80\"]", "[\"\xE5\x80\"]", R"(["abc)", R"(['a'])", "[abc]",
        // numbers
        "[.5]", "[1.]", "[-.5]", "[2.e3]", "[1.e1]", "[01]", "[-01]", "[+1]", "[0x1]", "[1e]", "[1e+]",
        "[- 1]", "[-]", "[1ee2]", "[0.1.2]", "[NaN]", "[Infinity]", "[-Infinity]", "[1e999]",
        // literals
        "[tru]", "[True]", "[nul]", "[NULL]",
        // structure
        "", " ", "[", "]", "[1,]", R"({"a":1,})", "[1,,2]", "[,1]", R"({"a" 1})", R"({"a":})", "{:1}", "{1:1}",
        R"({'a':1})", R"({"a":1 "b":2})", "[1 2]", "[1] [2]", "[1] x", "[//c\n1]", "[/*c*/1]", "[\f1]",
        QByteArray("[1]\0", 4), "\xEF\xBB\xBF", "[1]\xEF\xBB\xBF",
    };
    for (const QByteArray& text : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(JsonText::parse(text).ok());
        const auto document = readJsonDocument(text);
        // ASSERT rather than EXPECT, because error() is read next and needs a failed result.
        ASSERT_FALSE(document.ok());
        EXPECT_FALSE(document.error().description.isEmpty());
    }
}

TEST(JsonReader, ReadsValidTextAsItIsWritten) {
    struct Case {
        QByteArray text;
        QJsonValue expected;
    };
    // Each text is an array, and only its first element is compared. The largest qint64 is
    // expected as an integer, since a double would round it up to 9223372036854775808.
    const Case cases[] = {
        {R"(["a\/b\\\"\b\f\n\r\t\u00e9\ud83d\ude00"])", QString::fromUtf8("a/b\\\"\b\f\n\r\té😀")},
        {R"(["\u0000"])", QString(QChar(0))},
        {"[-0]", 0},
        {"[1E2]", 100.0},
        {"[-1.5e-3]", -0.0015},
        {"[9223372036854775807]", QJsonValue(qint64(9223372036854775807))},
        {" \t\r\n[true] \n", true},
        {"\xEF\xBB\xBF[null]", QJsonValue::Null},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto document = readJsonDocument(c.text);
        ASSERT_TRUE(document.ok()) << document.error().description.toStdString();
        EXPECT_EQ(document.value().array().at(0), c.expected);
    }
}

TEST(JsonReader, DocumentRootMustBeAnObjectOrAnArrayAndTheLastDuplicateCounts) {
    EXPECT_TRUE(JsonText::parse("3").ok());
    EXPECT_FALSE(readJsonDocument("3").ok());
    EXPECT_FALSE(readJsonDocument(R"("x")").ok());

    const auto document = readJsonDocument(R"({"a": 1, "a": 2})");
    ASSERT_TRUE(document.ok());
    // Both readers must settle on the later value, or one text would mean different things
    // depending on the entry point.
    EXPECT_EQ(document.value().object().value("a"), QJsonValue(2));
    const auto text = JsonText::parse(R"({"a": 1, "a": 2})");
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text.value().root().member("a")->toDouble(), 2);
}

TEST(JsonNode, TypesNumbersAndContainers) {
    const auto text = JsonText::parse(
        R"({"int": 9223372036854775807, "big": 9223372036854775808, "real": 2.5, "whole": 1.0,
            "s": "é\/", "t": true, "n": null, "list": [1, "two", [3]], "empty": {}})");
    ASSERT_TRUE(text.ok());
    const JsonNode root = text.value().root();
    EXPECT_EQ(root.type(), JsonNode::Type::object);
    EXPECT_EQ(root.size(), 9);

    // An exact integer needs a number that is written without a fraction and fits a qint64. So
    // 9223372036854775808, one past the maximum, gives nullopt, and so does 1.0 although its value
    // is whole.
    EXPECT_EQ(root.member("int")->toExactInteger(), 9223372036854775807);
    EXPECT_EQ(root.member("big")->toExactInteger(), std::nullopt);
    // This is 2 to the power 63, which a double holds exactly, so comparing for equality is sound.
    EXPECT_EQ(root.member("big")->toDouble(), 9223372036854775808.0);
    EXPECT_EQ(root.member("real")->toExactInteger(), std::nullopt);
    EXPECT_EQ(root.member("whole")->toExactInteger(), std::nullopt);
    EXPECT_EQ(root.member("whole")->toDouble(), 1.0);
    EXPECT_EQ(root.member("s")->toString(), QString::fromUtf8("é/"));
    EXPECT_EQ(root.member("s")->utf8(), QByteArrayView("é/"));
    EXPECT_TRUE(root.member("t")->toBool());
    EXPECT_TRUE(root.member("n")->isNull());
    // An absent member gives nullopt, while a member whose value is null gives a node with
    // isNull() true, as "n" does above.
    EXPECT_EQ(root.member("missing"), std::nullopt);

    const QList<JsonNode> list = root.member("list")->elements();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].toDouble(), 1);
    EXPECT_EQ(list[1].toString(), "two");
    EXPECT_EQ(list[2].elements().size(), 1);
    EXPECT_TRUE(root.member("empty")->isObject());
    EXPECT_EQ(root.member("empty")->size(), 0);

    // Asking for another type gives an empty answer.
    EXPECT_EQ(list[1].toDouble(), 0);
    EXPECT_TRUE(list[0].toString().isEmpty());
    EXPECT_TRUE(list[0].elements().isEmpty());
    EXPECT_EQ(list[0].member("x"), std::nullopt);
    EXPECT_TRUE(JsonNode().isNull());
}

TEST(JsonNode, StaysValidWhenItsTextIsMovedAndAfterOtherTexts) {
    auto first = JsonText::parse(R"({"k": "premier"})");
    ASSERT_TRUE(first.ok());
    JsonText kept = std::move(first).value();
    const JsonNode node = *kept.root().member("k");
    // Short, long, then short again: a buffer shared between parses would be grown and then
    // overwritten, and node would no longer read "premier" at the end.
    for (int size : {10, 100000, 10}) {
        const auto other = JsonText::parse("[\"" + QByteArray(size, 'x') + "\"]");
        ASSERT_TRUE(other.ok());
        EXPECT_EQ(other.value().root().elements().at(0).utf8().size(), size);
    }
    EXPECT_EQ(node.toString(), "premier");
}

// What the writer writes, the reader reads back unchanged.
TEST(JsonWriter, EscapesAndNumbersReadBack) {
    // Covers the whole ASCII range including NUL, then characters of two, three and four UTF-8
    // bytes; the emoji is a surrogate pair in the QString.
    QString text;
    for (char16_t c = 0; c < 0x80; ++c) text += QChar(c);
    text += QString::fromUtf8("é€😀\u2028");
    JsonWriter writer;
    writer.beginArray();
    writer.string(text);
    // UTF-8 cannot encode it, so it is written as U+FFFD (EF BF BD) and does not read back as it
    // was.
    writer.string(QString(QChar(0xD800)) + u'x');  // a lone surrogate
    writer.number(0.1);
    writer.number(-0.0);
    writer.number(1e300);
    // Spelled as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal,
    // and the minus sign would only apply afterwards.
    writer.integer(-9223372036854775807 - 1);
    writer.boolean(false);
    writer.endArray();
    const QByteArray json = writer.take();
    EXPECT_TRUE(json.startsWith(R"(["\u0000\u0001\u0002)"));
    EXPECT_TRUE(json.contains(R"(\b\t\n\u000b\f\r\u000e)"));
    EXPECT_TRUE(json.contains(R"( !\"#$%&'()*+,-.\/0)"));
    EXPECT_TRUE(json.contains(R"([\\]^_`)"));
    // Negative zero is written as plain 0, so its sign is lost.
    EXPECT_TRUE(json.endsWith("\",\"\xEF\xBF\xBD" "x\",0.1,0,1e+300,-9223372036854775808,false]"));

    const auto read = JsonText::parse(json);
    ASSERT_TRUE(read.ok()) << read.error().description.toStdString();
    const QList<JsonNode> values = read.value().root().elements();
    EXPECT_EQ(values[0].toString(), text);
    EXPECT_EQ(values[1].toString(), QString(QChar(0xFFFD)) + u'x');
    EXPECT_EQ(values[2].toDouble(), 0.1);
    // Index 5 is the integer after the three doubles at 2 to 4; the lower end of the qint64 range
    // must come back exactly.
    EXPECT_EQ(values[5].toExactInteger(), -9223372036854775807 - 1);
}

TEST(JsonWriter, IndentedLayout) {
    JsonWriter writer(JsonWriter::Format::indented);
    writer.beginObject();
    writer.key(QLatin1StringView("a"));
    writer.beginObject();
    writer.endObject();
    writer.key(QLatin1StringView("b"));
    writer.beginArray();
    writer.integer(1);
    writer.beginArray();
    writer.endArray();
    writer.endArray();
    writer.endObject();
    // Each level indents by four spaces, an empty container still puts its closing bracket on a
    // line of its own, and the root is followed by a newline.
    EXPECT_EQ(writer.take(), QByteArray("{\n    \"a\": {\n    },\n    \"b\": [\n        1,\n        [\n        ]\n    ]\n}\n"));
}

}  // namespace
}  // namespace brim
