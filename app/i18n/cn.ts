<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh">
<context>
    <name>HomeWidget</name>
    <message>
        <source>Make sure that the printer is switched on before starting this wizard.</source>
        <translation>启动向导程序前，请务必先开启打印机。</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>下一步</translation>
    </message>
</context>
<context>
    <name>InstallWidget</name>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Completing the %1 Setup Wizard</source>
        <translation>%1的安装结束</translation>
    </message>
    <message>
        <source>Install procedure already in progress!</source>
        <translation>安装程序已启动！</translation>
    </message>
    <message>
        <source>Install procedure completion in progress.</source>
        <translation>安装圆满完成。</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>The installation was not completed. You will need to restart your computer to complete that installation.</source>
        <translation>安装无法全部完成。请重启您的电脑以完成安装。</translation>
    </message>
    <message>
        <source>To complete the installation of %1, Setup must restart your computer. Would you like to restart now?</source>
        <translation>向导程序将重启您的电脑以完成%1的安装。您想要现在重启吗？</translation>
    </message>
    <message>
        <source>The printer software is being installed. The tool closes as soon as the installation has finished.</source>
        <translation>正在安装打印机软件。安装完成后本工具将自动关闭。</translation>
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
        <translation>下一步</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>A printer firmware is being written. The tool closes as soon as it is done; do not switch off the printer.</source>
        <translation>正在写入打印机固件。完成后本工具将自动关闭；请勿关闭打印机电源。</translation>
    </message>
    <message>
        <source>Writing printer firmware</source>
        <translation>正在写入打印机固件</translation>
    </message>
</context>
</TS>
