/*
 * Builds an in-memory certificate chain for TLS tests: a self-signed authority and a server
 * certificate signed with the authority's key, both on P-256. NewCertificate fills the fields the
 * two share, AddExtension adds one extension, and ToPem turns the results into text. The order
 * matters, because issuer names and extensions must be in place before X509_sign covers them. The
 * output struct is written only after the checked steps have succeeded.
 */
#include "Testing/Http/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace
{
bool AddExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    // The context tells the extension parser whose keys to use: "hash" reads the subject's public
    // key, "keyid" the issuer's key identifier.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr)
        return false;
    // X509_add_ext stores a copy, so the extension is freed here whether or not it was added.
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

X509* NewCertificate(EVP_PKEY* key, const char* commonName, long serial)
{
    X509* certificate = X509_new();
    // Version numbers count from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_set_pubkey(certificate, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    return certificate;
}

std::string ToPem(X509* certificate, EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    if (certificate != nullptr)
        PEM_write_bio_X509(bio, certificate);
    if (key != nullptr)
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* bytes = nullptr;
    const long length = BIO_get_mem_data(bio, &bytes);
    // The memory belongs to the BIO, so it is copied before BIO_free.
    std::string pem(bytes, std::size_t(length));
    BIO_free(bio);
    return pem;
}
} // namespace

bool MakeTestCertificates(const std::string& serverAltNames, TestCertificates& out)
{
    EVP_PKEY* authorityKey = EVP_EC_gen("P-256");
    EVP_PKEY* serverKey = EVP_EC_gen("P-256");
    bool made = authorityKey != nullptr && serverKey != nullptr;
    X509* authority = made ? NewCertificate(authorityKey, "Tavix Test Authority", 1) : nullptr;
    X509* server = made ? NewCertificate(serverKey, "127.0.0.1", 2) : nullptr;
    if (made)
    {
        X509_set_issuer_name(authority, X509_get_subject_name(authority));
        // The subject key identifier has to exist before the server's "keyid:always" extension
        // looks it up.
        made = AddExtension(authority, authority, NID_basic_constraints, "critical,CA:TRUE") &&
               AddExtension(authority, authority, NID_key_usage, "critical,keyCertSign,cRLSign") &&
               AddExtension(authority, authority, NID_subject_key_identifier, "hash") &&
               X509_sign(authority, authorityKey, EVP_sha256()) > 0;
    }
    if (made)
    {
        X509_set_issuer_name(server, X509_get_subject_name(authority));
        made = AddExtension(server, authority, NID_basic_constraints, "critical,CA:FALSE") &&
               AddExtension(server, authority, NID_ext_key_usage, "serverAuth") &&
               AddExtension(server, authority, NID_authority_key_identifier, "keyid:always") &&
               AddExtension(server, authority, NID_subject_alt_name, serverAltNames.c_str()) &&
               X509_sign(server, authorityKey, EVP_sha256()) > 0;
    }
    if (made)
    {
        out.authorityPem = ToPem(authority, nullptr);
        out.serverCertificatePem = ToPem(server, nullptr);
        out.serverKeyPem = ToPem(nullptr, serverKey);
    }
    // The free functions accept null, so failed runs share this cleanup.
    X509_free(authority);
    X509_free(server);
    EVP_PKEY_free(authorityKey);
    EVP_PKEY_free(serverKey);
    return made;
}
