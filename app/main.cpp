// Process entry: the command line, the application, the program's folders, the main window
// (FormCreate runs in its constructor), then the message loop until the program is asked to end.
// A picture file named on the command line ("Open with Tessaro") is decoded once the window
// is up, exactly as a file dropped on it. The window's language is chosen (widgets/language.h)
// and its translators installed before the window is made.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>

#include <cstdio>

#include "base/version.h"
#include "settings/folders.h"
#include "settings/settings_file.h"
#include "widgets/application.h"
#include "widgets/language.h"
#include "app/main_window.h"

namespace {

// --help and --version are answered before any window system is needed, so they work in a
// terminal without a display (and help2man can read them at build time).
struct CommandLine {
  QStringList files;
  QString language;  // --language; empty when not given
  int exitCode = -1;  // >= 0: answered, end with this code
};

CommandLine ParseCommandLine(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Tessaro: make QR codes of URLs and texts (216 x 216 JPEG, optional logo), decode barcodes\n"
      "from picture files, dropped files or picture URLs, and shorten URLs."));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit."));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("Show the version and exit."));
  const QCommandLineOption language(QStringLiteral("language"),
                                    QStringLiteral("The window's language, zh (Chinese) or en (English); overrides [Set] "
                                                   "Language in QRConfig.ini and the desktop's language."),
                                    QStringLiteral("zh|en"));
  parser.addOption(help);
  parser.addOption(version);
  parser.addOption(language);
  parser.addPositionalArgument(QStringLiteral("FILE"),
                               QStringLiteral("A picture (.png, .jpg, .jpeg, .gif, .bmp) to decode once the window is up."),
                               QStringLiteral("[FILE]"));
  // Options the window system reads (-platform NAME, -display NAME, -reverse, ...) are known
  // here only to be passed on to it: not shown in the help.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  for (const char* name : {"platform", "display", "style", "stylesheet", "geometry", "qwindowgeometry", "qwindowtitle",
                           "qwindowicon", "platformtheme", "plugin"}) {
    QCommandLineOption passed(QLatin1String(name), QString(), QStringLiteral("value"));
    passed.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(passed);
  }
  for (const char* name : {"reverse", "sync", "nograb", "dograb"}) {
    QCommandLineOption passed{QLatin1String(name)};
    passed.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(passed);
  }
  CommandLine line;
  if (!parser.parse(arguments)) {
    std::fprintf(stderr, "tessaro: %s\nTry 'tessaro --help'.\n", qPrintable(parser.errorText()));
    line.exitCode = 2;
  } else if (parser.isSet(help)) {
    QString text = parser.helpText();
    // The usage line names the program as it is installed, whatever path started it.
    text.replace(QRegularExpression(QStringLiteral("^Usage: \\S+")), QStringLiteral("Usage: tessaro"));
    std::fputs(qPrintable(text), stdout);
    line.exitCode = 0;
  } else if (parser.isSet(version)) {
    std::printf("tessaro %s\n", tessaro::kVersion);
    line.exitCode = 0;
  } else if (parser.isSet(language) && !tessaro::ParseLanguage(parser.value(language))) {
    std::fprintf(stderr, "tessaro: unknown language '%s' (zh or en)\nTry 'tessaro --help'.\n",
                 qPrintable(parser.value(language)));
    line.exitCode = 2;
  } else {
    line.files = parser.positionalArguments();
    line.language = parser.value(language);
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line = ParseCommandLine(argc, argv);
  if (line.exitCode >= 0) return line.exitCode;

  tessaro::TApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Tessaro"));
  QCoreApplication::setApplicationVersion(QLatin1String(tessaro::kVersion));
  tessaro::TWindowOptions options;
  options.folders = tessaro::ProgramFolders::ForThisProgram();
  // The window's language: --language, then [Set] Language, then the desktop's.
  const QString setting = tessaro::SettingsFile(options.folders.settingsFile)
                              .readString(QStringLiteral("Set"), QStringLiteral("Language"), QString());
  tessaro::InstallTranslators(tessaro::ChooseLanguage(line.language, setting, QLocale::system().uiLanguages()));
  tessaro::TMainForm form(std::move(options));
  if (tessaro::TApplication::TerminateRequested()) return 0;  // a failed start ends here
  form.show();
  if (!line.files.isEmpty()) {
    QStringList names;
    for (const QString& file : line.files) names << QFileInfo(file).absoluteFilePath();
    QTimer::singleShot(0, &form, tessaro::Guarded([&form, names] { form.WMDropFiles(names); }));
  }
  return app.run();
}
