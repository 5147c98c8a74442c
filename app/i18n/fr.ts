<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>HomeWidget</name>
    <message>
        <source>Make sure that the printer is switched on before starting this wizard.</source>
        <translation>Assurez-vous que l'imprimante est allumée avant de démarrer cet assistant.</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Suivant</translation>
    </message>
</context>
<context>
    <name>InstallWidget</name>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>Completing the %1 Setup Wizard</source>
        <translation>Fin de l'installation de %1</translation>
    </message>
    <message>
        <source>Install procedure already in progress!</source>
        <translation>Installation déjà lancée !</translation>
    </message>
    <message>
        <source>Install procedure completion in progress.</source>
        <translation>Finalisation de l'installation.</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Non</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Oui</translation>
    </message>
    <message>
        <source>The installation was not completed. You will need to restart your computer to complete that installation.</source>
        <translation>L'installation n'est pas totalement achevée. Veuillez redémarrer votre ordinateur pour achever cette installation.</translation>
    </message>
    <message>
        <source>To complete the installation of %1, Setup must restart your computer. Would you like to restart now?</source>
        <translation>L'assistant doit redémarrer votre ordinateur pour terminer l'installation de %1. Voulez-vous redémarrer maintenant ?</translation>
    </message>
    <message>
        <source>The printer software is being installed. The tool closes as soon as the installation has finished.</source>
        <translation>Le logiciel de l'imprimante est en cours d'installation. L'outil se fermera dès la fin de l'installation.</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>%1 Update tool</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UpdateWidget</name>
    <message>
        <source>Next</source>
        <translation>Suivant</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>A printer firmware is being written. The tool closes as soon as it is done; do not switch off the printer.</source>
        <translation>Un micrologiciel est en cours d'écriture dans l'imprimante. L'outil se fermera dès que ce sera terminé ; n'éteignez pas l'imprimante.</translation>
    </message>
    <message>
        <source>Writing printer firmware</source>
        <translation>Écriture du micrologiciel de l'imprimante</translation>
    </message>
</context>
</TS>
