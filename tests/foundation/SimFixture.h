// Tests of the foundation against the stand-in driver: scenarios built from the shipped default,
// and a process state in which no driver can be reached at all.
#pragma once

#include "platform/iokit/IOKit.h"
#include "platform/iokit/Transport.h"
#include "sim/server/Harness.h"

#include <memory>
#include <string>
#include <vector>

namespace simfixture {

inline nlohmann::json defaultScenario() { return sim::loadScenario(sim::scenarioPath()); }

inline std::unique_ptr<sim::Harness> start(nlohmann::json scenario = defaultScenario())
{
    sim::Harness::Options o;
    o.scenario = std::move(scenario);
    return sim::Harness::start(o);
}

// No stand-in driver runs: every lookup finds nothing.
inline void noDriver()
{
    platform::iokit::IOResetDefaultConnection();
    platform::iokit::setInProcessFactory([]() -> std::unique_ptr<platform::iokit::Transport> { return nullptr; });
    platform::iokit::setTransportKind(platform::iokit::TransportKind::InProcess);
}

// Every registered service of the class, with one reference each for the caller.
inline std::vector<platform::iokit::io_service_t> services(const char* cls)
{
    namespace iok = platform::iokit;
    std::vector<iok::io_service_t> out;
    iok::io_iterator_t it = 0;
    if (iok::IOServiceGetMatchingServices(iok::kIOMainPortDefault, iok::IOServiceMatching(cls), &it) != 0)
        return out;
    while (iok::io_service_t s = iok::IOIteratorNext(it))
        out.push_back(s);
    iok::IOObjectRelease(it);
    return out;
}

inline void release(const std::vector<platform::iokit::io_service_t>& list)
{
    for (auto s : list)
        platform::iokit::IOObjectRelease(s);
}

}  // namespace simfixture
