#pragma once
// The routes of tessaro-server: POST /shorten, GET /s/<code>, and the update files.
#include <httplib.h>

#include <string>

#include "link_store.h"
#include "static_files.h"

namespace tessaro::server {

// Replies bigger than this are refused (413) before any handler runs.
constexpr size_t kMaxRequestBody = 64 * 1024;
// Files up to this size are answered from memory; larger ones are streamed.
constexpr long long kStreamFrom = 8LL << 20;

// base: scheme and host (and an optional path) put in front of /s/<code>, no trailing '/'.
// files may be null: then only the shortening routes exist.
void InstallRoutes(httplib::Server& server, LinkStore& store, const StaticFiles* files,
                   const std::string& base);

}  // namespace tessaro::server
