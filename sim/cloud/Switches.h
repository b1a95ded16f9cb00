// Failures and odd answers on demand, by route and count. A switch names a route ("METHOD
// /path", '*' standing for any run of characters but '/', the method optional) and applies to
// the next `count` requests that match (-1: every one). Kinds:
//   status    answer `status` with the error body of `error_class` (the route does not run), and
//             the header fields of `headers` ({"Retry-After": "120"}) besides
//   raw       answer `status` with `content_type`, `body` and `headers` as given (the route does not run)
//   created   run the route, answer its reply with 201
//   drop      close the connection without an answer
//   hang      never answer; the connection stays open until the client gives up
//   delay     run the route, answer after `ms` milliseconds
//   hold      run the route, keep its answer until the control command `release`, so a test can
//             act while a request is known to be in flight without waiting for a time
//   redirect  answer 302 with "Location: `location`"
//   endless   answer 200 with `content_type` and a body that never ends (until the client goes);
//             with `ms`, 1 KiB every `ms` milliseconds, a drip that never leaves the client idle
//   oversized answer 200 with `content_type` and a body of `bytes` bytes, its length announced
//   ws-refuse refuse a WebSocket upgrade with `status` (default 403)
//   ws-close  close an accepted WebSocket with `code`; ws-json send its frames in JSON form
//             (the watch-list channel reads these two); ws-large send an accepted watcher one
//             text message of `bytes` bytes
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim::cloud {

struct Switch {
    std::string method, path, kind;
    int count = 1;
    int status = 0, ms = 0, code = 0;
    int64_t bytes = 0;
    std::string errorClass, contentType, body, location;
    std::vector<std::pair<std::string, std::string>> headers;
};

class Switches {
public:
    std::expected<void, std::string> add(const nlohmann::json& spec);
    // The first switch of one of the kinds that matches, counted as used once.
    std::optional<Switch> take(const std::string& method, const std::string& path,
                               std::initializer_list<std::string_view> kinds);
    void clear() { switches_.clear(); }
    nlohmann::json list() const;

    // An answer a hold switch keeps back: what sends it (or nothing, when its connection has
    // gone meanwhile).
    void hold(std::function<void()> send) { held_.push_back(std::move(send)); }
    // Sends every held answer, in arrival order; how many there were.
    size_t release();
    size_t heldCount() const { return held_.size(); }

private:
    std::vector<Switch> switches_;
    std::vector<std::function<void()>> held_;
};

}  // namespace sim::cloud
