// The application's registry of shared services: one factory per type, and at most one instance
// per type, made by its factory on the first resolve and handed to every later caller. Main
// thread only (there is no lock); a resolve elsewhere stops the program.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quiven {

class Container {
public:
    template <class T>
    using Factory = std::function<std::shared_ptr<T>(Container&)>;

    Container() = default;
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;
    // The instances go in the reverse order of their making, so a service outlives the ones that
    // were made from it.
    ~Container();

    // Stores the factory of T, replacing an earlier one; an instance already made for T stays.
    // The factory gets this registry and may resolve other types from it.
    template <class T>
    void registerFactory(Factory<T> factory)
    {
        storeFactory(typeid(T), [f = std::move(factory)](Container& c) -> std::shared_ptr<void> { return f(c); });
    }

    // The one instance of T, made by its factory when there is none yet. A type without a
    // factory, or a factory that gives nothing, stops the program with "No registration for "
    // and the type's name; so does a factory that resolves its own type again (a cycle).
    template <class T>
    std::shared_ptr<T> resolve()
    {
        return std::static_pointer_cast<T>(resolveErased(typeid(T)));
    }

private:
    using ErasedFactory = std::function<std::shared_ptr<void>(Container&)>;

    void storeFactory(const std::type_info& type, ErasedFactory factory);
    std::shared_ptr<void> resolveErased(const std::type_info& type);

    std::unordered_map<std::type_index, ErasedFactory> factories_;
    // Instances in the order they were made, and where each one sits.
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> instances_;
    std::unordered_map<std::type_index, std::size_t> indexOf_;
    // The types whose factories are running, innermost last.
    std::vector<const std::type_info*> making_;
};

// A type's name without its namespaces ("quiven::UserAccountManager" gives
// "UserAccountManager"; template arguments lose theirs too).
std::string unqualifiedTypeName(const std::type_info& type);

}  // namespace quiven
