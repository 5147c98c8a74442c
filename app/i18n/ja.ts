<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name>HomeWidget</name>
    <message>
        <source>Make sure that the printer is switched on before starting this wizard.</source>
        <translation>このウィザードを起動する前に、プリンタの電源がオンになっていることを確認します。</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>次へ</translation>
    </message>
</context>
<context>
    <name>InstallWidget</name>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
    <message>
        <source>Completing the %1 Setup Wizard</source>
        <translation>%1セットアップウィザードが完了しました</translation>
    </message>
    <message>
        <source>Install procedure already in progress!</source>
        <translation>インストールが開始されました！</translation>
    </message>
    <message>
        <source>Install procedure completion in progress.</source>
        <translation>インストールを完了しています。</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>はい</translation>
    </message>
    <message>
        <source>The installation was not completed. You will need to restart your computer to complete that installation.</source>
        <translation>インストールが終了していません。インストールを完了するには、コンピューターを再起動する必要があります。</translation>
    </message>
    <message>
        <source>To complete the installation of %1, Setup must restart your computer. Would you like to restart now?</source>
        <translation>%1インストールを完了するには、コンピューターを再起動してください。すぐに再起動しますか？</translation>
    </message>
    <message>
        <source>The printer software is being installed. The tool closes as soon as the installation has finished.</source>
        <translation>プリンタソフトウェアをインストールしています。インストールが完了するとツールは終了します。</translation>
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
        <translation>次へ</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
    <message>
        <source>A printer firmware is being written. The tool closes as soon as it is done; do not switch off the printer.</source>
        <translation>プリンタのファームウェアを書き込んでいます。完了するとツールは終了します。プリンタの電源を切らないでください。</translation>
    </message>
    <message>
        <source>Writing printer firmware</source>
        <translation>プリンタのファームウェアを書き込み中</translation>
    </message>
</context>
</TS>
