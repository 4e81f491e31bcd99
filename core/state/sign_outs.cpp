#include "core/state/sign_outs.hpp"

namespace brondal::core {
namespace {

template <typename Map>
auto& address_in(Map& addresses, std::string_view server_url) {
    auto found = addresses.find(server_url);
    if (found == addresses.end())
        found = addresses.emplace(std::string(server_url), typename Map::mapped_type{}).first;
    return found->second;
}

}  // namespace

SignOuts::Flag SignOuts::current(std::string_view server_url) {
    auto addresses = addresses_.lock();
    return address_in(*addresses, server_url).flag;
}

void SignOuts::sign_out(std::string_view server_url) {
    auto addresses = addresses_.lock();
    Address& address = address_in(*addresses, server_url);
    address.flag->store(true);
    ++address.sign_outs;
    address.removal_pending = true;
}

void SignOuts::removed(std::string_view server_url) {
    auto addresses = addresses_.lock();
    if (const auto found = addresses->find(server_url); found != addresses->end()) {
        found->second.removal_pending = false;
    }
}

bool SignOuts::removal_pending(std::string_view server_url) {
    auto addresses = addresses_.lock();
    const auto found = addresses->find(server_url);
    return found != addresses->end() && found->second.removal_pending;
}

SignOuts::Ticket SignOuts::begin_sign_in(std::string_view server_url) {
    auto addresses = addresses_.lock();
    return Ticket{std::string(server_url), address_in(*addresses, server_url).sign_outs};
}

void SignOuts::finish_sign_in(const Ticket& ticket) {
    auto addresses = addresses_.lock();
    Address& address = address_in(*addresses, ticket.server_url);
    if (address.sign_outs != ticket.sign_outs) {
        // The sign-out's removal may have run before this token was stored, and must meet it still.
        address.removal_pending = true;
        return;
    }
    // Clients made before keep the old flag: what they read may be the token the user signed out of.
    if (address.flag->load()) {
        address.flag = std::make_shared<std::atomic<bool>>(false);
        address.removal_pending = false;
    }
}

}  // namespace brondal::core
