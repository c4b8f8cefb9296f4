// Choosing the interface language and applying it to the main window.
#include "app/main_window.h"
#include "app/toolkit_translations.h"
#include "catalogue/event_class.h"
#include "settings/texts_window.h"
#include "version.h"

namespace tavolix {

// Only the stored setting changes here; the window's texts are left as they are.
void TfrmMain::prWriteLangConfig(const std::string& lang) {
    ini_.WriteString(conf::kLangSection, conf::kLangKey, lang);
}

// The global code is set first because prApplyLang looks up its table through gstrDefaultLang.
// Checking the item unchecks the other two, since the menu's action group is exclusive. The button
// takes the item's text last, after prApplyLang has put the table's text on that tagged action.
void TfrmMain::ChooseLanguage(const std::string& lang, QAction* item, bool store) {
    gstrDefaultLang = lang;
    if (store) {
        prWriteLangConfig(lang);
    }
    item->setChecked(true);
    toolkitTexts->Use(lang);
    prApplyLang();
    btnLanguage->setText(item->text());
}

// Each handler leaves store at its declared default.
void TfrmMain::mnuJapClick() {
    ChooseLanguage("JAP", mnuJap);
}
void TfrmMain::mnuEngClick() {
    ChooseLanguage("ENG", mnuEng);
}
void TfrmMain::mnuKorClick() {
    ChooseLanguage("KOR", mnuKor);
}

// With no table for the code, nothing changes. Otherwise every child object is visited, and its
// tag picks its text from the table. The type checks run in this order, so an object matched by an
// earlier branch never reaches a later one, and a TLedLabel is left untouched.
void TfrmMain::prApplyLang() {
    const TLangTable* table = TableFor(gstlTables, gstrDefaultLang);
    if (!table) {
        return;
    }
    // Only plain QLabels take this family; the other controls keep their own font.
    const QString labelFont =
        gstrDefaultLang == "KOR" ? QString::fromUtf8("굴림") : QStringLiteral("MS Sans Serif");
    const QList<QObject*> components = findChildren<QObject*>();
    for (QObject* c : components) {
        const int tag = Tag(c);
        // Tag 0 marks a control whose text is not from the table, such as lblVersion or the value
        // labels, so it keeps its text.
        if (tag <= 100) {
            continue;
        }
        const QString text = QString::fromStdString(table->Value(tag));
        if (auto* smooth = qobject_cast<TSmoothLabel*>(c)) {
            smooth->setText(text);
        } else if (auto* glow = qobject_cast<TGlowButton*>(c)) {
            // Only the media button shows its text; every other glow button shows an icon, so its
            // text becomes the hint.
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
    // The header items carry no QObject tag, so the loop above cannot reach them and they are set
    // by column here.
    const std::pair<int, GridColumn> headers[] = {{colFileName, GridColumn::FileName},
                                                  {colDateTime, GridColumn::DateTime},
                                                  {colSize, GridColumn::Size},
                                                  {colType, GridColumn::Type}};
    for (auto [column, which] : headers) {
        grdFilesModel->horizontalHeaderItem(column)->setText(
            QString::fromStdString(GridHeaderText(which, gstrDefaultLang)));
    }
    // The loop gave this glow button only a hint, so its visible text is set separately.
    btnReset->setText(QString::fromStdString(table->Value(135)));
    // The unit label shows the unit as its text; its hint is set here.
    lblSpeedUnit->setToolTip(QString::fromStdString(table->Value(kSpeedUnitHintKey)));
    prApplyExportLang();
    prApplyTripLang();
    // lblVersion has tag 0, so its text is built here from the table's label and the version text.
    lblVersion->setText(QStringLiteral("[%1 %2]").arg(
        QString::fromStdString(table->Value(kVersionKey)), QStringLiteral(TAVOLIX_VERSION_TEXT)));
    prApplyGridLang();
}

namespace {
// The event class key of a listed recording, by the rule the listing used.
int EventClassKeyOf(const std::string& path) {
    // For "a/b/c.mp4", the name is "c.mp4" and the folder is "a/b/". Without a slash, the name is
    // the whole path and the folder is empty.
    const size_t slash = path.rfind('/');
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    return EventClassKey(std::string_view(path).substr(nameAt),
                         std::string_view(path).substr(0, nameAt));
}
} // namespace

void TfrmMain::prApplyGridLang() {
    // The rows listed before the change speak the new language too.
    for (int row = 0; row < GridRowCount(); ++row) {
        QStandardItem* cell = grdFilesModel->item(row, colType);
        if (!cell) {
            continue;
        }
        // A key of 0 empties the cell instead of showing table text.
        const int key = RowInterrupted(row) ? kInterruptedKey : EventClassKeyOf(RowPath(row));
        cell->setText(key ? LangText(key) : QString());
    }
}

} // namespace tavolix
