// SPDX-License-Identifier: MIT
// A label that reports a click of the left mouse button, for the About tab's links.
#pragma once

#include <QLabel>
#include <QMouseEvent>

namespace brevoly::app {

class ClickLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ClickLabel(QWidget* parent = nullptr) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
  }

 signals:
  void Clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) {
      emit Clicked();
    }
    QLabel::mouseReleaseEvent(e);
  }
};

}  // namespace brevoly::app
