// What the Info sheet shows of a device ("About Device") or of one of its containers ("About
// Container"): the picture's asset name, the title, two subtitle lines and the labelled rows in
// order, read from the driver client's records at the moment of asking. Missing records fall back
// to empty texts, "N/A" or "Unknown", or leave out the optional rows and subtitles. Main thread
// (the driver client's getters are synchronous and refuse its own queue).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quiven {

class DriverClient;

struct InfoItem {
    std::string title;
    std::string value;
    bool selectable = true;

    bool operator==(const InfoItem&) const = default;
};

struct InfoContent {
    std::string imageName;
    std::string title;
    std::string subtitle1;
    std::string subtitle2;
    std::vector<InfoItem> rows;
};

class InfoContents {
public:
    // "About Device “%@”" and "About Container “%@”".
    static std::string titleDeviceFormat();
    static std::string titleContainerFormat();

    static InfoContent device(const DriverClient& dataSource, const std::string& fguid);
    static InfoContent container(const DriverClient& dataSource, const std::string& fguid, const std::string& nguid);

    // Whether a shown sheet must close after a driver change: its device has no running port any
    // more, or (for the container form) the device no longer lists the container.
    static bool isGone(const DriverClient& dataSource, const std::string& fguid,
                       const std::optional<std::string>& nguid);
};

}  // namespace quiven
