#pragma once
// In-memory user defaults. `values` holds what is stored (a QVariant of any type, so a test can
// put a text under a Boolean key); `writes` records every write in order ("set KEY", "remove KEY").

#include <QMap>
#include <QStringList>

#include "platform/user_defaults.h"

namespace brim::test {

class FakeUserDefaults final : public UserDefaults {
public:
    QMap<QString, QVariant> values;
    QStringList writes;

    void remove(const QString& key) override;

protected:
    std::optional<QVariant> value(const QString& key) const override;
    void store(const QString& key, const QVariant& value) override;
};

}  // namespace brim::test
