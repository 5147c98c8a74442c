<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it">
<context>
    <name>HomeWidget</name>
    <message>
        <source>Make sure that the printer is switched on before starting this wizard.</source>
        <translation>Verificare che la stampante sia accesa prima di avviare la procedura guidata.</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Avanti</translation>
    </message>
</context>
<context>
    <name>InstallWidget</name>
    <message>
        <source>Close</source>
        <translation>Chiudi</translation>
    </message>
    <message>
        <source>Completing the %1 Setup Wizard</source>
        <translation>Fine dell'installazione di %1</translation>
    </message>
    <message>
        <source>Install procedure already in progress!</source>
        <translation>Installazione già lanciata!</translation>
    </message>
    <message>
        <source>Install procedure completion in progress.</source>
        <translation>Finalizzazione dell'installazione.</translation>
    </message>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Sì</translation>
    </message>
    <message>
        <source>The installation was not completed. You will need to restart your computer to complete that installation.</source>
        <translation>L'installazione non è completamente terminata. Riavviare il computer per terminare questa installazione.</translation>
    </message>
    <message>
        <source>To complete the installation of %1, Setup must restart your computer. Would you like to restart now?</source>
        <translation>L'assistente deve riavviare il computer per terminare l'installazione di %1. Si desidera riavviare adesso?</translation>
    </message>
    <message>
        <source>The printer software is being installed. The tool closes as soon as the installation has finished.</source>
        <translation>È in corso l'installazione del software della stampante. Lo strumento si chiuderà al termine dell'installazione.</translation>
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
        <translation>Avanti</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Chiudi</translation>
    </message>
    <message>
        <source>A printer firmware is being written. The tool closes as soon as it is done; do not switch off the printer.</source>
        <translation>È in corso la scrittura di un firmware nella stampante. Lo strumento si chiuderà non appena avrà terminato; non spegnere la stampante.</translation>
    </message>
    <message>
        <source>Writing printer firmware</source>
        <translation>Scrittura del firmware della stampante</translation>
    </message>
</context>
</TS>
