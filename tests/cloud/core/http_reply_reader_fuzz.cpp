// The reader of replies takes bytes from the network: whatever they are and however they are
// split, it must give one outcome, never read past what it was given, and never crash.
#include "cloud/core/HTTPReplyReader.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

struct Outcome {
    std::optional<std::string> error;
    std::optional<int> status;
    std::string body;
    bool done = false;

    bool operator==(const Outcome&) const = default;
};

Outcome read(std::string_view bytes, size_t step)
{
    quiven::HTTPReplyReader reader;
    Outcome out;
    for (size_t at = 0; at < bytes.size() && !out.error && !reader.done(); at += step)
        out.error = reader.feed(bytes.substr(at, step), out.body);
    if (!out.error && !reader.done())
        out.error = reader.finish();
    if (reader.hasHead())
        out.status = reader.head().status;
    out.done = reader.done();
    if (out.body.size() > bytes.size())
        std::abort();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses how the rest is split.
    const size_t step = size_t(data[0] % 16) + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (!(read(bytes, bytes.size() + 1) == read(bytes, step)))
        std::abort();
    return 0;
}
