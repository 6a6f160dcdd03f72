#include "platform/json_reader.h"

#include <QJsonParseError>

#include <bit>
#include <string_view>

#include <simdjson.h>

namespace brim {

namespace dom = simdjson::dom;

// The parser's handle on a value is two words (the document and a position in it), kept by value
// inside JsonNode so that the header does not need the parser's.
static_assert(sizeof(dom::element) == sizeof(std::array<std::byte, 16>));
static_assert(std::is_trivially_copyable_v<dom::element>);

struct JsonNodeAccess {
    static dom::element element(const JsonNode& node) {
        return node.valid_ ? std::bit_cast<dom::element>(node.element_) : dom::element();
    }
    static JsonNode make(dom::element element) {
        JsonNode node;
        node.element_ = std::bit_cast<std::array<std::byte, 16>>(element);
        node.valid_ = true;
        return node;
    }
};

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

QByteArrayView withoutByteOrderMark(QByteArrayView bytes) {
    if (bytes.startsWith(QByteArrayView(byteOrderMark.data(), qsizetype(byteOrderMark.size()))))
        return bytes.sliced(qsizetype(byteOrderMark.size()));
    return bytes;
}

}  // namespace

// JsonNode

JsonNode::Type JsonNode::type() const {
    if (!valid_) return Type::null;
    switch (JsonNodeAccess::element(*this).type()) {
    case dom::element_type::ARRAY: return Type::array;
    case dom::element_type::OBJECT: return Type::object;
    case dom::element_type::INT64:
    case dom::element_type::UINT64:
    case dom::element_type::DOUBLE: return Type::number;
    case dom::element_type::STRING: return Type::string;
    case dom::element_type::BOOL: return Type::boolean;
    case dom::element_type::NULL_VALUE: break;
    }
    return Type::null;
}

bool JsonNode::toBool() const {
    if (!valid_) return false;
    bool value = false;
    if (JsonNodeAccess::element(*this).get_bool().get(value)) return false;
    return value;
}

double JsonNode::toDouble() const {
    if (!valid_) return 0;
    double value = 0;  // integers too: the parser converts them
    if (JsonNodeAccess::element(*this).get_double().get(value)) return 0;
    return value;
}

std::optional<qint64> JsonNode::toExactInteger() const {
    if (!valid_) return std::nullopt;
    const dom::element element = JsonNodeAccess::element(*this);
    if (element.type() != dom::element_type::INT64) return std::nullopt;
    int64_t value = 0;
    if (element.get_int64().get(value)) return std::nullopt;
    return qint64(value);
}

QByteArrayView JsonNode::utf8() const {
    if (!valid_) return {};
    std::string_view text;
    if (JsonNodeAccess::element(*this).get_string().get(text)) return {};
    return QByteArrayView(text.data(), qsizetype(text.size()));
}

QString JsonNode::toString() const { return QString::fromUtf8(utf8()); }

QList<JsonNode> JsonNode::elements() const {
    QList<JsonNode> result;
    if (!valid_) return result;
    dom::array array;
    if (JsonNodeAccess::element(*this).get_array().get(array)) return result;
    result.reserve(qsizetype(array.size()));
    for (dom::element element : array) result.append(JsonNodeAccess::make(element));
    return result;
}

std::optional<JsonNode> JsonNode::member(QUtf8StringView name) const {
    if (!valid_) return std::nullopt;
    dom::object object;
    if (JsonNodeAccess::element(*this).get_object().get(object)) return std::nullopt;
    const std::string_view wanted(name.data(), size_t(name.size()));
    std::optional<JsonNode> found;
    for (const dom::key_value_pair& member : object)
        if (member.key == wanted) found = JsonNodeAccess::make(member.value);
    return found;
}

qsizetype JsonNode::size() const {
    if (!valid_) return 0;
    const dom::element element = JsonNodeAccess::element(*this);
    qsizetype count = 0;
    if (dom::array array; !element.get_array().get(array)) {
        for ([[maybe_unused]] dom::element e : array) ++count;
    } else if (dom::object object; !element.get_object().get(object)) {
        for ([[maybe_unused]] const dom::key_value_pair& m : object) ++count;
    }
    return count;
}

// JsonText

// Making a parser for a large text costs more than parsing it: its buffers are fresh memory that
// the system hands out page by page. So each thread keeps the parser of its last text, and the
// next text of a similar size (a quarter of it up to the same) is parsed with it. A text much
// smaller or larger gets a parser of its own, which then takes the place of the kept one, so what
// stays allocated follows the size of the latest text.
namespace {
thread_local std::unique_ptr<dom::parser> idleParser;

std::unique_ptr<dom::parser> parserFor(size_t length) {
    if (idleParser && length <= idleParser->capacity() && length >= idleParser->capacity() / 4)
        return std::move(idleParser);
    return std::make_unique<dom::parser>();
}
}  // namespace

struct JsonText::Parsed {
    explicit Parsed(size_t length) : parser(parserFor(length)) {}
    ~Parsed() { idleParser = std::move(parser); }
    std::unique_ptr<dom::parser> parser;  // owns the parsed document
};

JsonText::JsonText() = default;
JsonText::JsonText(JsonText&&) noexcept = default;
JsonText& JsonText::operator=(JsonText&&) noexcept = default;
JsonText::~JsonText() = default;

Result<JsonText, JsonSyntaxError> JsonText::parse(QByteArrayView bytes) {
    const QByteArrayView text = withoutByteOrderMark(bytes);
    JsonText result;
    result.parsed_ = std::make_unique<Parsed>(size_t(text.size()));
    dom::element root;
    // The parser reads a little past the end of its input, so it works on its own padded copy.
    if (const simdjson::error_code error = result.parsed_->parser->parse(text.data(), size_t(text.size())).get(root))
        return JsonSyntaxError{QString::fromUtf8(simdjson::error_message(error))};
    result.root_ = JsonNodeAccess::make(root);
    return result;
}

// Qt's containers

Result<QJsonDocument, JsonSyntaxError> readJsonDocument(QByteArrayView bytes) {
    auto text = JsonText::parse(bytes);
    if (!text) return text.error();
    if (!text.value().root().isObject() && !text.value().root().isArray())
        return JsonSyntaxError{QStringLiteral("The JSON text is neither an object nor an array.")};
    // The text is known to be JSON, which Qt's reader takes as it stands.
    QJsonParseError error;
    const QByteArrayView json = withoutByteOrderMark(bytes);
    QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(json.data(), json.size()), &error);
    if (error.error != QJsonParseError::NoError) return JsonSyntaxError{error.errorString()};
    return document;
}

}  // namespace brim
