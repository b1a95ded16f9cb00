// A private X server for a test of a real window: Xvfb on a display number it picks itself
// (-displayfd, so tests running side by side never share one), one screen of the given size, and
// the openbox window manager on it. Pictures come from the server (what the screen shows), input
// goes in through XTest with xdotool.
#pragma once

#include "support/Spawned.h"
#include "support/WaitUntil.h"

#include <QtGui/QImage>

#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace quiven::test {

class XServer {
public:
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer()
    {
        if (connection_)
            xcb_disconnect(connection_);
        wm_.stop();
        server_.stop();
    }

    // Empty when the server and its window manager run; else what went wrong.
    std::string start(const std::string& folder, int width, int height)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return "no pipe";
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const std::string log = folder + "/xvfb.log";
        if (!server_.start({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", screen, "-nolisten", "tcp",
                            "-noreset"},
                           {}, log, log, ready[1]))
            return "Xvfb did not start";
        ::close(ready[1]);
        std::string number;
        pollfd p{ready[0], POLLIN, 0};
        char c;
        while (::poll(&p, 1, 20000) == 1 && ::read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(ready[0]);
        if (number.empty())
            return "Xvfb gave no display (see " + log + ")";
        display_ = ":" + number;
        connection_ = xcb_connect(display_.c_str(), nullptr);
        if (xcb_connection_has_error(connection_))
            return "no connection to " + display_;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const std::string wmLog = folder + "/openbox.log";
        if (!wm_.start({"openbox", "--sm-disable"}, {{"DISPLAY", display_}, {"XDG_CONFIG_HOME", folder + "/wm-config"}},
                       wmLog, wmLog))
            return "openbox did not start";
        // The manager has taken the screen once it names its check window on the root.
        if (waitUntil([&] { return rootProperty("_NET_SUPPORTING_WM_CHECK"); }, std::chrono::seconds(10),
                      std::chrono::milliseconds(50)))
            return {};
        return "openbox did not take the screen (see " + wmLog + ")";
    }

    const std::string& display() const { return display_; }
    int width() const { return root_ ? root_->width_in_pixels : 0; }
    int height() const { return root_ ? root_->height_in_pixels : 0; }

    // The whole screen as the server shows it.
    QImage grab() const
    {
        const int w = width(), h = height();
        QImage image(w, h, QImage::Format_RGB32);
        constexpr int band = 64;  // a request's reply stays well under the protocol's limit
        for (int y = 0; y < h; y += band) {
            const int rows = std::min(band, h - y);
            xcb_get_image_reply_t* reply = xcb_get_image_reply(
                connection_, xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_->root, 0, int16_t(y), uint16_t(w),
                                           uint16_t(rows), ~0u),
                nullptr);
            if (!reply)
                return {};
            if (xcb_get_image_data_length(reply) >= w * rows * 4)
                for (int r = 0; r < rows; ++r)
                    std::memcpy(image.scanLine(y + r), xcb_get_image_data(reply) + size_t(r) * size_t(w) * 4, size_t(w) * 4);
            std::free(reply);
        }
        return image;
    }

    // A command run through the shell on this display (xdotool, say): its standard output.
    std::string run(const std::string& command) const
    {
        std::string out;
        FILE* p = ::popen(("DISPLAY=" + display_ + " " + command).c_str(), "r");
        if (!p)
            return out;
        std::array<char, 4096> buf;
        size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
            out.append(buf.data(), n);
        ::pclose(p);
        return out;
    }

    // The root window's property of that name holds a value.
    bool rootProperty(const char* name) const
    {
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 1, uint16_t(std::strlen(name)), name), nullptr);
        if (!atom)
            return false;
        const xcb_atom_t a = atom->atom;
        std::free(atom);
        if (a == XCB_ATOM_NONE)
            return false;
        xcb_get_property_reply_t* value = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, root_->root, a, XCB_GET_PROPERTY_TYPE_ANY, 0, 16), nullptr);
        const bool set = value && xcb_get_property_value_length(value) > 0;
        std::free(value);
        return set;
    }

private:
    Spawned server_, wm_;
    std::string display_;
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* root_ = nullptr;
};

}  // namespace quiven::test
