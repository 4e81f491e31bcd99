#pragma once

// A certificate for the loopback address, made afresh and signed with its own key, for test sites that
// speak TLS.

#include <string>

namespace brondal::tests {

struct SelfSigned {
    std::string certificate_pem;
    std::string key_pem;
};

// Names 127.0.0.1 and localhost, valid from a day ago for a year; ends the program when OpenSSL fails.
SelfSigned make_self_signed();

}  // namespace brondal::tests
