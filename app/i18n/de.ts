<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>HomeWidget</name>
    <message>
        <source>Make sure that the printer is switched on before starting this wizard.</source>
        <translation>Stellen Sie sicher, dass der Drucker eingeschaltet ist, bevor Sie diesen Assistenten starten.</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Folgende</translation>
    </message>
</context>
<context>
    <name>InstallWidget</name>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Completing the %1 Setup Wizard</source>
        <translation>Fertigstellen des %1-Installationsassistenten</translation>
    </message>
    <message>
        <source>Install procedure already in progress!</source>
        <translation>Der Installationsvorgang wird bereits ausgeführt!</translation>
    </message>
    <message>
        <source>Install procedure completion in progress.</source>
        <translation>Die Installation wird abgeschlossen.</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>The installation was not completed. You will need to restart your computer to complete that installation.</source>
        <translation>Die Installation konnte nicht abgeschlossen werden. Sie müssen den Computer neu starten, um die Installation abzuschließen.</translation>
    </message>
    <message>
        <source>To complete the installation of %1, Setup must restart your computer. Would you like to restart now?</source>
        <translation>Um die Installation von %1 abzuschließen, muss Setup den Computer neu starten. Soll der Computer jetzt neu gestartet werden?</translation>
    </message>
    <message>
        <source>The printer software is being installed. The tool closes as soon as the installation has finished.</source>
        <translation>Die Druckersoftware wird gerade installiert. Das Programm wird geschlossen, sobald die Installation abgeschlossen ist.</translation>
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
        <translation>Folgende</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>A printer firmware is being written. The tool closes as soon as it is done; do not switch off the printer.</source>
        <translation>Eine Druckerfirmware wird gerade geschrieben. Das Programm wird geschlossen, sobald der Vorgang abgeschlossen ist. Schalten Sie den Drucker nicht aus.</translation>
    </message>
    <message>
        <source>Writing printer firmware</source>
        <translation>Druckerfirmware wird geschrieben</translation>
    </message>
</context>
</TS>
