// Test runner with a QCoreApplication, so download reports travel through a real event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <cstdlib>

int main(int argc, char** argv) {
  // The servers are on 127.0.0.1: a proxy named in the environment (which libcurl would use)
  // must not take the downloads.
  for (const char* name : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                           "FTP_PROXY", "ALL_PROXY"}) {
    ::unsetenv(name);
  }
  QCoreApplication app(argc, argv);
  QLocale::setDefault(QLocale::c());  // speed texts with '.' whatever the machine's locale
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
