// The control API over HTTP on loopback: POST / with a JSON control request, answered with the
// JSON reply (400 with {"error": ...} for a bad request). One connection at a time is enough
// for tests and the command stand-ins.
#pragma once

#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

namespace standin {

class ControlServer {
public:
    using Handler = std::function<nlohmann::json(const nlohmann::json&)>;
    // Listens on 127.0.0.1:port (0 takes a free port); throws when it cannot.
    ControlServer(int port, Handler handler);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    int port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace standin
