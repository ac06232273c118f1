<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>ErrorMessage</name>
    <message>
        <source>ファイルがありません</source>
        <translation>no such file</translation>
    </message>
    <message>
        <source>通常のファイルではありません</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>メッセージを開けません</source>
        <translation>cannot open the message</translation>
    </message>
    <message>
        <source>メッセージを読めません</source>
        <translation>cannot read the message</translation>
    </message>
    <message>
        <source>ページを作れませんでした</source>
        <translation>the page could not be written</translation>
    </message>
    <message>
        <source>ページを書き込めません</source>
        <translation>cannot write the page</translation>
    </message>
    <message>
        <source>begin 行がありません (No begin line)</source>
        <extracomment>The uudecoder&apos;s own words stay in brackets after the translation.</extracomment>
        <translation>No begin line</translation>
    </message>
    <message>
        <source>入力が空です (Empty source stream)</source>
        <translation>Empty source stream</translation>
    </message>
    <message>
        <source>添付ファイルを書き込めません</source>
        <translation>cannot write the attachment</translation>
    </message>
    <message>
        <source>原因不明のエラー</source>
        <translation>unknown error</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <extracomment>The reason, then the system&apos;s own text for the failed call.
----------
The file the error is about, then the reason.</extracomment>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>フォルダです</source>
        <translation>is a folder</translation>
    </message>
    <message>
        <source>デバイスです</source>
        <translation>is a device</translation>
    </message>
    <message>
        <source>パイプです</source>
        <translation>is a pipe</translation>
    </message>
    <message>
        <source>ソケットです</source>
        <translation>is a socket</translation>
    </message>
</context>
<context>
    <name>brevoly::app::ConvertWorker</name>
    <message numerus="yes">
        <source>%n 通のメッセージを変換できませんでした</source>
        <extracomment>An archive some of whose messages could not be converted; %n is how many.</extracomment>
        <translation>
            <numerusform>%n message could not be converted</numerusform>
            <numerusform>%n messages could not be converted</numerusform>
        </translation>
    </message>
    <message>
        <source>ページを作れませんでした</source>
        <translation>the page could not be written</translation>
    </message>
    <message>
        <source>原因不明のエラー</source>
        <translation>unknown error</translation>
    </message>
</context>
<context>
    <name>brevoly::app::TMainFrm</name>
    <message>
        <source>全てのﾌｧｲﾙ(*.*)</source>
        <translation>All files</translation>
    </message>
    <message>
        <source>ファイルがありません</source>
        <translation>no such file</translation>
    </message>
    <message>
        <source>フォルダです (規格どおりに読むときはアーカイブとして変換します)</source>
        <translation>is a folder (read as an archive with the standards reading)</translation>
    </message>
    <message>
        <source>通常のファイルではありません</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>Ｆｉｌｅをドロップしてください</source>
        <translation>Drop files here</translation>
    </message>
    <message>
        <source>動作</source>
        <translation>Convert</translation>
    </message>
    <message>
        <source>参照</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>メールの題名をファイル名として使う</source>
        <translation>Name pages after the subject</translation>
    </message>
    <message>
        <source>発信・受信・日付の行を分ける</source>
        <translation>From, To and Date on separate lines</translation>
    </message>
    <message>
        <source>変換後終了する</source>
        <translation>Close after converting</translation>
    </message>
    <message>
        <source>規格どおりに読む (UTF-8)</source>
        <translation>Read by the standards (UTF-8)</translation>
    </message>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>メールを HTML に変換</source>
        <translation>Mail to HTML</translation>
    </message>
    <message>
        <source>開く</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>設定ファイルを保存できません。
%1
%2</source>
        <translation>Cannot save the settings file.
%1
%2</translation>
    </message>
    <message>
        <source>処理中</source>
        <translation>Working</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>処理中 %1/%2</source>
        <extracomment>The status while the files of a batch convert: this one&apos;s number, of how many.</extracomment>
        <translation>Working %1/%2</translation>
    </message>
    <message>
        <source>処理完了</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>%1 件変換</source>
        <extracomment>After a batch: how many files were converted.</extracomment>
        <translation>%1 converted</translation>
    </message>
    <message>
        <source>%1 件変換、%2 件失敗</source>
        <extracomment>After a batch: how many files were converted, and how many were not.</extracomment>
        <translation>%1 converted, %2 failed</translation>
    </message>
</context>
</TS>
