// Choosing the interface language and applying it to the main window.
#include "app/main_window.h"

namespace tavolix {

void TfrmMain::prWriteLangConfig(const std::string& lang) {
    ini_.WriteString(conf::kLangSection, conf::kLangKey, lang);
}

void TfrmMain::ChooseLanguage(const std::string& lang, QAction* item, bool store) {
    gstrDefaultLang = lang;
    if (store) {
        prWriteLangConfig(lang);
    }
    item->setChecked(true);
    prApplyLang();
    btnLanguage->setText(item->text());
}

void TfrmMain::mnuJapClick() {
    ChooseLanguage("JAP", mnuJap);
}
void TfrmMain::mnuEngClick() {
    ChooseLanguage("ENG", mnuEng);
}
void TfrmMain::mnuKorClick() {
    ChooseLanguage("KOR", mnuKor);
}

void TfrmMain::prApplyLang() {
    const TLangTable* table = TableFor(gstlTables, gstrDefaultLang);
    if (!table) {
        return;
    }
    const QString labelFont =
        gstrDefaultLang == "KOR" ? QString::fromUtf8("굴림") : QStringLiteral("MS Sans Serif");
    const QList<QObject*> components = findChildren<QObject*>();
    for (QObject* c : components) {
        const int tag = Tag(c);
        if (tag <= 100) {
            continue;
        }
        const QString text = QString::fromStdString(table->Value(tag));
        if (auto* smooth = qobject_cast<TSmoothLabel*>(c)) {
            smooth->setText(text);
        } else if (auto* glow = qobject_cast<TGlowButton*>(c)) {
            if (glow == btnOpenFolder) {
                glow->setText(text);
            } else {
                glow->setToolTip(text);
            }
        } else if (qobject_cast<TLedLabel*>(c)) {
            continue;
        } else if (auto* label = qobject_cast<QLabel*>(c)) {
            label->setText(text);
            QFont f = label->font();
            f.setFamily(labelFont);
            label->setFont(f);
        } else if (auto* action = qobject_cast<QAction*>(c)) {
            action->setText(text);
        } else if (auto* radio = qobject_cast<TOfficeRadioButton*>(c)) {
            radio->setText(text);
        } else if (auto* level = qobject_cast<TLevelBar*>(c)) {
            level->setToolTip(text);
        }
    }
    const std::pair<int, GridColumn> headers[] = {{colFileName, GridColumn::FileName},
                                                  {colDateTime, GridColumn::DateTime},
                                                  {colSize, GridColumn::Size},
                                                  {colType, GridColumn::Type}};
    for (auto [column, which] : headers) {
        grdFilesModel->horizontalHeaderItem(column)->setText(
            QString::fromStdString(GridHeaderText(which, gstrDefaultLang)));
    }
    btnReset->setText(QString::fromStdString(table->Value(135)));
    // The unit label shows the unit as its text; its hint is set here.
    lblSpeedUnit->setToolTip(QString::fromStdString(table->Value(kSpeedUnitHintKey)));
    prApplyExportLang();
}

} // namespace tavolix
