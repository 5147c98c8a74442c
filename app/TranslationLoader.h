#pragma once

class QLocale;
class QTranslator;

/// Chooses the compiled-in catalogue (":/i18n") for a locale.
class TranslationLoader {
public:
    /// Loads into translator the catalogue of the first of the locale's
    /// user-interface languages that has one; each language is tried by its
    /// full name, then shortened at each "_" from the right (fr_CA, then fr).
    /// Returns false, leaving the tool in English, when none matches.
    static bool load(QTranslator& translator, const QLocale& locale);
};
