// The question with which the user's log capture of a device starts, as tests expect it.
#pragma once

#include "alert/Alert.h"

#include <gtest/gtest.h>

#include <string>

namespace quiven::test {

inline void expectCaptureLogsQuestion(const Alert& alert, const std::string& deviceName)
{
    EXPECT_EQ(alert.windowTitle, "Capture Logs");
    EXPECT_EQ(alert.messageText, "Diagnostic logs will be downloaded from device \u201c" + deviceName + "\u201d.");
    EXPECT_EQ(alert.informativeText, "Send to quiven Support or save only to this computer?");
    ASSERT_EQ(alert.buttons.size(), 3u);
    EXPECT_EQ(alert.buttons[0].title, "Send to Support");
    EXPECT_EQ(alert.buttons[1].title, "Save to Computer");
    EXPECT_EQ(alert.buttons[2].title, "Cancel");
}

}  // namespace quiven::test
