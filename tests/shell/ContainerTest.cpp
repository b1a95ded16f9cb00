/*
 * Exercises a container that builds one shared instance per type from registered factories. A
 * resolve returns the cached instance or runs the factory, which may resolve further types from
 * the container it is given. The tests follow this through caching, replaced registrations, nested
 * resolves and the order of destruction. Misuse ends the process with a message, so those cases
 * run as death tests. Resolving belongs to the main thread, which the fixture settles before each
 * test.
 */
#include "shell/Container.h"

#include "platform/dispatch/Dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace quiven::test_registry {

struct UserAccountManager {};

// A service and the one it is made from.
struct Account {
    // Tells instances apart by the factory call, or the factory, that made them.
    int serial = 0;
};
struct Client {
    std::shared_ptr<Account> account;
};

// The virtual destructor makes the type polymorphic, which the dynamic_cast in the subclass test
// needs.
struct Base {
    virtual ~Base() = default;
};
struct Derived : Base {};

struct Cycle1 {};
struct Cycle2 {};

// Records the order in which instances go.
struct Recorded {
    std::vector<std::string>* log = nullptr;
    std::string name;
    // The log must outlive the instance. An instance without a log goes silently.
    ~Recorded()
    {
        if (log)
            log->push_back(name);
    }
};

// Fills in the fields after make_shared, so no temporary carrying a log is ever destroyed and each
// instance writes its name once.
template <class T>
std::shared_ptr<T> recorded(std::vector<std::string>& log, std::string name)
{
    auto made = std::make_shared<T>();
    made->log = &log;
    made->name = std::move(name);
    return made;
}
// Two separate types are needed because the container keeps one instance per type.
struct First : Recorded {};
struct Second : Recorded {};

template <class T>
struct Box {};

}  // namespace quiven::test_registry

namespace {

using namespace quiven;
using namespace quiven::test_registry;

class ContainerTest : public ::testing::Test {
protected:
    // The test thread is the program's main thread.
    void SetUp() override { platform::dispatch::drainMain(); }

    Container container;
    int accountsMade = 0;
    int clientsMade = 0;

    // Registers without making anything. The client's factory asks the container for its account,
    // so resolving a client alone also makes an account. The first account gets serial 1, because
    // the count rises before it is used.
    void registerBoth()
    {
        container.registerFactory<Account>([this](Container&) {
            ++accountsMade;
            return std::make_shared<Account>(Account{accountsMade});
        });
        container.registerFactory<Client>([this](Container& c) {
            ++clientsMade;
            return std::make_shared<Client>(Client{c.resolve<Account>()});
        });
    }
};

TEST_F(ContainerTest, TwoResolvesGiveTheSameInstanceAndTheFactoryRunsOnce)
{
    registerBoth();
    auto first = container.resolve<Account>();
    auto second = container.resolve<Account>();
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(accountsMade, 1);
}

TEST_F(ContainerTest, AFactoryGetsTheCachedInstanceOfAnotherTypeOrMakesIt)
{
    struct Case {
        const char* name;
        bool accountFirst;
    };
    // Runs both orders, each in a new container so that no cached instance carries over. Either
    // way the client must hold the very account that a later resolve returns, and one account is
    // made in total.
    for (const Case& c : {Case{"account resolved first", true}, Case{"client resolved first", false}}) {
        SCOPED_TRACE(c.name);
        Container fresh;
        int accounts = 0;
        fresh.registerFactory<Account>([&](Container&) {
            ++accounts;
            return std::make_shared<Account>();
        });
        fresh.registerFactory<Client>([](Container& r) { return std::make_shared<Client>(Client{r.resolve<Account>()}); });
        std::shared_ptr<Account> early = c.accountFirst ? fresh.resolve<Account>() : nullptr;
        auto client = fresh.resolve<Client>();
        EXPECT_EQ(client->account.get(), fresh.resolve<Account>().get());
        if (early) {
            EXPECT_EQ(client->account.get(), early.get());
        }
        EXPECT_EQ(accounts, 1);
    }
}

TEST_F(ContainerTest, ARegistrationAfterTheResolveKeepsTheInstanceOneBeforeReplacesTheFactory)
{
    registerBoth();
    auto made = container.resolve<Account>();
    // The instance already exists, so this factory is accepted but not run: the serial stays 1 and
    // never becomes 99.
    container.registerFactory<Account>([](Container&) { return std::make_shared<Account>(Account{99}); });
    EXPECT_EQ(container.resolve<Account>().get(), made.get());
    EXPECT_EQ(container.resolve<Account>()->serial, 1);

    Container other;
    other.registerFactory<Account>([](Container&) { return std::make_shared<Account>(Account{1}); });
    // Nothing has been resolved yet, so the later registration wins and the serial is 2.
    other.registerFactory<Account>([](Container&) { return std::make_shared<Account>(Account{2}); });
    EXPECT_EQ(other.resolve<Account>()->serial, 2);
}

TEST_F(ContainerTest, ASubclassIsAKeyOfItsOwn)
{
    container.registerFactory<Base>([](Container&) { return std::make_shared<Base>(); });
    container.registerFactory<Derived>([](Container&) { return std::make_shared<Derived>(); });
    std::shared_ptr<Base> base = container.resolve<Base>();
    std::shared_ptr<Base> derived = container.resolve<Derived>();
    EXPECT_NE(base.get(), derived.get());
    // Had the registration of the derived type also served the base, this cast would succeed.
    EXPECT_EQ(dynamic_cast<Derived*>(base.get()), nullptr);
}

TEST_F(ContainerTest, InstancesGoInTheReverseOrderOfTheirMaking)
{
    // Declared outside the block because the instances write to it while the container is being
    // destroyed.
    std::vector<std::string> log;
    {
        Container c;
        c.registerFactory<First>([&](Container&) { return recorded<First>(log, "first"); });
        // Second is asked for first, but its factory resolves First before building its own
        // instance. First is therefore finished earlier and must go last, so that a service never
        // outlives what it was made from.
        c.registerFactory<Second>([&](Container& r) {
            r.resolve<First>();
            return recorded<Second>(log, "second");
        });
        c.resolve<Second>();
    }
    EXPECT_EQ(log, (std::vector<std::string>{"second", "first"}));
}

TEST(ContainerTypeName, LosesEveryNamespace)
{
    EXPECT_EQ(unqualifiedTypeName(typeid(int)), "int");
    EXPECT_EQ(unqualifiedTypeName(typeid(UserAccountManager)), "UserAccountManager");
    // The namespace has to go from the template argument as well as from the template's own name.
    EXPECT_EQ(unqualifiedTypeName(typeid(Box<Account>)), "Box<Account>");
}

using ContainerDeathTest = ContainerTest;

TEST_F(ContainerDeathTest, AnUnregisteredTypeStopsWithItsPlainName)
{
    // In this style the child process starts the test binary afresh instead of continuing from a
    // bare fork, which is more dependable when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(container.resolve<UserAccountManager>(), "No registration for UserAccountManager\n");
}

TEST_F(ContainerDeathTest, AFactoryThatGivesNothingStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A factory returning null is reported with the same message as a type that was never
    // registered.
    container.registerFactory<Account>([](Container&) { return std::shared_ptr<Account>(); });
    EXPECT_DEATH(container.resolve<Account>(), "No registration for Account\n");
}

TEST_F(ContainerDeathTest, AResolveOffTheMainThreadStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    registerBoth();
    // The queue is drained on this thread first, so the new thread is certainly not the main one.
    // The join keeps the statement from finishing before the resolve has stopped the process.
    EXPECT_DEATH(
        {
            platform::dispatch::drainMain();
            std::thread([&] { container.resolve<Account>(); }).join();
        },
        "Container.resolve: called off the main thread");
}

TEST_F(ContainerDeathTest, ACycleOfFactoriesStopsNamingIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Registering a cycle is harmless, since the factories run on resolve. Cycle1 asks for Cycle2,
    // which asks for Cycle1 while that is still being made. The message lists the chain in that
    // order and ends with the repeated type.
    container.registerFactory<Cycle1>([](Container& c) {
        c.resolve<Cycle2>();
        return std::make_shared<Cycle1>();
    });
    container.registerFactory<Cycle2>([](Container& c) {
        c.resolve<Cycle1>();
        return std::make_shared<Cycle2>();
    });
    EXPECT_DEATH(container.resolve<Cycle1>(), "Registration cycle: Cycle1 -> Cycle2 -> Cycle1\n");
}

}  // namespace
