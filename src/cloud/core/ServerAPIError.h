// The errors the cloud service names: one enumeration per group of services, each case raw-valued
// by the service's error name. A table type supplies the cases and, in case order, one entry per
// case; this template gives them the common behaviour:
//     struct DeviceAPIErrorTable {
//         enum class Case { accessDenied, ... };
//         static std::span<const ServerErrorEntry> entries();
//     };
//     using DeviceAPIError = ServerAPIError<DeviceAPIErrorTable>;
// Names match exactly: no trimming, no case folding, no prefixes, and no default case.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quiven {

struct ServerErrorEntry {
    std::string_view rawValue;  // the service's error name, "AccessDeniedError"
    std::string_view code;      // the strings-table key, "DEVICES_USER_DENIED"
    std::string_view english;   // the text when the table has none
};

// The entry's text, looked up by its code in the package's strings table.
std::string serverErrorText(const ServerErrorEntry& entry);

template <class Table>
class ServerAPIError {
public:
    using Case = typename Table::Case;

    constexpr ServerAPIError(Case kind) : kind_(kind) {}

    // The case whose error name is exactly the text; none for every other text.
    static std::optional<ServerAPIError> fromRawValue(std::string_view name)
    {
        const auto entries = Table::entries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].rawValue == name)
                return ServerAPIError(static_cast<Case>(i));
        return std::nullopt;
    }
    // Every case, in declaration order.
    static std::vector<ServerAPIError> allCases()
    {
        std::vector<ServerAPIError> out;
        for (size_t i = 0; i < Table::entries().size(); ++i)
            out.emplace_back(static_cast<Case>(i));
        return out;
    }

    Case kind() const { return kind_; }
    std::string_view rawValue() const { return entry().rawValue; }
    std::string_view code() const { return entry().code; }
    std::string errorDescription() const { return serverErrorText(entry()); }
    std::string failureReason() const { return errorDescription(); }
    std::string localizedDescription() const { return errorDescription(); }

    bool operator==(const ServerAPIError&) const = default;

private:
    const ServerErrorEntry& entry() const { return Table::entries()[static_cast<size_t>(kind_)]; }
    Case kind_;
};

}  // namespace quiven

// Hashed by the error name, which identifies the case.
template <class Table>
struct std::hash<quiven::ServerAPIError<Table>> {
    size_t operator()(const quiven::ServerAPIError<Table>& error) const noexcept
    {
        return std::hash<std::string_view>{}(error.rawValue());
    }
};
