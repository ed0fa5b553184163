#pragma once
// The window's language: which one the program speaks, and loading its translations (the
// program's own, built in under :/i18n, and Qt's for its standard dialogs, buttons and menus).
// The texts in the code are the Chinese interface; English comes from translations/tessaro_en.ts.
#include <QString>
#include <QStringList>

#include <optional>

namespace tessaro {

enum class Language { Chinese, English };

// "zh" or "en" (any case, surrounding blanks ignored); nothing for anything else.
std::optional<Language> ParseLanguage(const QString& name);

// "zh" or "en".
QString LanguageName(Language language);

// The rule, in order: the command line's --language, then [Set] Language of QRConfig.ini (an
// empty or unknown value counts as not set), then the desktop's first interface language
// (QLocale::system().uiLanguages()): Chinese for zh*, English for everything else.
Language ChooseLanguage(const QString& commandLine, const QString& setting, const QStringList& uiLanguages);

// What InstallTranslators loaded.
struct InstalledTranslators {
  bool program = false;  // tessaro_<lang>.qm
  bool qt = false;       // qtbase_<lang>.qm from Qt's translations folder
};

// Installs the translators of the language on the application, replacing those an earlier
// call installed; a language other than the desktop's also becomes the default locale (dates
// and sizes in Qt's dialogs). Needs the application object; call it before any window is made.
InstalledTranslators InstallTranslators(Language language);

// Removes the translators InstallTranslators installed (the texts as written in the code) and
// gives the default locale back to the desktop's.
void RemoveTranslators();

}  // namespace tessaro
