// The box that asks which model's update files to write.
#include "app/model_choice.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {

// Like the sequencer's boxes, a window of its own: as a child of the skinned
// dialog it would lose Enter and Escape to the dialog's filter.
std::optional<QString> askForModel(const QStringList& models) {
    QDialog box;
    box.setWindowTitle(QCoreApplication::applicationName());
    box.setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(&box);
    auto* question = new QLabel(QString::fromUtf8(modelChoiceQuestion), &box);
    question->setWordWrap(true);
    auto* list = new QListWidget(&box);
    list->addItems(models);
    list->setCurrentRow(-1);
    list->setAccessibleName(QStringLiteral("Models"));
    question->setBuddy(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &box);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setEnabled(false);
    layout->addWidget(question);
    layout->addWidget(list);
    layout->addWidget(buttons);
    QObject::connect(list, &QListWidget::itemSelectionChanged, &box,
                     [&] { ok->setEnabled(!list->selectedItems().isEmpty()); });
    QObject::connect(list, &QListWidget::itemActivated, &box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    list->setFocus();
    if (box.exec() != QDialog::Accepted || list->selectedItems().isEmpty()) {
        return std::nullopt;
    }
    return list->selectedItems().constFirst()->text();
}

}  // namespace app
