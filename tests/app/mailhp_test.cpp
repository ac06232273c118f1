// SPDX-License-Identifier: MIT
// TMailAndHP: the addresses it starts with and the requests it makes to the desktop.
#include <QDesktopServices>
#include <QUrl>
#include <QtTest>

#include "app/mailhp.h"

using brevoly::app::TMailAndHP;

// Stands in for the desktop's default programs.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> opened;

 public slots:
  void Open(const QUrl& url) { opened.append(url); }
};

class MailHPTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    catcher_.opened.clear();
    for (const char* scheme : {"mailto", "http", "https"}) {
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher_, "Open");
    }
  }
  void cleanup() {
    for (const char* scheme : {"mailto", "http", "https"}) {
      QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
  }

  // Never set: "mailto:" alone and "http://" are asked for.
  void defaults() {
    TMailAndHP component;
    QCOMPARE(component.MailAddress(), QString());
    QCOMPARE(component.HomePageAddress(), QStringLiteral("http://"));
    component.SendMail();
    component.OpenHomePage();
    QCOMPARE(catcher_.opened.size(), 2);
    QCOMPARE(catcher_.opened[0].toString(), QStringLiteral("mailto:"));
    QCOMPARE(catcher_.opened[1].toString(), QStringLiteral("http://"));
  }

  void addresses() {
    TMailAndHP component;
    component.setProperty("MailAddress", QStringLiteral("someone@example.org"));
    component.setProperty("HomePageAddress", QStringLiteral("https://example.org/a?b=c"));
    component.SendMail();
    component.OpenHomePage();
    QCOMPARE(catcher_.opened.size(), 2);
    QCOMPARE(catcher_.opened[0].toString(), QStringLiteral("mailto:someone@example.org"));
    QCOMPARE(catcher_.opened[1].toString(), QStringLiteral("https://example.org/a?b=c"));
  }

  // An address no program can take: nothing happens, nothing is thrown.
  void refusedSilently() {
    TMailAndHP component;
    component.SetHomePageAddress(QString());
    component.OpenHomePage();
    QCOMPARE(catcher_.opened.size(), 0);
  }

 private:
  UrlCatcher catcher_;
};

QTEST_MAIN(MailHPTest)
#include "mailhp_test.moc"
