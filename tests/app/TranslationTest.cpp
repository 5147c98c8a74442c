/*
 * Checks that TranslationLoader picks the catalogue for a locale, falling back from
 * language_region to the bare language and then to none. It checks that the home page then shows
 * translated texts while the main window's title stays English. A second test checks that every
 * shipped catalogue translates a fixed set of texts, keeps their placeholders and leaves the title
 * untranslated. The fixture installs its QTranslator only when loading succeeded and removes it in
 * TearDown, so each case starts from untranslated texts.
 */
#include "HomeWidget.h"
#include "MainWindow.h"
#include "ToolTestSupport.h"
#include "TranslationLoader.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

using namespace tooltest;

namespace {

struct LanguageCase {
    const char* locale;
    const char* catalogue; // resource loaded, or "" when none
    const char* language;  // language recorded in the catalogue
    const char* next;      // the home page's "Next"
    const char* message;   // the home page's text
};

// Test names carry the case name; gtest prints it instead of raw bytes.
void PrintTo(const LanguageCase& c, std::ostream* os) {
    *os << c.locale;
}

// Also used as a source text when the catalogues are probed directly.
const char* const kEnglishMessage =
    "Make sure that the printer is switched on before starting this wizard.";

// zh_CN and zh_TW both reach the same zh catalogue; nl_NL has none and falls back to English like
// en_US.
const LanguageCase kLanguages[] = {
    {"fr_FR", ":/i18n/fr.qm", "fr", "Suivant",
     "Assurez-vous que l'imprimante est allumée avant de démarrer cet assistant."},
    // fr_CA.qm and fr_CA do not exist: the language without its region is next.
    {"fr_CA", ":/i18n/fr.qm", "fr", "Suivant",
     "Assurez-vous que l'imprimante est allumée avant de démarrer cet assistant."},
    {"de_DE", ":/i18n/de.qm", "de", "Folgende",
     "Stellen Sie sicher, dass der Drucker eingeschaltet ist, bevor Sie diesen Assistenten "
     "starten."},
    {"es_ES", ":/i18n/es.qm", "es", "Siguiente",
     "Asegúrese de que la impresora esté encendida antes de iniciar este asistente."},
    {"it_IT", ":/i18n/it.qm", "it", "Avanti",
     "Verificare che la stampante sia accesa prima di avviare la procedura guidata."},
    {"ja_JP", ":/i18n/ja.qm", "ja", "次へ",
     "このウィザードを起動する前に、プリンタの電源がオンになっていることを確認します。"},
    {"pt_BR", ":/i18n/pt.qm", "pt", "Próximo",
     "Certifique-se de que a impressora esteja ligada antes de iniciar o assistente."},
    {"ru_RU", ":/i18n/ru.qm", "ru", "Далее",
     "Перед запуском мастера убедитесь, что принтер включен."},
    // The Chinese catalogue (stored as cn) is reachable for Chinese system languages.
    {"zh_CN", ":/i18n/zh.qm", "zh", "下一步", "启动向导程序前，请务必先开启打印机。"},
    {"zh_TW", ":/i18n/zh.qm", "zh", "下一步", "启动向导程序前，请务必先开启打印机。"},
    // No catalogue: English.
    {"nl_NL", "", "", "Next", kEnglishMessage},
    {"en_US", "", "", "Next", kEnglishMessage},
};

class TranslationTest : public ::testing::TestWithParam<LanguageCase> {
protected:
    void TearDown() override { QApplication::removeTranslator(&translator); }

    QTranslator translator;
};

} // namespace

TEST_P(TranslationTest, HomePageSpeaksTheSystemLanguageAndTheTitleStaysEnglish) {
    const LanguageCase& c = GetParam();
    const bool loaded = TranslationLoader::load(translator, QLocale(c.locale));
    // Loading must succeed exactly when the case names a catalogue.
    ASSERT_EQ(loaded, *c.catalogue != '\0');
    if (loaded) {
        EXPECT_EQ(translator.filePath(), QString::fromUtf8(c.catalogue));
        EXPECT_EQ(translator.language(), QString::fromUtf8(c.language));
        QApplication::installTranslator(&translator);
    }

    HomeWidget home;
    auto* next = home.findChild<QPushButton*>("nextButton");
    auto* text = home.findChild<QLabel*>("text");
    ASSERT_TRUE(next && text);
    EXPECT_EQ(next->text(), QString::fromUtf8(c.next));
    EXPECT_EQ(text->text(), QString::fromUtf8(c.message));

    QTemporaryDir applicationDirectory;
    // Built over an empty temporary directory, only to read its title.
    MainWindow window(applicationDirectory.path());
    // Must hold even with a translator installed.
    EXPECT_EQ(window.windowTitle(), "Narvo Update tool");
}

INSTANTIATE_TEST_SUITE_P(Languages, TranslationTest, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<LanguageCase>& info) {
                             return std::string(info.param.locale);
                         });

TEST(TranslationCatalogues, EveryCatalogueTranslatesTheSameTextsAndNotTheTitle) {
    // The Chinese file is named cn, but the language recorded inside it is zh.
    const char* const names[] = {"cn", "de", "es", "fr", "it", "ja", "pt", "ru"};
    const struct {
        const char* context;
        const char* source;
    } texts[] = {
        {"HomeWidget", kEnglishMessage},
        {"HomeWidget", "Next"},
        {"UpdateWidget", "Next"},
        {"UpdateWidget", "Close"},
        {"InstallWidget", "Close"},
        {"InstallWidget", "Completing the %1 Setup Wizard"},
        {"InstallWidget", "Install procedure already in progress!"},
        {"InstallWidget", "Install procedure completion in progress."},
        {"InstallWidget", "No"},
        {"InstallWidget", "Yes"},
        {"InstallWidget", "The installation was not completed. You will need to restart your "
                          "computer to complete that installation."},
        {"InstallWidget", "To complete the installation of %1, Setup must restart your computer. "
                          "Would you like to restart now?"},
        {"InstallWidget", "The printer software is being installed. The tool closes as soon as "
                          "the installation has finished."},
        {"UpdateWidget", "A printer firmware is being written. The tool closes as soon as it is "
                         "done; do not switch off the printer."},
        {"UpdateWidget", "Writing printer firmware"},
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        QTranslator catalogue;
        ASSERT_TRUE(catalogue.load(QString(":/i18n/%1.qm").arg(name)));
        EXPECT_EQ(catalogue.language(), QString(name) == "cn" ? QString("zh") : QString(name));
        for (const auto& t : texts) {
            const QString translated = catalogue.translate(t.context, t.source);
            EXPECT_FALSE(translated.isEmpty()) << t.context << " " << t.source;
            // For "No" the comparison is with the empty string, so a catalogue may render "No" as
            // "No" itself, while every other text must differ from its source.
            EXPECT_NE(translated, QString(t.source) == "No" ? "" : t.source)
                << t.context << " " << t.source;
            // The placeholder must survive translation, so that arg() still has somewhere to put
            // its value.
            if (QString(t.source).contains("%1")) {
                EXPECT_TRUE(translated.contains("%1")) << t.source;
            }
        }
        // No catalogue may hold the title's text, which keeps the window title in English.
        EXPECT_TRUE(catalogue.translate("MainWindow", "%1 Update tool").isEmpty());
    }
}
