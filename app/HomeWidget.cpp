/*
 * Builds the fixed first page: the picture, the request, and "Next" at the right. The picture is
 * scaled to fit within 300 by 300, keeping its aspect ratio. Clicking "Next" emits next.
 */
#include "HomeWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

HomeWidget::HomeWidget(QWidget* parent) : QWidget(parent) {
    auto* picture = new QLabel;
    picture->setObjectName("picture");
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(QPixmap(":/images/pri_connect.png")
                           .scaled(300, 300, Qt::KeepAspectRatio, Qt::FastTransformation));

    auto* text =
        new QLabel(tr("Make sure that the printer is switched on before starting this wizard."));
    text->setObjectName("text");

    auto* nextButton = new QPushButton(tr("Next"));
    // DemoAutopilot looks this button up by the name "nextButton".
    nextButton->setObjectName("nextButton");

    auto* buttonRow = new QHBoxLayout;
    // The stretch pushes the button to the right edge.
    buttonRow->addStretch();
    buttonRow->addWidget(nextButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picture);
    layout->addWidget(text);
    layout->addStretch();
    layout->addLayout(buttonRow);

    connect(nextButton, &QPushButton::clicked, this, &HomeWidget::next);
}
