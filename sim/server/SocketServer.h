// The daemon's Unix socket: created 0600 in a 0700 folder; a peer of another user is refused
// (the socket carries passwords and erase commands). One thread per client reads its frames in
// order and hands them to the simulator; a client's thread is joined soon after its connection
// ends, as every command line call is a connection and a daemon runs for days.
#pragma once

#include "sim/server/Simulator.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

class SocketServer {
public:
    static std::expected<std::unique_ptr<SocketServer>, std::string> listen(std::shared_ptr<Simulator> sim,
                                                                            const std::string& path);
    ~SocketServer();
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;
    const std::string& path() const { return path_; }
    void stop();

private:
    SocketServer() = default;
    void acceptLoop();
    void serve(int fd);
    // Joins the threads of the connections that have ended.
    void reapEnded();

    std::shared_ptr<Simulator> sim_;
    std::string path_;
    int listenFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex m_;
    uint64_t nextClient_ = 0;
    std::map<uint64_t, std::thread> clients_;  // by client number
    std::vector<uint64_t> ended_;              // clients whose serve() has returned
    std::vector<int> clientFds_;
};

}  // namespace sim
