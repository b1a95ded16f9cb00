/*
 * Finds the finished reports in a folder and parses each into a CrashEvent. A report is a fixed
 * first line, "key: value" lines in any order, and a backtrace that runs to the end of the file.
 * An unknown key, a malformed number or a line without a separator rejects the whole file, so a
 * caller does not get a half-filled event.
 */
#include "platform/crash/CrashReport.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>

namespace platform::crash {
namespace {

namespace fs = std::filesystem;

bool readNumber(const std::string& text, int64_t& out)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // from_chars stops at the first character that does not fit, so the end check refuses "12x";
    // empty text and values beyond 64 bits fail through ec.
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::vector<std::string> CrashReport::pending(const std::string& folder)
{
    std::vector<std::string> out;
    std::error_code ec;
    // With ec given, a folder that cannot be opened yields an empty list and no exception.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().extension() == ".crash" && entry.is_regular_file(ec))
            out.push_back(entry.path().string());
    }
    // Names begin with the crash time.
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<CrashReport> CrashReport::read(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line) || line != "quiven-crash-report 1")
        return std::nullopt;
    CrashReport report{path, {}};
    CrashEvent& e = report.event;
    bool haveSignal = false;
    while (std::getline(in, line)) {
        if (line == "backtrace:") {
            while (std::getline(in, line))
                e.backtrace.push_back(line);
            break;
        }
        // Splits at the first separator, so a value may contain another: "error: open: denied"
        // gives the value "open: denied".
        const size_t colon = line.find(": ");
        if (colon == std::string::npos)
            return std::nullopt;
        const std::string key = line.substr(0, colon), value = line.substr(colon + 2);
        int64_t number = 0;
        if (key == "program") e.program = value;
        else if (key == "version") e.version = value;
        else if (key == "host") e.serverName = value;
        else if (key == "user") e.user = value;
        else if (key == "address") e.address = value;
        else if (key == "error") e.error = value;
        else if (key == "pid" && readNumber(value, number)) e.pid = number;
        else if (key == "time" && readNumber(value, number)) e.timestamp = number;
        else if (key == "signal" && readNumber(value, number)) {
            e.signal = static_cast<int>(number);
            haveSignal = true;
        } else return std::nullopt;
    }
    // Without a signal line, only a report with an error text counts; its signal stays 0 and its
    // signalName empty.
    if (!haveSignal)
        return e.error.empty() ? std::nullopt : std::optional<CrashReport>(std::move(report));
    e.signalName = signalName(e.signal);
    return report;
}

}  // namespace platform::crash
