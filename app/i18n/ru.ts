<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru">
<context>
    <name>HomeWidget</name>
    <message>
        <source>Make sure that the printer is switched on before starting this wizard.</source>
        <translation>Перед запуском мастера убедитесь, что принтер включен.</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Далее</translation>
    </message>
</context>
<context>
    <name>InstallWidget</name>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Completing the %1 Setup Wizard</source>
        <translation>Завершение установки %1</translation>
    </message>
    <message>
        <source>Install procedure already in progress!</source>
        <translation>Установка уже запущена!</translation>
    </message>
    <message>
        <source>Install procedure completion in progress.</source>
        <translation>Завершение установки.</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Да</translation>
    </message>
    <message>
        <source>The installation was not completed. You will need to restart your computer to complete that installation.</source>
        <translation>Установка завершилась не полностью. Просьба перезагрузить ваш компьютер, чтобы завершить эту установку.</translation>
    </message>
    <message>
        <source>To complete the installation of %1, Setup must restart your computer. Would you like to restart now?</source>
        <translation>Для завершения установки %1 помощник должен перезагрузить ваш компьютер. Хотите перезагрузить сейчас?</translation>
    </message>
    <message>
        <source>The printer software is being installed. The tool closes as soon as the installation has finished.</source>
        <translation>Идет установка программного обеспечения принтера. Программа закроется, как только установка завершится.</translation>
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
        <translation>Далее</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>A printer firmware is being written. The tool closes as soon as it is done; do not switch off the printer.</source>
        <translation>Идет запись микропрограммы в принтер. Программа закроется, как только запись завершится; не выключайте принтер.</translation>
    </message>
    <message>
        <source>Writing printer firmware</source>
        <translation>Запись микропрограммы принтера</translation>
    </message>
</context>
</TS>
