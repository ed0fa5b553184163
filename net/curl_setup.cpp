/*
 * Sets up libcurl: a single global initialisation, guarded by std::call_once so concurrent callers
 * cannot repeat it, TLS options for each easy handle, and a check of the linked build. ApplyTls
 * registers AddCaFile as the TLS-context callback, so libcurl hands it the handle's context and
 * the extra file is loaded on top of the roots.
 */
#include "net/curl_setup.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <mutex>

namespace tessaro::net {
namespace {

// Adds the extra CA file to the roots libcurl has already loaded into the TLS context.
CURLcode AddCaFile(CURL*, void* sslContext, void* user) {
  const auto* path = static_cast<const QByteArray*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  // A missing store, or a file that X509_STORE_load_file cannot load, ends the transfer with this
  // error.
  if (!store || X509_STORE_load_file(store, path->constData()) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

}  // namespace

void InitCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void ApplyTls(CURL* h, const QByteArray* caFile) {
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // Zero turns off libcurl's cached CA store, so each transfer loads its roots afresh.
  curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle && *bundle)
    curl_easy_setopt(h, CURLOPT_CAINFO, bundle);
  if (caFile && !caFile->isEmpty()) {
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &AddCaFile);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, caFile);
  }
}

bool HasTls() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  // Both the SSL feature bit and a non-empty TLS library name are required.
  return info && (info->features & CURL_VERSION_SSL) && info->ssl_version && *info->ssl_version;
}

}  // namespace tessaro::net
