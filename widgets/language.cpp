/*
 * Chooses the interface language and swaps the application's translators. The two translators
 * installed last are kept in guarded pointers, so InstallTranslators can remove them before adding
 * new ones and RemoveTranslators can undo them. Both translators are children of the application
 * object. Either load may fail on its own, and the result reports each of them.
 */
#include "widgets/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace tessaro {
namespace {

QPointer<QTranslator> g_program;
QPointer<QTranslator> g_qt;

}  // namespace

std::optional<Language> ParseLanguage(const QString& name) {
  const QString n = name.trimmed().toLower();
  if (n == QLatin1String("zh")) return Language::Chinese;
  if (n == QLatin1String("en")) return Language::English;
  return std::nullopt;
}

QString LanguageName(Language language) {
  return language == Language::Chinese ? QStringLiteral("zh") : QStringLiteral("en");
}

Language ChooseLanguage(const QString& commandLine, const QString& setting, const QStringList& uiLanguages) {
  // The command line wins: "  EN " gives English even when the setting says zh.
  if (const std::optional<Language> chosen = ParseLanguage(commandLine)) return *chosen;
  if (const std::optional<Language> chosen = ParseLanguage(setting)) return *chosen;
  // Only the first desktop language counts, so a list of en_US then zh_CN gives English.
  if (!uiLanguages.isEmpty() && uiLanguages.first().startsWith(QLatin1String("zh"), Qt::CaseInsensitive))
    return Language::Chinese;
  return Language::English;
}

void RemoveTranslators() {
  QLocale::setDefault(QLocale::system());
  for (QPointer<QTranslator>* t : {&g_program, &g_qt}) {
    // Deleting a translator nulls its QPointer, so a second call finds nothing to remove.
    if (!*t) continue;
    QCoreApplication::removeTranslator(t->data());
    delete t->data();
  }
}

InstalledTranslators InstallTranslators(Language language) {
  RemoveTranslators();
  const QString suffix = language == Language::Chinese ? QStringLiteral("zh_CN") : QStringLiteral("en");
  // Dates, sizes and numbers in Qt's dialogs follow a language chosen over the desktop's.
  if ((language == Language::Chinese) != (QLocale::system().language() == QLocale::Chinese))
    QLocale::setDefault(QLocale(language == Language::Chinese ? QStringLiteral("zh_CN") : QStringLiteral("en_US")));
  InstalledTranslators installed;
  auto* program = new QTranslator(QCoreApplication::instance());
  // Loaded from the built-in resources. When it fails, the program's texts stay as written in the
  // code.
  installed.program = program->load(QStringLiteral(":/i18n/tessaro_") + suffix);
  if (installed.program) {
    QCoreApplication::installTranslator(program);
    g_program = program;
  } else {
    qWarning("language: the built-in translation tessaro_%s is missing", qPrintable(suffix));
    delete program;
  }
  auto* qt = new QTranslator(QCoreApplication::instance());
  // Looked up in Qt's installed translations folder, not in the resources.
  installed.qt = qt->load(QStringLiteral("qtbase_") + suffix, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  if (installed.qt) {
    QCoreApplication::installTranslator(qt);
    g_qt = qt;
  } else {
    // Without it Qt's own dialogs and buttons stay in English (Debian: qt6-translations-l10n).
    if (language != Language::English)
      qWarning("language: Qt's translation qtbase_%s was not found in %s", qPrintable(suffix),
               qPrintable(QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    delete qt;
  }
  return installed;
}

}  // namespace tessaro
