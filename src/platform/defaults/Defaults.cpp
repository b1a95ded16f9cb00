/*
 * Answers typed reads by looking at the command-line arguments first, for the standard object
 * only, and then at the SuiteStore of the domain. Writes bypass the arguments and go straight to
 * that store. A Defaults object holds no values itself, so several objects for one suite share one
 * store and see the same data. The arguments and the folder override are process-wide and sit
 * behind one mutex; both should be set before the first use of standard(), which fixes its name
 * and folder for good.
 */
#include "platform/defaults/Defaults.h"

#include "platform/bundle/Bundle.h"
#include "platform/defaults/SuiteStore.h"
#include "platform/oslog/OSLog.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace platform::defaults {

namespace {

struct Globals {
    std::mutex mutex;
    std::optional<std::string> directory;
    std::map<std::string, std::string> arguments;
};

Globals& globals()
{
    // Allocated once and not freed, so code that runs during static destruction can still read it.
    static Globals* g = new Globals;
    return *g;
}

bool validSuiteName(const std::string& name)
{
    // The name becomes part of a file path. A slash would lead out of the folder and a NUL would
    // cut the path short in the C calls. The limit of 200 leaves room for suffixes: with
    // ".json.corrupt" the longest name has 213 bytes, below the usual limit of 255.
    return !name.empty() && name != "." && name != ".." && name.size() <= 200 &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::string programDomain()
{
    std::string id = bundle::main().identifier;
    if (!id.empty())
        return id;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("unknown") : exe.filename().string();
}

std::optional<Value> argument(const std::string& key)
{
    Globals& g = globals();
    std::lock_guard lock(g.mutex);
    auto it = g.arguments.find(key);
    if (it == g.arguments.end())
        return std::nullopt;
    // An argument is held as text whatever it looks like; "-count 3" gives the text "3", which
    // integer() then converts through the reading of Value.
    return Value(it->second);
}

}  // namespace

Defaults::Defaults(std::string name, SuiteStore& store, bool withArguments)
    : name_(std::move(name)), store_(&store), withArguments_(withArguments)
{
}

Defaults& Defaults::standard()
{
    // The initialiser runs once even when several threads arrive together. The object is not
    // destroyed, so references to it hold until the process ends.
    static Defaults* standard = [] {
        std::string name = programDomain();
        if (!validSuiteName(name))
            name = "unknown";
        return new Defaults(name, SuiteStore::open(directory(), name), true);
    }();
    return *standard;
}

std::shared_ptr<Defaults> Defaults::suite(const std::string& name)
{
    if (!validSuiteName(name)) {
        oslog::Log(oslog::mainBundleIdentifier(), "defaults", "defaults")
            .error("defaults: \"" + name + "\" cannot name a suite");
        return nullptr;
    }
    // Each call makes a new, light object around the shared store. The store outlives it, as
    // SuiteStore::open() does not give stores up again.
    return std::make_shared<Defaults>(name, SuiteStore::open(directory(), name), false);
}

void Defaults::installArguments(int argc, const char* const* argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i] ? argv[i] : "");
    installArguments(args);
}

void Defaults::installArguments(const std::vector<std::string>& args)
{
    std::map<std::string, std::string> pairs;
    for (size_t i = 0; i < args.size();) {
        const std::string& a = args[i];
        // "-key value"; anything else (a lone word, "--option") is not ours and is skipped.
        if (a.size() >= 2 && a[0] == '-' && a[1] != '-' && i + 1 < args.size()) {
            pairs[a.substr(1)] = args[i + 1];
            i += 2;
        } else {
            ++i;
        }
    }
    Globals& g = globals();
    std::lock_guard lock(g.mutex);
    // Replaces the whole earlier set rather than merging. The pairs are built before the lock is
    // taken, so readers see either the old set or the new one.
    g.arguments = std::move(pairs);
}

std::string Defaults::directory()
{
    {
        Globals& g = globals();
        std::lock_guard lock(g.mutex);
        // Returned as a copy while the lock is held, since setDirectory() may change the string
        // afterwards.
        if (g.directory)
            return *g.directory;
    }
    if (const char* d = std::getenv("QUIVEN_DEFAULTS_DIR"); d && *d)
        return d;
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c)
        return std::string(c) + "/quiven/defaults";
    if (const char* h = std::getenv("HOME"); h && *h)
        return std::string(h) + "/.config/quiven/defaults";
    // The user id in the name keeps users without a home folder apart.
    return "/tmp/quiven-defaults-" + std::to_string(::getuid());
}

void Defaults::setDirectory(std::string directory)
{
    // Affects domains opened from now on. An open store keeps its path, and so does standard()
    // once used.
    Globals& g = globals();
    std::lock_guard lock(g.mutex);
    if (directory.empty())
        g.directory.reset();
    else
        g.directory = std::move(directory);
}

std::optional<Value> Defaults::object(const std::string& key) const
{
    // An argument hides the stored object even when it is not of the kind asked for: with "-list
    // x" given, array("list") is none whatever the domain holds.
    if (withArguments_)
        if (auto v = argument(key))
            return v;
    return store_->get(key);
}

bool Defaults::boolean(const std::string& key) const
{
    auto v = object(key);
    return v && v->boolReading();
}

int64_t Defaults::integer(const std::string& key) const
{
    auto v = object(key);
    return v ? v->integerReading() : 0;
}

double Defaults::real(const std::string& key) const
{
    auto v = object(key);
    return v ? v->doubleReading() : 0.0;
}

std::optional<std::string> Defaults::string(const std::string& key) const
{
    auto v = object(key);
    return v ? v->textReading() : std::nullopt;
}

std::optional<Date> Defaults::date(const std::string& key) const
{
    auto v = object(key);
    return v && v->date() ? std::optional<Date>(*v->date()) : std::nullopt;
}

std::optional<Data> Defaults::data(const std::string& key) const
{
    auto v = object(key);
    return v && v->data() ? std::optional<Data>(*v->data()) : std::nullopt;
}

std::optional<Value::Array> Defaults::array(const std::string& key) const
{
    auto v = object(key);
    return v && v->array() ? std::optional<Value::Array>(*v->array()) : std::nullopt;
}

std::optional<Value::Dictionary> Defaults::dictionary(const std::string& key) const
{
    auto v = object(key);
    return v && v->dictionary() ? std::optional<Value::Dictionary>(*v->dictionary()) : std::nullopt;
}

Value::Dictionary Defaults::persistentValues() const
{
    // Arguments are left out, so this can differ from what object() returns for the same key.
    return store_->all();
}

int Defaults::set(const std::string& key, const Value& value)
{
    return store_->set(key, value);
}

int Defaults::remove(const std::string& key)
{
    return store_->set(key, std::nullopt);
}

int Defaults::modify(const std::string& key, const std::function<void(std::optional<Value>&)>& change)
{
    // The change runs while the suite's file lock is held. It must not write to the same suite:
    // that write would open the lock file anew and wait for a lock its own thread holds.
    return store_->modify(key, change);
}

int Defaults::removePersistentDomain(const std::string& name)
{
    if (!validSuiteName(name))
        return EINVAL;
    // Goes through the shared store instead of deleting the file here, so that observers in this
    // process learn of the removed keys. This object's own domain plays no part.
    return SuiteStore::open(directory(), name).removeAll();
}

combine::AnyCancellable Defaults::observe(const std::string& key,
                                          std::function<void(const std::optional<Value>&)> handler,
                                          std::optional<dispatch::Queue> queue) const
{
    // Fetching the subject also loads the suite, which gives later changes a state to be compared
    // with. Arguments do not take part: a change is reported even when an argument hides the key.
    auto subject = store_->subject(key);
    if (queue)
        return subject.sink(*queue, std::move(handler));
    return subject.sink(std::move(handler));
}

}  // namespace platform::defaults
