#pragma once

// The sign-outs the user has asked for in this run, by site address. The keychain may keep a token it
// could not remove (locked, or gone); from the moment the user asks to sign out, no client sends it.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "common/locked.hpp"

namespace brondal::core {

class SignOuts {
  public:
    // Set by a sign-out; a client made before it holds the same flag and stops sending the token.
    using Flag = std::shared_ptr<const std::atomic<bool>>;

    // Taken as a sign-in begins to store its token, so that a sign-out asked for meanwhile outlasts it.
    struct Ticket {
        std::string server_url;
        std::uint64_t sign_outs = 0;
    };

    // The flag of `server_url` for a client made now: set when the user has signed out there.
    Flag current(std::string_view server_url);
    // Withdraws the token of `server_url`, whose removal from the keychain is then pending.
    void sign_out(std::string_view server_url);
    // The keychain holds no token of `server_url` any more.
    void removed(std::string_view server_url);
    // The user signed out of `server_url`, and the keychain may still hold its token.
    bool removal_pending(std::string_view server_url);

    Ticket begin_sign_in(std::string_view server_url);
    // The token of `ticket`'s sign-in is stored: clients made from now on send it, unless the user signed
    // out there after the ticket was taken, and then that token is still to be removed.
    void finish_sign_in(const Ticket& ticket);

  private:
    struct Address {
        std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
        std::uint64_t sign_outs = 0;
        bool removal_pending = false;
    };

    // Taken alone, never with another lock of the state.
    Locked<std::map<std::string, Address, std::less<>>> addresses_;
};

}  // namespace brondal::core
