/*
 * Makes each service on demand and remembers it. A lookup goes first to the finished instances,
 * then to the factory, whose product is stored before it is returned. Factories call back into the
 * same registry, so the lookup code is re-entrant, and the list of running factories is what turns
 * endless recursion into a readable stop.
 */
#include "shell/Container.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/oslog/Immortal.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>

namespace quiven {

namespace {

[[noreturn]] void stop(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

void requireMainThread(const char* operation)
{
    if (!platform::dispatch::Queue::main().isCurrent())
        stop(std::string("Container.") + operation + ": called off the main thread");
}

}  // namespace

std::string unqualifiedTypeName(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     std::free);
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    // Removes each qualifier wherever it stands: "std::vector<quiven::Log>" becomes "vector<Log>".
    static const platform::oslog::Immortal<std::regex> qualifier(R"(((\(anonymous namespace\))|[A-Za-z_][A-Za-z0-9_]*)::)");
    return std::regex_replace(name, *qualifier, "");
}

Container::~Container()
{
    // Popped one by one from the back because a vector's own destructor promises no order for its
    // elements.
    while (!instances_.empty())
        instances_.pop_back();
}

void Container::storeFactory(const std::type_info& type, ErasedFactory factory)
{
    requireMainThread("registerFactory");
    factories_[type] = std::move(factory);
}

std::shared_ptr<void> Container::resolveErased(const std::type_info& type)
{
    requireMainThread("resolve");
    const std::type_index key(type);
    if (auto at = indexOf_.find(key); at != indexOf_.end())
        return instances_[at->second].second;

    auto found = factories_.find(key);
    if (found == factories_.end() || !found->second)
        stop("No registration for " + unqualifiedTypeName(type));
    // Compared by value, since one type may have several type_info objects. If A resolves B and B
    // resolves A, the message ends in "A -> B -> A".
    if (std::any_of(making_.begin(), making_.end(), [&](const std::type_info* t) { return *t == type; })) {
        std::string path;
        for (const std::type_info* t : making_)
            path += unqualifiedTypeName(*t) + " -> ";
        stop("Registration cycle: " + path + unqualifiedTypeName(type));
    }
    // A copy: the factory may register or resolve other types, which changes the maps.
    ErasedFactory factory = found->second;
    making_.push_back(&type);
    std::shared_ptr<void> product = factory(*this);
    making_.pop_back();
    if (!product)
        stop("No registration for " + unqualifiedTypeName(type));
    // The index is taken after the factory has run, because nested resolves append first. If A
    // resolves B, B sits at 0 and A at 1, so A is destroyed first.
    indexOf_[key] = instances_.size();
    instances_.emplace_back(key, product);
    return product;
}

}  // namespace quiven
