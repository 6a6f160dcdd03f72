#pragma once
// User defaults in INI files (QSettings) under the XDG config home:
//   standard store     $XDG_CONFIG_HOME/brimoleta/brimoleta.conf
//   named suite NAME   $XDG_CONFIG_HOME/brimoleta/NAME.conf
// A suite is a store of its own: it never reads or writes the standard file, and opening it
// fails, rather than fall back on the standard store, when its file cannot be used. Every write
// is synced to disk before it returns; a failed sync is logged under the category "defaults".

#include <memory>

#include "platform/log.h"
#include "platform/result.h"
#include "platform/user_defaults.h"

class QSettings;

namespace brim {

class QtUserDefaults final : public UserDefaults {
public:
    static constexpr const char* standardName = "brimoleta";

    // The standard store. Always usable: when its file cannot be read or written, the problem is
    // logged, and what cannot be written still holds in memory for this run.
    static std::unique_ptr<QtUserDefaults> standard(LogSink* sink = nullptr);
    // A named suite, checked to be readable and writable.
    static Result<std::unique_ptr<QtUserDefaults>, UserDefaultsError> suite(const QString& name, LogSink* sink = nullptr);
    // $XDG_CONFIG_HOME/brimoleta (~/.config/brimoleta without the variable).
    static QString directory();

    ~QtUserDefaults() override;

    QString fileName() const;
    void remove(const QString& key) override;

protected:
    std::optional<QVariant> value(const QString& key) const override;
    void store(const QString& key, const QVariant& value) override;

private:
    QtUserDefaults(std::unique_ptr<QSettings> settings, LogSink* sink);
    static QString pathOf(const QString& name);
    static Result<std::unique_ptr<QtUserDefaults>, UserDefaultsError> open(const QString& name, LogSink* sink);
    void sync();

    std::unique_ptr<QSettings> settings_;
    Logger log_;
};

}  // namespace brim
