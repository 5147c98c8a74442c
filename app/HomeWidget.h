#pragma once

#include <QWidget>

/// The first page: the picture of the printer's connections, the request to
/// switch the printer on, and "Next".
class HomeWidget : public QWidget {
    Q_OBJECT
public:
    explicit HomeWidget(QWidget* parent = nullptr);

signals:
    /// The user asks for the next page.
    void next();
};
