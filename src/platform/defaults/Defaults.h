// Stand-in for the platform's defaults: the standard defaults of the process (its command-line
// arguments "-key value" ahead of its own persistent domain) and named suites shared between
// processes. Each persistent domain is a JSON file in the defaults folder; see SuiteFile.
// Observers of a key are told of every change of its value, whichever process made it.
// All calls are safe from any thread.
#pragma once

#include "platform/combine/AnyCancellable.h"
#include "platform/defaults/Value.h"
#include "platform/dispatch/Dispatch.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::defaults {

class SuiteStore;

class Defaults {
public:
    // The standard defaults. Their persistent domain is named by the main bundle's identifier,
    // or by the executable's name when there is none; it is fixed at first use.
    static Defaults& standard();
    // The defaults object of a suite; none when the name cannot name a suite (empty, ".", "..",
    // containing "/" or a NUL, longer than 200 bytes).
    static std::shared_ptr<Defaults> suite(const std::string& name);

    // Makes the "-key value" pairs of the program's arguments the argument domain of the
    // standard defaults (argv[0] is skipped; a later pair wins). Call at program start.
    static void installArguments(int argc, const char* const* argv);
    static void installArguments(const std::vector<std::string>& args);

    // The defaults folder: the one set below, else $QUIVEN_DEFAULTS_DIR, else
    // $XDG_CONFIG_HOME/quiven/defaults, else ~/.config/quiven/defaults. Read when a domain is
    // first opened.
    static std::string directory();
    // Tests point the defaults at a folder of their own; "" returns to the environment.
    static void setDirectory(std::string directory);

    const std::string& domainName() const { return name_; }

    // The stored object: the argument domain first (standard defaults only), then the domain.
    std::optional<Value> object(const std::string& key) const;
    // The readings of Value (absent: false, 0, 0.0, none).
    bool boolean(const std::string& key) const;
    int64_t integer(const std::string& key) const;
    double real(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    // The stored object when it is of that kind, else none.
    std::optional<Date> date(const std::string& key) const;
    std::optional<Data> data(const std::string& key) const;
    std::optional<Value::Array> array(const std::string& key) const;
    std::optional<Value::Dictionary> dictionary(const std::string& key) const;
    // Every key of the persistent domain.
    Value::Dictionary persistentValues() const;

    // Writes go to the persistent domain. Each returns 0, or the errno value of a failed write
    // (which is logged; the domain is then unchanged).
    int set(const std::string& key, const Value& value);
    int remove(const std::string& key);
    // Reads the key, lets the change edit it (none: absent) and writes the result, as one step
    // that no write of another process can come between.
    int modify(const std::string& key, const std::function<void(std::optional<Value>&)>& change);

    // Deletes the persistent domain of that name, every key of it, for every process.
    int removePersistentDomain(const std::string& name);

    // Calls the handler with the new value (none: removed) of the key in the persistent domain
    // each time it changes, by a write of this or another process; on the queue when given, else
    // on the writing thread (this process) or the watch thread (other processes).
    [[nodiscard]] combine::AnyCancellable observe(const std::string& key,
                                                  std::function<void(const std::optional<Value>&)> handler,
                                                  std::optional<dispatch::Queue> queue = std::nullopt) const;

    Defaults(std::string name, SuiteStore& store, bool withArguments);

private:
    std::string name_;
    SuiteStore* store_;
    bool withArguments_;
};

}  // namespace platform::defaults
