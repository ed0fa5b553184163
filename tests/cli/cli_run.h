/*
 * Starts tessaro-qr through QProcess, optionally in a given working directory, feeds it the given
 * bytes on standard input and returns its exit code and everything it wrote to stdout and stderr.
 * If it fails to start, times out or crashes, the result is a test failure and an exit code of -1
 * with empty output.
 */
#pragma once
// Runs tessaro-qr as a program, with standard input, for the command tests.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace tessaro::test {

struct QrRun {
  int exitCode = -1;
  QByteArray out, err;
};

inline QrRun RunTessaroQr(const QStringList& args, const QByteArray& input = {}, const QString& folder = {}) {
  QProcess process;
  if (!folder.isEmpty()) process.setWorkingDirectory(folder);
  process.start(QStringLiteral(TESSARO_QR), args);
  if (!process.waitForStarted(20000)) {
    ADD_FAILURE() << "tessaro-qr did not start";
    return {};
  }
  if (!input.isEmpty()) process.write(input);
  // The write channel is always closed, so a command reading standard input sees end of file even
  // when no input was given.
  process.closeWriteChannel();
  // A crash counts as not finishing. The process is killed and reaped before returning so it does
  // not outlive the test.
  if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
    ADD_FAILURE() << "tessaro-qr did not finish: " << args.join(' ').toStdString();
    process.kill();
    process.waitForFinished();
    return {};
  }
  return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

}  // namespace tessaro::test
