/*
 * Reads the table of cloud environments from JSON and keeps one for the whole process. Loading a
 * file leads to parsing, which checks each address, client id and the optional certificate file,
 * and gives either a complete table or an error. The process table is chosen on first use: the
 * file named by an environment variable, then the bundled one, then an empty table. The reason for
 * any fallback is kept beside the table and logged.
 */
#include "cloud/core/CloudEnvironments.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <iterator>

#include <QString>
#include <QUrl>

#include "cloud/core/CloudBundle.h"
#include "cloud/core/CloudLog.h"
#include "platform/oslog/Immortal.h"

namespace quiven {
namespace {

// All four must be in the file. The order decides only which faulty entry is reported first, since
// the entries are stored by enum value.
constexpr std::array kEnvironmentsInOrder = {NetworkEnvironment::development, NetworkEnvironment::beta,
                                             NetworkEnvironment::official, NetworkEnvironment::internal};

// Plain http carries passwords and tokens unprotected, so it may only stay on this machine.
bool isLocalMachine(const QString& host)
{
    // QUrl gives an IPv6 host without its brackets and a host name in lower case, so these plain
    // comparisons are enough.
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") || host == QLatin1String("localhost");
}

json::Result<std::string> baseAddress(const json::ObjectReader& entry, std::string_view key)
{
    QV_TRY(std::string text, entry.required<std::string>(key));
    const json::Node node = entry.node().member(key);
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    const QString scheme = url.scheme();
    // A bare "?" or "#" already counts as a query or fragment and is refused. QUrl lower-cases the
    // scheme, so "HTTPS" passes too.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::unexpected(node.error("not an absolute http or https address: " + text));
    if (!text.ends_with('/'))
        return std::unexpected(node.error("address must end in \"/\": " + text));
    if (scheme == QLatin1String("http") && !isLocalMachine(url.host()))
        return std::unexpected(
            node.error("plain http goes only to the local machine (127.0.0.1, ::1 or localhost): " + text));
    // The text is returned as written in the file, not as QUrl would normalise it.
    return text;
}

json::Result<std::string> oauthClientId(const json::ObjectReader& entry)
{
    // Static, so the pattern is compiled once. regex_match has to cover the whole text, so extra
    // characters at either end are refused.
    static const platform::oslog::Immortal<std::regex> pattern("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    QV_TRY(std::string text, entry.required<std::string>("clientId"));
    if (!std::regex_match(text, *pattern))
        return std::unexpected(
            entry.node().member("clientId").error("not 8-4-4-4-12 lower-case hexadecimal digits: " + text));
    return text;
}

json::Result<CloudEnvironment> environmentEntry(const json::Node& node)
{
    QV_TRY(auto entry, json::ObjectReader::from(node));
    CloudEnvironment out;
    QV_TRY(out.baseURL, baseAddress(entry, "baseURL"));
    QV_TRY(out.authURL, baseAddress(entry, "authURL"));
    QV_TRY(out.authUtilURL, baseAddress(entry, "authUtilURL"));
    QV_TRY(out.clientId, oauthClientId(entry));
    return out;
}

json::Result<std::optional<std::string>> certificateFile(const json::ObjectReader& table, const std::string& folder)
{
    // Leaving "caFile" out is allowed and gives an empty optional; naming a file that does not
    // exist is an error.
    QV_TRY(auto text, table.optional<std::string>("caFile"));
    if (!text)
        return std::optional<std::string>{};
    std::filesystem::path path(*text);
    // A relative name counts from the table's own folder, not the working directory: "ca.pem" in a
    // table in "/opt/q" becomes "/opt/q/ca.pem".
    if (path.is_relative())
        path = std::filesystem::path(folder) / path;
    std::error_code ec;
    if (text->empty() || !std::filesystem::is_regular_file(path, ec))
        return std::unexpected(table.node().member("caFile").error("no such file: " + path.string()));
    return std::optional<std::string>(path.string());
}

// The table and what went wrong in choosing it, kept together so that the two always come from the
// same load.
struct ProcessTable {
    CloudEnvironments table;
    std::optional<CloudEnvironments::Problem> problem;
};

ProcessTable readProcessTable()
{
    const char* replacement = std::getenv("QUIVEN_CLOUD_ENVIRONMENTS");
    std::string reason;
    // A variable that is set but empty counts as not set. If the file it names fails to load, the
    // reason is kept and the bundled table is tried.
    if (replacement && *replacement) {
        auto loaded = CloudEnvironments::load(replacement);
        if (loaded)
            return {std::move(*loaded), std::nullopt};
        reason = loaded.error();
    }
    // Looked for only now: a good replacement needs no bundle.
    const std::string bundled = (std::filesystem::path(cloudBundlePath()) / "environments.json").string();
    auto loaded = CloudEnvironments::load(bundled);
    if (loaded && reason.empty())
        return {std::move(*loaded), std::nullopt};
    // The flag true says that a usable table is in place although the replacement failed.
    if (loaded) {
        cloudLog().log("cloud environments: " + reason + "; using the built-in table " + bundled);
        return {std::move(*loaded), CloudEnvironments::Problem{reason, true}};
    }
    // Both reasons are joined with "; " when the replacement failed as well. The flag false marks
    // the empty table, which holds no loaded environments.
    reason = reason.empty() ? loaded.error() : reason + "; " + loaded.error();
    cloudLog().log("cloud environments: " + reason + "; running without the cloud");
    return {CloudEnvironments(), CloudEnvironments::Problem{reason, false}};
}

// The first call loads the table and later calls return the same one, so changing the variable or
// the file has no effect until the program restarts.
const ProcessTable& processTable()
{
    static const platform::oslog::Immortal<ProcessTable> table(readProcessTable());
    return *table;
}

}  // namespace

// Any error ends the parse, so a caller never gets a partly filled table. The folder serves only
// to resolve a relative "caFile".
json::Result<CloudEnvironments> CloudEnvironments::parse(std::string_view text, const std::string& folder)
{
    QV_TRY(const json::Value value, json::parse(text));
    QV_TRY(auto table, json::ObjectReader::from(json::Node{value, "$"}));
    CloudEnvironments out;
    for (NetworkEnvironment environment : kEnvironmentsInOrder) {
        const std::string key(name(environment));
        if (!table.contains(key))
            return std::unexpected(table.node().member(key).error("required key is missing"));
        QV_TRY(out.entries_[static_cast<size_t>(environment)], environmentEntry(table.node().member(key)));
    }
    QV_TRY(out.caFile_, certificateFile(table, folder));
    return out;
}

std::expected<CloudEnvironments, std::string> CloudEnvironments::load(const std::string& file)
{
    // The error_code overload does not throw, so an inaccessible path is reported as "no such
    // file".
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return std::unexpected(file + ": no such file");
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.is_open() || in.bad())
        return std::unexpected(file + ": cannot be read");
    // For a bare file name the parent path is empty, and a relative "caFile" then counts from the
    // working directory.
    auto table = parse(text, std::filesystem::path(file).parent_path().string());
    if (!table)
        return std::unexpected(file + ": " + table.error().describe());
    return std::move(*table);
}

const CloudEnvironments& CloudEnvironments::process()
{
    return processTable().table;
}

// Reads the same stored result as process(), and loads it if this is the first call. It is empty
// when the first table tried was good.
const std::optional<CloudEnvironments::Problem>& CloudEnvironments::processProblem()
{
    return processTable().problem;
}

// Does no range check of its own, so the value must be one of the four environments. The reference
// points into this table and must not outlive it.
const CloudEnvironment& CloudEnvironments::operator[](NetworkEnvironment environment) const
{
    return entries_[static_cast<size_t>(environment)];
}

}  // namespace quiven
