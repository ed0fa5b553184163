#pragma once
// Section [Net] of QRConfig.ini: read once at start-up into one typed object, never written.
#include <QString>

namespace tessaro {

class SettingsFile;

inline constexpr char kDefaultHomePage[] = "https://tessaro.app";

struct TNetSettings {
  QString UpdateHost;   // host[:port] of the update server; empty: not configured
  QString ShortenHost;  // host[:port] of the URL-shortening service; empty: not configured
  QString HomePage;     // the home page opened by the tray menu and at a failed start
  QString CAFile;       // extra CA bundle for a self-hosted service (absolute; relative values are
                        // taken from the settings file's folder); empty: none
  QString UpdateKey;    // base64 raw Ed25519 public key for update signatures; empty: built-in key
  QString ShortenToken; // API token of the shortening service (sent as a bearer token); empty:
                        // none. A secret: never shown, logged or written by the program.
};

// The [Net] values of the file; an empty or missing HomePage is kDefaultHomePage.
TNetSettings ReadNetSettings(const SettingsFile& ini);

}  // namespace tessaro
