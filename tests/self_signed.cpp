/*
 * Builds a fresh P-256 key and a version 3 certificate signed by that same key, then returns both
 * as PEM text. make_self_signed sets the serial, validity, subject, issuer and two extensions
 * before signing, so the signature covers them all. pem writes each object into a memory BIO and
 * copies its bytes out. Every OpenSSL step goes through require, so any failure ends the program.
 */
#include "tests/self_signed.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "common/fatal.hpp"

namespace brondal::tests {

namespace {

constexpr long DAY_SECONDS = 24L * 60 * 60;

// Deleter for unique_ptr that calls the given OpenSSL free function, so each object is released on
// every exit path.
template <auto Free>
struct Freer {
    template <typename T>
    void operator()(T* pointer) const {
        Free(pointer);
    }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Freer<X509_EXTENSION_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO_free>>;

void require(bool done) {
    if (!done) fatal("the test certificate could not be made");
}

void add_extension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is passed as both issuer and subject, since it signs itself.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    const Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    require(extension != nullptr && X509_add_ext(certificate, extension.get(), -1) == 1);
}

template <typename Write>
std::string pem(Write write) {
    const Bio bio(BIO_new(BIO_s_mem()));
    require(bio != nullptr && write(bio.get()) == 1);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // The copy is needed because data points into the BIO's own buffer, which is freed when bio
    // leaves scope.
    return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

SelfSigned make_self_signed() {
    const Key key(EVP_EC_gen("P-256"));
    const Certificate certificate(X509_new());
    require(key != nullptr && certificate != nullptr);
    X509* cert = certificate.get();
    require(X509_set_version(cert, X509_VERSION_3) == 1 &&
            ASN1_INTEGER_set(X509_get_serialNumber(cert), 1) == 1 &&
            X509_gmtime_adj(X509_getm_notBefore(cert), -DAY_SECONDS) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(cert), 365 * DAY_SECONDS) != nullptr &&
            X509_set_pubkey(cert, key.get()) == 1);
    X509_NAME* name = X509_get_subject_name(cert);
    // A length of -1 makes OpenSSL measure the string up to its terminating null.
    require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0) == 1 &&
            X509_set_issuer_name(cert, name) == 1);
    add_extension(cert, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    require(X509_sign(cert, key.get(), EVP_sha256()) > 0);

    return SelfSigned{
        .certificate_pem = pem([&](BIO* bio) { return PEM_write_bio_X509(bio, cert); }),
        .key_pem = pem([&](BIO* bio) {
            // The null cipher and passphrase arguments write the private key unencrypted.
            return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        }),
    };
}

}  // namespace brondal::tests
