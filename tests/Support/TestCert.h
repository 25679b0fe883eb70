// Certificates made by the tests themselves: a self-signed certificate for "localhost"
// and a certificate authority that signs server certificates, written as PEM files where
// a client or server under test reads them (the self-signed one in the temporary folder,
// removed with the object; the authority's where the caller says).
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

// A self-signed certificate for "localhost"; file holds the certificate.
struct TestCert {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    std::string file;
    TestCert();
    ~TestCert();
    TestCert(const TestCert&) = delete;
    TestCert& operator=(const TestCert&) = delete;
};

// A certificate authority named name.
class CTestCa {
public:
    explicit CTestCa(const char* name = "Kesterun Test CA");
    ~CTestCa();
    CTestCa(const CTestCa&) = delete;
    CTestCa& operator=(const CTestCa&) = delete;
    // Writes its certificate (PEM), for clients to trust; false when it cannot.
    bool Write(const std::string& certFile) const;
    // Signs a server certificate for dnsName (its only name) and writes it and its key;
    // false when a file cannot be written.
    bool Issue(const char* dnsName, const std::string& certFile, const std::string& keyFile) const;

private:
    EVP_PKEY* m_key = nullptr;
    X509* m_cert = nullptr;
};
