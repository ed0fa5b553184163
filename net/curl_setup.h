#pragma once
// The one libcurl set-up of the program, shared by the HTTP client and the update download:
// global initialisation, TLS (1.2 or newer, peer and host verified against the system's
// roots plus an optional extra CA file), and the check that libcurl can speak TLS at all.
#include <QByteArray>

#include <curl/curl.h>

namespace tessaro::net {

// curl_global_init, once per process.
void InitCurl();

// TLS settings of one easy handle. caFile: the extra CA bundle (PEM, encoded file name) added
// to the system roots, or null/empty for none; it must outlive the transfer. SSL_CERT_FILE
// names another root bundle, as for other OpenSSL programs. A CA file that holds no usable
// certificate fails the transfer with CURLE_SSL_CACERT_BADFILE.
void ApplyTls(CURL* handle, const QByteArray* caFile);

// True when the linked libcurl was built with TLS.
bool HasTls();

}  // namespace tessaro::net
