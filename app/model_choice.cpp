// The box that asks which model's update files to write.
#include "app/model_choice.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {

ModelChoiceBox::ModelChoiceBox(const QStringList& models, QWidget* window)
    : QDialog(window), list_(new QListWidget(this)) {
    setWindowTitle(QGuiApplication::applicationDisplayName());
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    auto* question =
        new QLabel(QCoreApplication::translate("ModelChoiceBox", modelChoiceQuestion), this);
    question->setWordWrap(true);
    list_->addItems(models);
    list_->setCurrentRow(-1);
    list_->setAccessibleName(QCoreApplication::translate("ModelChoiceBox", "Models"));
    question->setBuddy(list_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setEnabled(false);
    layout->addWidget(question);
    layout->addWidget(list_);
    layout->addWidget(buttons);
    connect(list_, &QListWidget::itemSelectionChanged, this,
            [this, ok] { ok->setEnabled(!list_->selectedItems().isEmpty()); });
    // The list makes its first row current, unselected, when it takes the
    // focus: Enter on it then must not count as a choice.
    connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        if (item->isSelected()) {
            accept();
        }
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    list_->setFocus();
}

std::optional<QString> ModelChoiceBox::chosen() const {
    if (result() != QDialog::Accepted || list_->selectedItems().isEmpty()) {
        return std::nullopt;
    }
    return list_->selectedItems().constFirst()->text();
}

}  // namespace app
