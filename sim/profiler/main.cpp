// quiven-system-profiler: the host's system profiler, as far as the Thunderbolt report goes.
//   quiven-system-profiler -json SPThunderboltDataType
// Asks the stand-in daemon for this host's Thunderbolt topology and prints it as the profiler's
// JSON document. Exits 1 when the daemon does not answer, 2 for any other arguments.
#include "platform/iokit/IOKit.h"
#include "sim/tool/ControlClient.h"

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3 || std::string(argv[1]) != "-json" || std::string(argv[2]) != "SPThunderboltDataType") {
        std::fprintf(stderr, "usage: quiven-system-profiler -json SPThunderboltDataType\n");
        return 2;
    }
    auto reply = sim::tool::controlRequest({{"op", "thunderbolt"}, {"host", platform::iokit::defaultHostId()}},
                                           std::chrono::seconds(10));
    if (!reply) {
        std::fprintf(stderr, "quiven-system-profiler: %s\n", reply.error().c_str());
        return 1;
    }
    if (reply->contains("error")) {
        std::fprintf(stderr, "quiven-system-profiler: %s\n", reply->value("message", "the daemon refused").c_str());
        return 1;
    }
    std::cout << reply->dump(2) << std::endl;
    return 0;
}
