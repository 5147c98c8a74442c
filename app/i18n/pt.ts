<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt">
<context>
    <name>HomeWidget</name>
    <message>
        <source>Make sure that the printer is switched on before starting this wizard.</source>
        <translation>Certifique-se de que a impressora esteja ligada antes de iniciar o assistente.</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Próximo</translation>
    </message>
</context>
<context>
    <name>InstallWidget</name>
    <message>
        <source>Close</source>
        <translation>Fechar</translation>
    </message>
    <message>
        <source>Completing the %1 Setup Wizard</source>
        <translation>Fim da instalação de %1</translation>
    </message>
    <message>
        <source>Install procedure already in progress!</source>
        <translation>Instalação iniciada!</translation>
    </message>
    <message>
        <source>Install procedure completion in progress.</source>
        <translation>Finalização da instalação.</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Não</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Sim</translation>
    </message>
    <message>
        <source>The installation was not completed. You will need to restart your computer to complete that installation.</source>
        <translation>A instalação não foi totalmente concluída. Reinicie o computador para concluir a instalação.</translation>
    </message>
    <message>
        <source>To complete the installation of %1, Setup must restart your computer. Would you like to restart now?</source>
        <translation>O assistente tem de reiniciar o computador para concluir a instalação de %1. Pretende reiniciar agora?</translation>
    </message>
    <message>
        <source>The printer software is being installed. The tool closes as soon as the installation has finished.</source>
        <translation>Está em curso a instalação do software da impressora. A ferramenta será fechada assim que a instalação terminar.</translation>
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
        <translation>Próximo</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fechar</translation>
    </message>
    <message>
        <source>A printer firmware is being written. The tool closes as soon as it is done; do not switch off the printer.</source>
        <translation>Está em curso a gravação de um firmware na impressora. A ferramenta será fechada assim que terminar; não desligue a impressora.</translation>
    </message>
    <message>
        <source>Writing printer firmware</source>
        <translation>Gravação do firmware da impressora</translation>
    </message>
</context>
</TS>
