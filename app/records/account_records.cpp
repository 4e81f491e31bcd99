/*
 * Writes the account status for get_account with keys in assignment order. A missing battletag or
 * keychain error is written as null rather than left out.
 */
#include "app/records/account_records.hpp"

#include "common/json_or_null.hpp"

namespace brondal::app {

nlohmann::ordered_json serialize_account_status(const core::AccountStatus& status) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["signedIn"] = status.signedIn;
    json["battletag"] = or_null(status.battletag);
    json["offline"] = status.offline;
    json["keychainError"] = or_null(status.keychainError);
    return json;
}

}  // namespace brondal::app
