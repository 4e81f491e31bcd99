/*
 * Runs the browser sign-in in two calls that share AppState. sign_in_start binds the listener,
 * makes a PKCE pair and a random state, clears the cancel flag, stores them as the pending sign-in
 * and opens the authorization address. sign_in_finish takes the pending sign-in out and waits for
 * the callback. It then trades code and verifier for a token, stores the token, and sends the
 * browser to the done page with the outcome.
 */
#include "core/sign_in/sign_in.hpp"

#include <algorithm>
#include <utility>

#include "common/pkce.hpp"
#include "core/api/site_urls.hpp"
#include "core/sign_in/stored_sign_in.hpp"
#include "core/sign_in/token_exchange.hpp"
#include "platform/system_names.hpp"

namespace brondal::core {
namespace {

using std::chrono::steady_clock;

// Exchanges the code and stores the token; the BattleTag or the first failure's text.
Expected<std::string, std::string> complete_sign_in(AppState& state, ApiClient& client,
                                                    const std::string& server_url, std::string_view code,
                                                    std::string_view verifier) {
    auto signed_in = exchange_code(client, code, verifier);
    if (!signed_in) return Unexpected(signed_in.error().to_text());
    // A failure here returns before any sign-in ticket is begun.
    auto entry = sign_in_entry(server_url);
    if (!entry) return Unexpected(std::string("Couldn't open the keychain."));
    // The ticket is begun before the write and finished only after the write succeeds, so a failed
    // save leaves an earlier unfinished sign-out in force.
    const SignOuts::Ticket ticket = state.sign_outs.begin_sign_in(server_url);
    auto written = state.credentials.write(*entry, signed_in->access_token);
    if (!written)
        return Unexpected("Couldn't save the sign-in to the keychain: " + written.error().to_text());
    state.sign_outs.finish_sign_in(ticket);
    return std::move(signed_in->battletag);
}

}  // namespace

Expected<std::string, std::string> sign_in_start(Shell& shell, AppState& state) {
    auto listener = bind_loopback();
    if (!listener) return Unexpected(listen_error_text(listener.error()));
    std::uint16_t port = listener->port();
    PkcePair pkce = pkce_challenge(random_token(TOKEN_RANDOM_BYTES));
    std::string sign_in_state = random_token(TOKEN_RANDOM_BYTES);

    auto address = authorize_url(make_api_client(state), port, pkce.challenge, sign_in_state,
                                 platform::operating_system_name());
    // settings.json is the user's file, so an address that makes no URL is an error, not a broken invariant.
    if (!address) return Unexpected(std::string("The site address is not a valid web address."));

    // Clearing the flag here, not in finish, means a cancel between start and finish still ends
    // the finish at once.
    state.sign_in_cancelled.exchange(false);
    {
        auto pending = state.pending_sign_in.lock();
        // Replacing an earlier pending sign-in releases its listener.
        pending->emplace(
            PendingSignIn{std::move(*listener), port, std::move(pkce), std::move(sign_in_state)});
    }
    auto opened = shell.open_in_browser(*address);
    // The pending sign-in stays stored on failure, so the user can open the address by other means
    // and still finish.
    if (!opened) return Unexpected("Couldn't open the browser: " + opened.error());
    return std::move(*address);
}

AwaitOutcome await_browser_callback(platform::TcpListener& listener, std::string_view expected_state,
                                    AppState& state, const SignInLimits& limits) {
    auto deadline = steady_clock::now() + limits.timeout;
    // should_stop runs before the first wait, so a flag that is already set ends the wait at once
    // as Cancelled; otherwise only the deadline stops it.
    AwaitOutcome::Kind stopped_by = AwaitOutcome::Kind::TimedOut;
    auto should_stop = [&] {
        if (state.sign_in_cancelled.load()) {
            stopped_by = AwaitOutcome::Kind::Cancelled;
            return true;
        }
        return steady_clock::now() >= deadline;
    };
    // The poll is capped by the timeout: a 200ms timeout with a 250ms poll waits at most 200ms per
    // step.
    ListenLimits listen{limits.read_timeout, std::min(limits.cancel_poll, limits.timeout)};
    auto waited = wait_for_callback(listener, expected_state, should_stop, listen);
    if (!waited) return {AwaitOutcome::Kind::ListenFailed, std::nullopt, std::move(waited).error()};
    if (!waited->has_value()) return {stopped_by, std::nullopt, std::nullopt};
    return {AwaitOutcome::Kind::Callback, std::move(*waited), std::nullopt};
}

Expected<std::string, std::string> sign_in_finish(AppState& state, const SignInLimits& limits) {
    std::optional<PendingSignIn> pending;
    {
        auto held = state.pending_sign_in.lock();
        // Swapping under the lock leaves the slot empty, so a second finish gets "Start signing in
        // first.", and the lock is not held during the wait.
        pending.swap(*held);
    }
    if (!pending) return Unexpected(std::string("Start signing in first."));
    // The site address is read once, so the whole finish uses the address of the moment it began.
    const std::string server_url = settings_snapshot(state).serverUrl;
    ApiClient client(server_url, std::nullopt);

    // The listener stays owned by pending and goes away when this function returns.
    AwaitOutcome outcome = await_browser_callback(pending->listener, pending->state, state, limits);
    switch (outcome.kind) {
        case AwaitOutcome::Kind::ListenFailed:
            return Unexpected(listen_error_text(*outcome.failure));
        case AwaitOutcome::Kind::Cancelled:
            return Unexpected(std::string("Sign-in cancelled."));
        case AwaitOutcome::Kind::TimedOut:
            return Unexpected(std::string("Sign-in timed out. Try again."));
        case AwaitOutcome::Kind::Callback:
            break;
    }
    ReceivedCallback& received = *outcome.callback;
    if (received.callback.kind == BrowserCallback::Kind::Denied) {
        send_redirect(std::move(received.connection), done_url(client, "denied"));
        return Unexpected(std::string("Sign-in was denied in the browser."));
    }
    auto result = complete_sign_in(state, client, server_url, received.callback.code, pending->pkce.verifier);
    // The browser is redirected only after the exchange and the save, so its done page reports the
    // real result.
    send_redirect(std::move(received.connection), done_url(client, result ? "signed-in" : "failed"));
    return result;
}

}  // namespace brondal::core
