#pragma once
// Certificates for TLS tests, made in the process with the crypto library: a local certificate authority and a
// server certificate it signs for the given subject-alternative names ("IP:127.0.0.1", "DNS:name"). Everything is
// PEM text; nothing is read from or written to the system's trust store.

#include <string>

struct TestCertificates
{
    std::string authorityPem;
    std::string serverCertificatePem;
    std::string serverKeyPem;
};

// False when the crypto library refuses a step.
bool MakeTestCertificates(const std::string& serverAltNames, TestCertificates& out);
