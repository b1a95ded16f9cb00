// What the label tests read of the stand-in's portable device through the `quiven-sim` tool: its
// state, and the picture its label shows once the device clock has let the panel finish.
#pragma once

#include "support/SimDaemon.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>

namespace labele2e {

inline std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The tool's output; a failing command fails the test.
inline std::string sim(const std::string& args)
{
    auto out = quiven::test::runCommand(std::string(QUIVEN_SIM_EXE) + " " + args + " 2>&1");
    EXPECT_EQ(out.status, 0) << args << ": " << out.text;
    return out.text;
}

// The device's entry of `quiven-sim state`; empty when it is not there.
inline nlohmann::json deviceState(const std::string& fguid)
{
    nlohmann::json state = nlohmann::json::parse(sim("state"), nullptr, false);
    for (const nlohmann::json& d : state["devices"])
        if (d["fguid"] == fguid)
            return d;
    ADD_FAILURE() << "no device " << fguid;
    return {};
}

// The label's P5 picture once the panel is done, written to the PGM path and also to the image
// path (by its suffix).
inline std::string shownLabel(const std::string& fguid, const std::string& pgm, const std::string& image)
{
    for (int i = 0; i < 8 && deviceState(fguid)["label"].value("drawing", true); ++i)
        sim("jobs tick --ms 1");
    EXPECT_FALSE(deviceState(fguid)["label"].value("drawing", true));
    sim("label --device " + fguid + " --out " + pgm);
    sim("label --device " + fguid + " --out " + image);
    return fileText(pgm);
}

}  // namespace labele2e
