// `inject panic`: the report a kernel panic of this host leaves behind, written where the
// system keeps them (Library/Logs/DiagnosticReports below the root) in the two-line form of such
// reports: a header object, then the report object with the panic text.
#include "sim/server/Simulator.h"

#include "sim/model/Guid.h"

#include <chrono>
#include <filesystem>
#include <fmt/chrono.h>
#include <fstream>

namespace sim {

nlohmann::json Simulator::injectPanicLocked(const nlohmann::json& request)
{
    namespace fs = std::filesystem;
    const std::string message = request.value("message", std::string("quiven-sim injected panic"));
    fs::path dir = fs::path(options_.root) / "Library/Logs/DiagnosticReports";
    std::error_code ec;
    fs::create_directories(dir, ec);
    auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    fs::path path;
    for (int seq = 1; seq < 10000 && path.empty(); ++seq) {
        fs::path p = dir / fmt::format("panic-full-{:%Y-%m-%d-%H%M%S}.{:04}.panic", now, seq);
        if (!fs::exists(p, ec))
            path = p;
    }
    if (path.empty())
        return {{"error", "EEXIST"}, {"message", "no free report name in " + dir.string()}};
    std::string date = fmt::format("{:%Y-%m-%d %H:%M:%S}.00 +0000", now);
    nlohmann::json header = {{"bug_type", "210"}, {"timestamp", date}, {"os_version", "quiven-sim"},
                             {"incident_id", uuidFromSeed(path.filename().string())}};
    nlohmann::json body = {{"date", date}, {"kernel", "quiven-sim"},
                           {"panicString", "panic(cpu 0 caller 0x0): " + message + "\n"}};
    fs::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!(out << header.dump() << '\n' << body.dump() << '\n') || !out.flush())
            return {{"error", "EIO"}, {"message", "cannot write " + tmp.string()}};
    }
    fs::rename(tmp, path, ec);
    if (ec)
        return {{"error", "EIO"}, {"message", "cannot write " + path.string() + ": " + ec.message()}};
    return {{"result", 0}, {"path", path.string()}};
}

}  // namespace sim
