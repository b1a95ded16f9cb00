/*
 * Builds outgoing frames and cuts the incoming byte stream back into them. JSON and CBOR bodies
 * are serialised and then go through the same framing step, which puts the header in front.
 * Incoming frames come either straight from the descriptor or through FrameReader's buffer, and
 * both ways apply the same header check. FrameReader may hold bytes of later frames, so the two
 * must not be mixed on one stream. Payloads are parsed separately, after the whole frame is in.
 */
#include "platform/iokit/Wire.h"
#include "platform/files/Files.h"
#include "platform/jsondepth/JsonDepth.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::iokit::wire {

std::vector<uint8_t> frame(Type type, uint32_t seq, std::span<const uint8_t> payload)
{
    Writer w;
    w.bytes.reserve(sizeof(FrameHeader) + payload.size());
    // The length leaves out the header: a 40-byte payload gives length 40 and 56 bytes on the
    // wire. A payload over kMaxFrame would be refused by the reader.
    w.put(FrameHeader{kMagic, static_cast<uint32_t>(payload.size()), static_cast<uint16_t>(type), 0, seq});
    w.putBytes(payload);
    return std::move(w.bytes);
}

std::vector<uint8_t> jsonFrame(Type type, uint32_t seq, const nlohmann::json& body)
{
    // Invalid UTF-8 is replaced instead of making dump throw, so a stray byte in a name does not
    // stop the frame.
    auto text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return frame(type, seq, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

std::vector<uint8_t> cborFrame(Type type, uint32_t seq, const nlohmann::json& body)
{
    auto bytes = nlohmann::json::to_cbor(body);
    return frame(type, seq, bytes);
}

namespace {

// A header the stream can be followed past.
bool followable(const FrameHeader& h) { return h.magic == kMagic && h.length <= kMaxFrame; }

}  // namespace

ReadStatus readFrame(int fd, Frame& out)
{
    if (!files::receiveAll(fd, &out.header, sizeof(out.header)))
        return ReadStatus::Closed;
    // Checked before the resize, so a garbage length never decides how much is allocated.
    if (!followable(out.header))
        return ReadStatus::Malformed;
    out.payload.resize(out.header.length);
    if (out.header.length && !files::receiveAll(fd, out.payload.data(), out.header.length))
        return ReadStatus::Closed;
    return ReadStatus::Ok;
}

ReadStatus FrameReader::next(Frame& out, bool wait)
{
    constexpr size_t kChunk = 64 * 1024;
    for (;;) {
        const size_t avail = end_ - start_;
        // Starts at 16, the header alone, and grows once that is buffered: with 20 bytes held and
        // a length of 100 it becomes 116, and receiving goes on until they are there.
        size_t need = sizeof(FrameHeader);
        if (avail >= sizeof(FrameHeader)) {
            FrameHeader h;
            std::memcpy(&h, buf_.data() + start_, sizeof h);
            if (!followable(h))
                return ReadStatus::Malformed;
            need += h.length;
            if (avail >= need) {
                out.header = h;
                const uint8_t* p = buf_.data() + start_ + sizeof h;
                out.payload.assign(p, p + h.length);
                start_ += need;
                if (start_ == end_) {
                    start_ = end_ = 0;
                    // A large frame does not keep its buffer once it is handed out.
                    if (buf_.size() > 16 * kChunk)
                        std::vector<uint8_t>(kChunk).swap(buf_);
                }
                return ReadStatus::Ok;
            }
        }
        if (!wait)
            return ReadStatus::Empty;
        // The frame would not fit between start_ and the buffer's end, so its bytes move to the
        // front and the buffer grows if still too small. This also leaves room for recv, whose 0
        // for an empty range would look like a closed link.
        if (buf_.size() - start_ < need) {
            if (avail && start_)
                std::memmove(buf_.data(), buf_.data() + start_, avail);
            start_ = 0;
            end_ = avail;
            if (buf_.size() < need)
                buf_.resize(std::max(need, kChunk));
        }
        ssize_t got = ::recv(fd_, buf_.data() + end_, buf_.size() - end_, 0);
        if (got == 0)
            return ReadStatus::Closed;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // Any other error ends the stream, EAGAIN included, so the descriptor is expected to
            // block.
            return ReadStatus::Closed;
        }
        end_ += static_cast<size_t>(got);
    }
}

std::optional<nlohmann::json> parseJson(std::span<const uint8_t> payload)
{
    // Invalid input and input nested too deeply both end as nullopt; the reason is dropped.
    auto j = platform::jsondepth::parseJson(payload.begin(), payload.end());
    if (!j)
        return std::nullopt;
    return std::move(*j);
}

std::optional<nlohmann::json> parseCbor(std::span<const uint8_t> payload)
{
    auto j = platform::jsondepth::parseCbor(payload.begin(), payload.end());
    if (!j)
        return std::nullopt;
    return std::move(*j);
}

std::string pathElement(std::string_view name, uint64_t id)
{
    // Room for the at sign, 16 hex digits and the terminator, 18 in all. Name "disk" with id 255
    // gives "disk@ff".
    char location[24];
    std::snprintf(location, sizeof location, "@%llx", static_cast<unsigned long long>(id));
    return std::string(name) + location;
}

std::string defaultSocketPath()
{
    // A variable that is set but empty counts as unset.
    if (const char* s = std::getenv("QUIVEN_SIM_SOCKET"); s && *s)
        return s;
    if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r)
        return std::string(r) + "/quiven/sim.sock";
    return "/tmp/quiven-" + std::to_string(::getuid()) + "/sim.sock";
}

}  // namespace platform::iokit::wire
