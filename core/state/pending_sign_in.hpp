#pragma once

#include <cstdint>
#include <string>

#include "common/pkce.hpp"
#include "platform/loopback_socket.hpp"

namespace brondal::core {

// A sign-in between `sign_in_start` and `sign_in_finish`; dropping it closes its listener.
struct PendingSignIn {
    platform::TcpListener listener;
    std::uint16_t port;
    PkcePair pkce;
    std::string state;
};

}  // namespace brondal::core
