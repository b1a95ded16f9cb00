// Loads one store entry from arbitrary bytes: the input's first line is the entry's file name,
// the rest its content. The entry is put in a store folder as any process could leave it, then
// listed, turned into a queue entry, read back and decoded as a pass would, and written again
// under its ID. Whatever the listing returns must name a plain event ID.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "platform/oslog/OSLog.h"
#include "telemetryevents/VorcastEventDecoder.h"
#include "eventqueue/EventQueue.h"

namespace {

const std::string& folder()
{
    static const std::string* path = [] {
        platform::oslog::setStoreDirectory("");
        std::string tmpl = (std::filesystem::temp_directory_path() / "quiven-event-entry-fuzz-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        auto* made = new std::string(tmpl);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(folder(), ec);
        });
        return made;
    }();
    return *path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\n');
    const std::string name(input.substr(0, cut));
    const std::string_view bytes = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
    static const quiven::EventStore store = quiven::EventStore::at(folder(), 5184000).value();
    (void)quiven::EventStore::isPlainEventID(name);
    if (name.empty() || name.size() > 255 || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
        return 0;

    const std::string path = folder() + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    const bool whole = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    ::close(fd);
    if (whole) {
        std::vector<std::string> expired;
        for (const auto& header : store.listEventsNow(&expired)) {
            if (!quiven::EventStore::isPlainEventID(header.eventID))
                std::abort();
            const auto entry = quiven::EventQueue::entryFor(header);
            if (entry && (entry->deviceID.empty() || header.eventID.compare(0, entry->deviceID.size(), entry->deviceID) != 0))
                std::abort();
            for (const auto& [id, content] : store.retrieveEvents({header.eventID})) {
                if (auto event = quiven::VorcastEventDecoder::decodeVorcastEvent(content))
                    (void)quiven::EventStore::isPlainEventID((*event)->uniqueID());
                // Written again under its own ID: the same bytes are stored once, never replaced.
                const auto again = store.writeEvent(id, content);
                if (again && *again)
                    std::abort();
            }
        }
    }
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder(), ec))
        std::filesystem::remove_all(e.path(), ec);
    return 0;
}
