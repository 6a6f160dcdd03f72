/*
 * Serves reads from a map and logs each write before applying it, so removing an absent key or
 * storing an equal value is logged too.
 */
#include "support/fake_user_defaults.h"

namespace brim::test {

void FakeUserDefaults::remove(const QString& key) {
    writes << QStringLiteral("remove ") + key;
    values.remove(key);
}

std::optional<QVariant> FakeUserDefaults::value(const QString& key) const {
    const auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it.value();
}

void FakeUserDefaults::store(const QString& key, const QVariant& value) {
    writes << QStringLiteral("set ") + key;
    values.insert(key, value);
}

}  // namespace brim::test
