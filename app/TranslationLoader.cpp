/*
 * Delegates to QTranslator's locale-aware load, with an empty prefix and separator, in the
 * ":/i18n" resources.
 */
#include "TranslationLoader.h"

#include <QLocale>
#include <QTranslator>

bool TranslationLoader::load(QTranslator& translator, const QLocale& locale) {
    return translator.load(locale, QString(), QString(), QStringLiteral(":/i18n"),
                           QStringLiteral(".qm"));
}
