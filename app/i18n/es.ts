<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>HomeWidget</name>
    <message>
        <source>Make sure that the printer is switched on before starting this wizard.</source>
        <translation>Asegúrese de que la impresora esté encendida antes de iniciar este asistente.</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Siguiente</translation>
    </message>
</context>
<context>
    <name>InstallWidget</name>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>Completing the %1 Setup Wizard</source>
        <translation>Final de la instalación de %1</translation>
    </message>
    <message>
        <source>Install procedure already in progress!</source>
        <translation>¡La instalación ya está ejecutándose!</translation>
    </message>
    <message>
        <source>Install procedure completion in progress.</source>
        <translation>Finalización de la instalación.</translation>
    </message>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Sí</translation>
    </message>
    <message>
        <source>The installation was not completed. You will need to restart your computer to complete that installation.</source>
        <translation>La instalación no se ha completado totalmente. Reinicie su ordenador para terminar esta instalación.</translation>
    </message>
    <message>
        <source>To complete the installation of %1, Setup must restart your computer. Would you like to restart now?</source>
        <translation>El asistente debe reiniciar su ordenador para terminar la instalación de %1. ¿Desea reiniciar ahora?</translation>
    </message>
    <message>
        <source>The printer software is being installed. The tool closes as soon as the installation has finished.</source>
        <translation>Se está instalando el software de la impresora. La herramienta se cerrará en cuanto termine la instalación.</translation>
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
        <translation>Siguiente</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>A printer firmware is being written. The tool closes as soon as it is done; do not switch off the printer.</source>
        <translation>Se está escribiendo un firmware en la impresora. La herramienta se cerrará en cuanto termine; no apague la impresora.</translation>
    </message>
    <message>
        <source>Writing printer firmware</source>
        <translation>Escribiendo el firmware de la impresora</translation>
    </message>
</context>
</TS>
