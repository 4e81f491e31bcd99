#pragma once

// The Secret Service schema of the credential store's items, for code that must reach them directly.

#include <libsecret/secret.h>

namespace brondal::platform {

// One item per (service, user) pair: attributes "service" and "user", the target name as the label.
const SecretSchema& credential_schema();

}  // namespace brondal::platform
