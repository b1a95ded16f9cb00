// The stand-in driver's socket protocol: length-prefixed binary frames with a 16-byte header.
// User-client calls and their completions travel as small binary records; everything that is
// rare (hello, registry and disk events, control commands, state) travels as CBOR or JSON.
// The daemon in sim/ and the client side here share this one definition.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace platform::iokit::wire {

inline constexpr uint32_t kMagic = 0x51564e31;  // "QVN1"
inline constexpr uint32_t kMaxFrame = 64u << 20;  // payload limit; larger frames end the connection

enum class Type : uint16_t {
    Hello = 1,          // client -> daemon, JSON {hostid, hostname, process}
    HelloReply = 2,     // CBOR {hostid, hostname, kextVersion, registry: [...], disks: [...]}
    Ping = 3,           // echoed unchanged as Pong (the raw round trip)
    Pong = 4,
    Call = 10,          // CallHeader + scalars + input + to-device data
    CallReply = 11,     // ReplyHeader + scalars + output
    Completion = 12,    // CompletionHeader + from-device data (event, seq 0)
    Control = 20,       // JSON {op, ...}
    ControlReply = 21,  // JSON {result, ...} or {error, message}
    Event = 30,         // CBOR {kind, ...} (registry, interest and disk events; seq 0)
    Error = 40,         // JSON {error, message}: a frame that could not be read at all
};

struct FrameHeader {
    uint32_t magic;
    uint32_t length;  // payload bytes after the header
    uint16_t type;
    uint16_t flags;
    uint32_t seq;     // request id echoed by the reply; 0 for events
};
static_assert(sizeof(FrameHeader) == 16);
static_assert(std::is_trivially_copyable_v<FrameHeader>);

enum class CallKind : uint8_t { Scalar = 0, Struct = 1, AsyncStruct = 2 };

struct CallHeader {
    uint32_t connection;      // user-client connection id given by "open"
    uint32_t selector;
    uint8_t kind;             // CallKind
    uint8_t reserved0[3];
    uint32_t scalarCount;     // 64-bit scalar inputs following the header
    uint32_t inputSize;       // input structure bytes following the scalars
    uint32_t outputCapacity;  // bytes the caller can take back (struct output or data buffer)
    uint32_t dataSize;        // to-device data bytes following the input
    uint32_t reserved1;
    uint64_t asyncToken;      // client's id for the completion; 0 for synchronous calls
};
static_assert(sizeof(CallHeader) == 40);
static_assert(std::is_trivially_copyable_v<CallHeader>);

struct ReplyHeader {
    int32_t result;           // IOReturn
    uint32_t scalarCount;
    uint32_t outputSize;
    uint32_t reserved;
};
static_assert(sizeof(ReplyHeader) == 16);

struct CompletionHeader {
    uint64_t asyncToken;
    int32_t result;
    uint32_t dataSize;        // from-device bytes following
    uint64_t arg0;            // completion dword 0
    uint64_t arg1;            // completion status field
};
static_assert(sizeof(CompletionHeader) == 32);

// Appends trivially copyable values and byte ranges.
class Writer {
public:
    template <class T>
    void put(const T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        auto p = reinterpret_cast<const uint8_t*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof(T));
    }
    void putBytes(std::span<const uint8_t> data) { bytes.insert(bytes.end(), data.begin(), data.end()); }
    std::vector<uint8_t> bytes;
};

// Reads values back; every read is bounds-checked and a short read leaves ok() false.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> data) : data_(data) {}
    template <class T>
    bool get(T& out)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (data_.size() - pos_ < sizeof(T)) {
            ok_ = false;
            return false;
        }
        std::memcpy(&out, data_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }
    std::optional<std::span<const uint8_t>> take(size_t n)
    {
        if (data_.size() - pos_ < n) {
            ok_ = false;
            return std::nullopt;
        }
        auto s = data_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    size_t remaining() const { return data_.size() - pos_; }
    bool ok() const { return ok_; }

private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    bool ok_ = true;
};

std::vector<uint8_t> frame(Type type, uint32_t seq, std::span<const uint8_t> payload);
std::vector<uint8_t> jsonFrame(Type type, uint32_t seq, const nlohmann::json& body);
std::vector<uint8_t> cborFrame(Type type, uint32_t seq, const nlohmann::json& body);

struct Frame {
    FrameHeader header{};
    std::vector<uint8_t> payload;
    Type type() const { return static_cast<Type>(header.type); }
};

enum class ReadStatus { Ok, Closed, Malformed, Empty };
// Reads one frame. A bad magic or an oversized length gives Malformed: the stream can no longer
// be followed and the connection must end.
ReadStatus readFrame(int fd, Frame& out);

// Reads frames through a buffer: one receive takes every frame the peer has written so far (a
// reply and its completion travel in one write), where readFrame needs two per frame. Statuses
// as readFrame's; with `wait` false, Empty when no whole frame is buffered (nothing is read
// then). One reader per stream, used by one thread at a time.
class FrameReader {
public:
    explicit FrameReader(int fd) : fd_(fd) {}
    ReadStatus next(Frame& out, bool wait = true);

private:
    int fd_;
    std::vector<uint8_t> buf_;
    size_t start_ = 0;  // bytes [start_, end_) are read but not handed out yet
    size_t end_ = 0;
};

// Parses a JSON or CBOR payload; nullopt when it does not parse.
std::optional<nlohmann::json> parseJson(std::span<const uint8_t> payload);
std::optional<nlohmann::json> parseCbor(std::span<const uint8_t> payload);

// One element of a registry path: the entry's name and its location. The registry gives its
// entries no location of their own, so the entry ID (hex) stands in for it and tells apart
// entries of one name under one parent (a device's namespace services). The daemon builds the
// disks' device paths with it, the client the paths it asks for.
std::string pathElement(std::string_view name, uint64_t id);

// Where the daemon listens: $QUIVEN_SIM_SOCKET, else $XDG_RUNTIME_DIR/quiven/sim.sock, else
// /tmp/quiven-<uid>/sim.sock.
std::string defaultSocketPath();

}  // namespace platform::iokit::wire
