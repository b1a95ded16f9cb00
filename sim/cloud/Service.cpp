/*
 * Builds the mock service from its parts and brings it up. The constructor wires the services to
 * one shared context holding the state, clock, tokens and mail; start() then fills the state,
 * opens the listeners, derives the base addresses from their real ports and installs the routes.
 * That order matters, since a port given as 0 is known only after listening. The first step that
 * fails ends start() with its reason.
 */
#include "sim/cloud/Service.h"

#include <cstdio>
#include <stdexcept>

namespace sim::cloud {

namespace {

// The id is the use plus the first eight characters of a fresh UUID, so keys made by different
// runs can be told apart. It throws because the constructor, which calls it, has no result to
// report a failure in.
EsKey serviceKey(const std::string& use)
{
    auto k = EsKey::generate(use + "-" + State::newId().substr(0, 8));
    if (!k)
        throw std::runtime_error("cannot make the " + use + " key");
    return std::move(*k);
}

}  // namespace

// Members are initialised in the order the class declares them, not the order written here. ctx_
// must come after the members it refers to, and the services after ctx_, devices_ and catalogue_,
// which they are handed.
Service::Service(ServiceOptions options)
    : options_(std::move(options)),
      log_(options_.redactLog),
      tokens_(state_, clock_, serviceKey("signin")),
      ctx_{state_, clock_, tokens_, mail_, {}, {}},
      signIn_(ctx_),
      account_(ctx_),
      devices_(ctx_),
      watchlist_(ctx_, devices_, switches_),
      catalogue_(serviceKey("firmware")),
      firmware_(catalogue_),
      telemetry_(ctx_, devices_),
      blobs_(ctx_, devices_, options_.uploadPartSize),
      projects_(ctx_),
      kelvoras_(ctx_),
      static_(ctx_)
{
}

Service::~Service() = default;

void Service::record(const Request& request, const std::string& route, const Reply& reply)
{
    log_.add(request, route, reply.status, reply.errorClass, clock_.now());
}

// Replaces the keys made in the constructor with the kept ones, so that a restart goes on with the
// same keys. The change callback is set last, when state_.grants already holds the kept grants;
// set earlier, it could save a set without them.
std::expected<void, std::string> Service::restoreKept()
{
    auto kept = KeptState::open(options_.stateDir);
    if (!kept)
        return std::unexpected(kept.error());
    kept_ = std::move(*kept);
    auto signIn = kept_->key("signin");
    if (!signIn)
        return std::unexpected(signIn.error());
    tokens_.setKey(std::move(*signIn));
    auto firmware = kept_->key("firmware");
    if (!firmware)
        return std::unexpected(firmware.error());
    catalogue_.setKey(std::move(*firmware));
    auto grants = kept_->grants();
    if (!grants)
        return std::unexpected(grants.error());
    state_.grants = std::move(*grants);
    tokens_.setGrantsChanged([this] { keepGrants(); });
    return {};
}

void Service::keepGrants()
{
    // The service answers on: a grant that is not kept is only lost to the next run.
    if (kept_)
        if (auto r = kept_->keepGrants(state_.grants); !r)
            std::fprintf(stderr, "quiven-cloud-mock: %s\n", r.error().c_str());
}

std::expected<void, std::string> Service::start()
{
    if (auto r = state_.load(options_.scenario, clock_.now()); !r)
        return r;
    // Comes after the scenario is loaded, as the kept grants replace whatever state_.grants holds
    // by then.
    if (!options_.stateDir.empty())
        if (auto r = restoreKept(); !r)
            return r;
    if (auto r = catalogue_.load(options_.scenario.value("images", nlohmann::json::array())); !r)
        return r;
    // A client list in the options replaces the one left by the load; it is not merged with it.
    if (!options_.clients.empty())
        state_.clients = {options_.clients.begin(), options_.clients.end()};
    if (options_.simState)
        if (auto r = state_.addSimDevices(*options_.simState); !r)
            return r;
    FrontServer::Tls tls;
    if (options_.tls) {
        auto m = TlsMaterial::make(options_.caFile);
        if (!m)
            return std::unexpected(m.error());
        tls_ = std::move(*m);
        // presented_ is read at each call, so another certificate can be presented without
        // listening again.
        tls = [this] { return std::optional(tls_->serverConfiguration(presented_)); };
    }
    auto log = [this](const Request& r, const std::string& route, const Reply& reply) { record(r, route, reply); };
    const std::pair<Listener, uint16_t> wanted[] = {
        {Listener::SignIn, options_.authPort}, {Listener::Api, options_.apiPort}, {Listener::Storage, options_.storagePort}};
    for (const auto& [which, port] : wanted) {
        // Storage takes upload parts and has its own, larger limit: 64 MiB by default against 1
        // MiB for the other two.
        int64_t limit = which == Listener::Storage ? options_.maxStorageBody : options_.maxBody;
        auto& l = listeners_[static_cast<int>(which)] = std::make_unique<HttpListener>(which, limit, tokens_, switches_, log);
        if (auto p = l->listen(port, tls); !p)
            return std::unexpected(p.error());
    }
    ctx_.apiBase = base(Listener::Api);
    ctx_.authBase = base(Listener::SignIn);
    ctx_.storageBase = base(Listener::Storage);
    // The base already ends in a slash, so the path is appended without one. It has to be set
    // above first, or the issuer would lack its host.
    tokens_.setIssuer(ctx_.authBase + "v1/oidc/");
    tokens_.setAccessLifetime(options_.accessTokenLifetime);
    signIn_.install(listener(Listener::SignIn).router());
    Router& api = listener(Listener::Api).router();
    account_.install(api);
    devices_.install(api);
    firmware_.install(api);
    telemetry_.install(api);
    blobs_.install(api, listener(Listener::Storage).router());
    watchlist_.install(listener(Listener::Api).gate());
    projects_.install(api);
    kelvoras_.install(api);
    static_.install(api);
    // The control socket opens last, so that a command finds the listeners and routes in place.
    if (!options_.controlSocket.empty()) {
        control_ = std::make_unique<ControlServer>([this](const nlohmann::json& r) { return control(r); });
        if (auto r = control_->listen(options_.controlSocket); !r)
            return r;
    }
    return {};
}

// Valid only once start() has created the listener, as the pointer is not checked; base() does
// check it and gives port 0 before that.
HttpListener& Service::listener(Listener which) { return *listeners_[static_cast<int>(which)]; }

std::string Service::base(Listener which) const
{
    const auto& l = listeners_[static_cast<int>(which)];
    return std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(l ? l->port() : 0) + "/";
}

}  // namespace sim::cloud
