// The mock cloud service itself: its state, clock, tokens, mail, request log and switches, the
// three listeners with their routes, and the control commands. It lives on one thread, the one
// CloudMock runs it on; everything here is called from that thread only.
#pragma once

#include "sim/cloud/AccountService.h"
#include "sim/cloud/BlobUploadService.h"
#include "sim/cloud/Clock.h"
#include "sim/cloud/ControlServer.h"
#include "sim/cloud/DeviceService.h"
#include "sim/cloud/FirmwareService.h"
#include "sim/cloud/HttpListener.h"
#include "sim/cloud/KelvoraService.h"
#include "sim/cloud/KeptState.h"
#include "sim/cloud/MailOutbox.h"
#include "sim/cloud/ProjectService.h"
#include "sim/cloud/RequestLog.h"
#include "sim/cloud/ServiceOptions.h"
#include "sim/cloud/SignInService.h"
#include "sim/cloud/State.h"
#include "sim/cloud/StaticService.h"
#include "sim/cloud/TelemetryService.h"
#include "sim/cloud/Switches.h"
#include "sim/cloud/TlsMaterial.h"
#include "sim/cloud/TokenService.h"
#include "sim/cloud/WatchlistService.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace sim::cloud {

class Service {
public:
    explicit Service(ServiceOptions options);
    ~Service();
    // Loads the scenario and listens; why not, when it cannot.
    std::expected<void, std::string> start();

    // The control commands (sim/cloud/README.md); {"error": text} when one fails.
    nlohmann::json control(const nlohmann::json& request);
    void setStopHandler(std::function<void()> onStop) { onStop_ = std::move(onStop); }

    HttpListener& listener(Listener which);
    std::string base(Listener which) const;  // "http://127.0.0.1:<port>/"
    State& state() { return state_; }
    Clock& clock() { return clock_; }
    Switches& switches() { return switches_; }
    Context& context() { return ctx_; }
    FirmwareCatalogue& catalogue() { return catalogue_; }
    const std::string& controlSocket() const { return options_.controlSocket; }

private:
    // Control commands: one handler each, found by its name ("op") in controlTable() (Control.cpp).
    using ControlHandler = nlohmann::json (*)(Service& service, const nlohmann::json& request);
    static const std::map<std::string, ControlHandler, std::less<>>& controlTable();
    nlohmann::json eventVerdictsCommand(const nlohmann::json& request);
    nlohmann::json stateCommand();
    nlohmann::json projectCoverCommand(const nlohmann::json& request);
    nlohmann::json deviceSetCommand(const nlohmann::json& request);
    nlohmann::json userAddCommand(const nlohmann::json& request);
    nlohmann::json injectCommand(const nlohmann::json& request);
    nlohmann::json tokensCommand(const nlohmann::json& request);
    nlohmann::json tlsCommand(const nlohmann::json& request);
    nlohmann::json clockCommand(const nlohmann::json& request);
    nlohmann::json watchCommand(const nlohmann::json& request);
    nlohmann::json stopCommand();
    // The commands on organisation keys and Kelvoras ("org.*", "kelvora.*"), in KeyControl.cpp.
    nlohmann::json kelvoraCommand(const nlohmann::json& request, bool revoke);
    nlohmann::json orgAddKeyCommand(const nlohmann::json& request, bool rotate);
    nlohmann::json orgDropKeysCommand(const nlohmann::json& request);
    nlohmann::json orgExpireKeyCommand(const nlohmann::json& request);
    nlohmann::json orgSpoilKeyCommand(const nlohmann::json& request);
    // "grant.revoke", in GrantControl.cpp.
    nlohmann::json grantRevokeCommand(const nlohmann::json& request);
    void record(const Request& request, const std::string& route, const Reply& reply);
    // Takes the kept keys and grants of the state folder and keeps the grants from now on.
    std::expected<void, std::string> restoreKept();
    void keepGrants();

    ServiceOptions options_;
    State state_;
    Clock clock_;
    MailOutbox mail_;
    RequestLog log_;
    Switches switches_;
    TokenService tokens_;
    Context ctx_;
    SignInService signIn_;
    AccountService account_;
    DeviceService devices_;
    WatchlistService watchlist_;
    FirmwareCatalogue catalogue_;
    FirmwareService firmware_;
    TelemetryService telemetry_;
    BlobUploadService blobs_;
    ProjectService projects_;
    KelvoraService kelvoras_;
    StaticService static_;
    std::optional<KeptState> kept_;  // with a state folder
    std::optional<TlsMaterial> tls_;
    TlsMaterial::Certificate presented_ = TlsMaterial::Certificate::good;  // to new connections
    std::unique_ptr<HttpListener> listeners_[3];
    std::unique_ptr<ControlServer> control_;
    std::function<void()> onStop_;
};

}  // namespace sim::cloud
