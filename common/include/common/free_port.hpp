// A loopback port that nothing listens on, for tests that must name a port before a child
// program listens on it (or to find a port whose connections are refused).
//
// The port is drawn at random below the kernel's ephemeral range. Outgoing connections and
// listeners on port 0 take their ports from that range, so between the probe and the child's
// bind none of them can take it; tests running side by side seldom draw the same one.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <stdexcept>

namespace common {

namespace detail {

// Whether a listener could bind 127.0.0.1:port now; port 0 binds any and reports it.
inline std::uint16_t probe_loopback_port(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    std::uint16_t bound = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        bound = ntohs(address.sin_port);
    ::close(fd);
    return bound;
}

} // namespace detail

inline std::uint16_t free_loopback_port() {
    int ephemeral_low = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeral_low;
    constexpr int lowest = 10000;
    if (ephemeral_low > lowest + 1000) {
        std::random_device seed;
        std::mt19937 draw(seed());
        std::uniform_int_distribution<int> pick(lowest, ephemeral_low - 1);
        for (int attempt = 0; attempt < 200; ++attempt)
            if (const auto port =
                    detail::probe_loopback_port(static_cast<std::uint16_t>(pick(draw))))
                return port;
    }
    if (const auto port = detail::probe_loopback_port(0))
        return port;
    throw std::runtime_error("no free port on 127.0.0.1");
}

} // namespace common
