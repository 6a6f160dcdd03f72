#pragma once
// The user's preferences: a flat store of keys holding Booleans or data values.
//
// Reading tells a missing key apart from a stored value:
// - boolValue(key) is empty when the key is missing. A key that holds something other than a
//   Boolean gives its Boolean reading: a number is true when not zero; a text is true when, after
//   blanks, a sign and leading zeros, it starts with 'y', 'Y', 't', 'T' or a digit 1-9 ("true",
//   "YES", "1"); anything else is false. boolean(key) reads a missing key as false.
// - data(key) is empty when the key is missing or holds no data value; stored empty data reads as
//   an empty (but present) byte array.
// Writes take effect for the next read at once and reach the disk before they return. The store
// reports no failures; a backend logs what it cannot write.
//
// Backends: QtUserDefaults (platform/qt, an INI file under the XDG config home),
// InMemoryUserDefaults (below, for a run that must not touch any file) and test::FakeUserDefaults
// (tests/support).

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

#include <optional>

namespace brim {

// Why a named store could not be opened.
struct UserDefaultsError {
    enum class Code {
        invalidName,  // empty, not a plain file name, or the name of the standard store
        cannotOpen,   // its folder or file cannot be made or read
        unreadable,   // the file exists but is not a settings file
        notWritable,
    };
    Code code = Code::cannotOpen;
    QString description;  // for the log
    friend bool operator==(const UserDefaultsError&, const UserDefaultsError&) = default;
};

class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    std::optional<bool> boolValue(const QString& key) const;
    bool boolean(const QString& key) const { return boolValue(key).value_or(false); }
    std::optional<QByteArray> data(const QString& key) const;
    bool contains(const QString& key) const { return value(key).has_value(); }

    void setBool(const QString& key, bool value) { store(key, QVariant(value)); }
    // Null and empty byte arrays are both stored as empty data.
    void setData(const QString& key, const QByteArray& value);
    virtual void remove(const QString& key) = 0;

    // The Boolean reading of a stored value, as described above.
    static bool booleanReading(const QVariant& value);

protected:
    // The stored value, or nothing when the key is missing.
    virtual std::optional<QVariant> value(const QString& key) const = 0;
    virtual void store(const QString& key, const QVariant& value) = 0;
};

// Preferences that live in memory for the run only and reach no file.
class InMemoryUserDefaults final : public UserDefaults {
public:
    void remove(const QString& key) override { values_.remove(key); }

protected:
    std::optional<QVariant> value(const QString& key) const override;
    void store(const QString& key, const QVariant& value) override { values_.insert(key, value); }

private:
    QMap<QString, QVariant> values_;
};

}  // namespace brim
