// SPDX-License-Identifier: MIT
// TMailAndHP: holds one mail address and one web address and opens either with the
// desktop's default program. Nothing is reported when no program takes the address.
#pragma once

#include <QObject>
#include <QString>

namespace brevoly::app {

class TMailAndHP : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString MailAddress READ MailAddress WRITE SetMailAddress)
  Q_PROPERTY(QString HomePageAddress READ HomePageAddress WRITE SetHomePageAddress)

 public:
  // MailAddress starts empty, HomePageAddress as "http://".
  explicit TMailAndHP(QObject* owner = nullptr);

  QString MailAddress() const { return FMailAddress; }
  void SetMailAddress(const QString& address) { FMailAddress = address; }
  QString HomePageAddress() const { return FHomePageAddress; }
  void SetHomePageAddress(const QString& address) { FHomePageAddress = address; }

  // Opens "mailto:" followed by MailAddress.
  void SendMail() const;
  // Opens HomePageAddress as it stands.
  void OpenHomePage() const;

 private:
  QString FMailAddress;
  QString FHomePageAddress;
};

}  // namespace brevoly::app
