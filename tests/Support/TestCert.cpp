/*
 * Builds short-lived P-256 certificates with OpenSSL and writes them as PEM files. The self-signed
 * certificate, the authority and the certificates it issues go through the same steps: a bare
 * certificate, an issuer name, extensions, then the signature, which comes last because it covers
 * the rest. An issued certificate takes its issuer name and signing key from the authority. Its
 * own key and certificate are freed once written, while those held as members live until the
 * destructor.
 */
#include "Support/TestCert.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

X509* NewCert(EVP_PKEY* key, long serial, const char* commonName) {
    X509* cert = X509_new();
    // The version field counts from zero, so 2 means X.509 v3, the version that may carry
    // extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    return cert;
}

void AddExtensions(X509* cert, X509* issuer, std::initializer_list<std::pair<int, const char*>> extensions) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    for (auto [nid, value] : extensions) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        // X509_add_ext stores a copy, so the extension made here still has to be freed.
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

std::string TempFile() {
    const char* tmp = getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/ks-cert-XXXXXX";
    int fd = mkstemp(path.data());
    if (fd >= 0)
        close(fd);
    return path;
}

bool WriteCert(const std::string& path, X509* cert) {
    FILE* f = fopen(path.c_str(), "w");
    if (!f)
        return false;
    bool ok = PEM_write_X509(f, cert) == 1;
    // fclose runs even after a failed write, and its result counts because buffered bytes may only
    // reach the file there.
    return fclose(f) == 0 && ok;
}

}  // namespace

TestCert::TestCert() {
    key = EVP_EC_gen("P-256");
    cert = NewCert(key, 1, "localhost");
    X509_set_issuer_name(cert, X509_get_subject_name(cert));
    AddExtensions(cert, cert, {{NID_subject_alt_name, "DNS:localhost"}, {NID_basic_constraints, "critical,CA:TRUE"}});
    X509_sign(cert, key, EVP_sha256());
    file = TempFile();
    WriteCert(file, cert);
}

TestCert::~TestCert() {
    unlink(file.c_str());
    X509_free(cert);
    EVP_PKEY_free(key);
}

CTestCa::CTestCa(const char* name) {
    m_key = EVP_EC_gen("P-256");
    m_cert = NewCert(m_key, 1, name);
    X509_set_issuer_name(m_cert, X509_get_subject_name(m_cert));
    AddExtensions(m_cert, m_cert, {{NID_basic_constraints, "critical,CA:TRUE"}, {NID_key_usage, "critical,keyCertSign"}});
    X509_sign(m_cert, m_key, EVP_sha256());
}

CTestCa::~CTestCa() {
    X509_free(m_cert);
    EVP_PKEY_free(m_key);
}

bool CTestCa::Write(const std::string& certFile) const {
    return WriteCert(certFile, m_cert);
}

bool CTestCa::Issue(const char* dnsName, const std::string& certFile, const std::string& keyFile) const {
    // Shared by all authorities in the process, so their issued certificates get different
    // serials; the first gets 101.
    static long serial = 100;
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = NewCert(key, ++serial, dnsName);
    X509_set_issuer_name(cert, X509_get_subject_name(m_cert));
    std::string san = std::string("DNS:") + dnsName;
    AddExtensions(cert, m_cert, {{NID_subject_alt_name, san.c_str()}, {NID_basic_constraints, "critical,CA:FALSE"}});
    X509_sign(cert, m_key, EVP_sha256());
    bool ok = WriteCert(certFile, cert);
    if (FILE* f = fopen(keyFile.c_str(), "w")) {
        ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1 && ok;
        ok = fclose(f) == 0 && ok;
    } else {
        ok = false;
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}
