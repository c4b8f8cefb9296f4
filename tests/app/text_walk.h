#pragma once
// The texts a person sees on a window, a dialog or a menu, and whether each
// comes from the interface's language tables or from the toolkit's own
// translation (its texts in English, read from its translation files), with
// numbers, units and file names set aside.
#include "settings/lang_tables.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSet>
#include <QTabBar>
#include <QTableView>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

namespace tavolix::test {

// A text as read: without the keyboard mnemonic ("&Open", "開く(&O)") and
// the shortcut after a tab, spaces made single.
inline QString Plain(QString text) {
    const qsizetype tab = text.indexOf('\t');
    if (tab >= 0) {
        text.truncate(tab);
    }
    static const QRegularExpression mnemonicInBrackets(R"(\(&[^)]\))");
    text.remove(mnemonicInBrackets);
    text.replace("&&", QChar(0xE000));
    text.remove('&');
    text.replace(QChar(0xE000), "&");
    return text.simplified();
}

// The toolkit's texts of one language, as its translation file holds them:
// the translations, or for English the source texts.
class ToolkitTexts {
public:
    // lang: "ENG", "JAP" or "KOR".
    explicit ToolkitTexts(const std::string& lang) {
        const QString file = QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                             (lang == "KOR" ? "/qtbase_ko.qm" : "/qtbase_ja.qm");
        const bool english = lang == "ENG";
        QFile qm(file);
        if (!qm.open(QIODevice::ReadOnly)) {
            return;
        }
        const QByteArray d = qm.readAll();
        // Header, then tagged blocks; the messages block holds per message
        // its translations (UTF-16), source and context (8-bit).
        qsizetype i = 16;
        const auto u32 = [&](qsizetype at) {
            return (quint32(uchar(d[at])) << 24) | (quint32(uchar(d[at + 1])) << 16) |
                   (quint32(uchar(d[at + 2])) << 8) | quint32(uchar(d[at + 3]));
        };
        while (i + 5 <= d.size()) {
            const uchar block = uchar(d[i]);
            const qsizetype length = u32(i + 1);
            const qsizetype body = i + 5;
            i = body + length;
            if (block != 0x69 || i > d.size()) {
                continue;
            }
            for (qsizetype j = body; j < i;) {
                const uchar tag = uchar(d[j++]);
                if (tag == 1 || tag == 0) {
                    continue;
                }
                if (tag == 5) {
                    j += 4;
                    continue;
                }
                const quint32 n = u32(j);
                j += 4;
                if (n == 0xFFFFFFFFu) {
                    continue;
                }
                if (tag == 3 && !english) {
                    QString t;
                    for (quint32 k = 0; k + 1 < n; k += 2) {
                        t += QChar(ushort((uchar(d[j + k]) << 8) | uchar(d[j + k + 1])));
                    }
                    Add(t);
                } else if (tag == 6 && english) {
                    Add(QString::fromUtf8(d.mid(j, n)));
                }
                j += n;
            }
        }
    }
    bool Loaded() const { return !texts_.isEmpty(); }
    bool Holds(const QString& text) const {
        if (texts_.contains(text)) {
            return true;
        }
        return std::any_of(patterns_.begin(), patterns_.end(),
                           [&](const QRegularExpression& p) { return p.match(text).hasMatch(); });
    }

private:
    void Add(const QString& raw) {
        const QString text = Plain(raw);
        static const QRegularExpression placeholder(R"(%L?\d+|%n)");
        if (!text.contains(placeholder)) {
            texts_.insert(text);
            return;
        }
        // "%1 File": the words around the number must be there.
        QString words = text;
        words.remove(placeholder);
        if (!words.contains(QRegularExpression(R"(\p{L})"))) {
            return;
        }
        QString pattern = QRegularExpression::escape(text);
        pattern.replace(QRegularExpression(R"(%L?\d+|%n)"), ".*");
        patterns_.emplace_back("^" + pattern + "$");
    }
    QSet<QString> texts_;
    std::vector<QRegularExpression> patterns_;
};

// What is left of a text without numbers, units, paths and file names, the
// program's name and punctuation: letters there are words.
inline QString Words(QString text) {
    static const QRegularExpression drops[] = {
        QRegularExpression(R"(\S*/\S*)"), // paths
        QRegularExpression(R"(\S+\.(?:mp4|mov|avi|png|ini)\b)",
                           QRegularExpression::CaseInsensitiveOption), // file names
        QRegularExpression(R"(\*\.\w+)"),                              // name patterns
        // dates in the system's format, which the interface language does not set
        QRegularExpression(
            R"(\b\d{1,2} (?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4}\b)"),
        QRegularExpression(R"(\b\d[\w.,:\-]*)"), // numbers, dates
        QRegularExpression(R"(\b(?:km/h|mi/h|knots|k|KB|MB|GB|KiB|MiB|GiB|AM|PM)\b)"), // units
        QRegularExpression(R"(\b(?:GPX|KML|CSV)\b)"),     // names of file formats
        QRegularExpression(R"(\b(?:Tavolix|TAVOLIX)\b)"), // the name
    };
    for (const QRegularExpression& d : drops) {
        text.remove(d);
    }
    static const QRegularExpression noLetter(R"([^\p{L}])");
    return text.remove(noLetter);
}

// The texts of one interface language: its table, the grid's fixed headers,
// and the toolkit's own texts.
class LanguageTexts {
public:
    explicit LanguageTexts(const std::string& lang) : toolkit_(lang) {
        const LangTables tables = prLoadLangTables();
        for (const std::string& line : TableFor(tables, lang)->Lines()) {
            const QString value = QString::fromStdString(line.substr(line.find('=') + 1));
            if (Words(value).isEmpty()) {
                continue;
            }
            values_.push_back(Plain(value));
            // A text with places for names and numbers ("In mark: %1 at %2 s")
            // is also seen with them filled in.
            static const QRegularExpression place(R"(%L?\d+)");
            if (value.contains(place)) {
                QStringList parts;
                for (const QString& part : Plain(value).split(place)) {
                    parts << QRegularExpression::escape(part);
                }
                templates_.emplace_back("^" + parts.join("(.*)") + "$");
            }
        }
        for (GridColumn c :
             {GridColumn::FileName, GridColumn::DateTime, GridColumn::Size, GridColumn::Type}) {
            values_.push_back(QString::fromStdString(GridHeaderText(c, lang)));
        }
        // Longest first, so that a text made of several takes each whole.
        std::sort(values_.begin(), values_.end(),
                  [](const QString& a, const QString& b) { return a.size() > b.size(); });
    }
    bool ToolkitLoaded() const { return toolkit_.Loaded(); }

    // True when every word of `text` comes from the tables or the toolkit.
    bool Allowed(const QString& shown) const {
        const QString text = Plain(shown);
        if (Words(text).isEmpty() || toolkit_.Holds(text)) {
            return true;
        }
        QString rest = text;
        for (const QString& v : values_) {
            rest.replace(v, " ");
        }
        if (Words(rest).isEmpty()) {
            return true;
        }
        // A filled-in text: what fills its places must itself be allowed.
        for (const QRegularExpression& t : templates_) {
            const QRegularExpressionMatch m = t.match(text);
            if (!m.hasMatch()) {
                continue;
            }
            bool filled = true;
            for (int i = 1; i <= m.lastCapturedIndex() && filled; ++i) {
                const QString part = m.captured(i);
                filled = part.size() < text.size() && Allowed(part);
            }
            if (filled) {
                return true;
            }
        }
        return false;
    }

private:
    std::vector<QString> values_;
    std::vector<QRegularExpression> templates_;
    ToolkitTexts toolkit_;
};

// One text seen, and where.
struct SeenText {
    std::string where;
    QString text;
};

inline std::string NameOf(const QObject* o) {
    std::string name = o->metaObject()->className();
    if (!o->objectName().isEmpty()) {
        name += " " + o->objectName().toStdString();
    }
    return name;
}

// The texts of a menu's items and of its submenus' items.
inline void MenuTexts(const QMenu* menu, const std::string& where, std::vector<SeenText>& out) {
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator() || !a->isVisible()) {
            continue;
        }
        out.push_back({where + " / " + NameOf(menu) + " item", a->text()});
        if (a->menu()) {
            MenuTexts(a->menu(), where, out);
        }
    }
}

// The texts a person can see on `root` and the visible widgets in it: their
// captions, hints, fields, lists and headers. Cells of `nameColumn` views'
// name column hold file names and are set aside.
inline std::vector<SeenText> VisibleTexts(QWidget* root, const std::string& where) {
    std::vector<SeenText> out;
    if (root->isWindow()) {
        out.push_back({where + " / title", root->windowTitle()});
    }
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (!w->isVisible() || (w != root && w->isWindow())) {
            continue;
        }
        const std::string at = where + " / " + NameOf(w);
        if (!w->toolTip().isEmpty()) {
            out.push_back(
                {at + " hint", QTextDocumentFragment::fromHtml(w->toolTip()).toPlainText()});
        }
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->pixmap().isNull()) {
                out.push_back({at, QTextDocumentFragment::fromHtml(label->text()).toPlainText()});
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            const auto* tool = qobject_cast<QToolButton*>(w);
            if (!(tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)) {
                out.push_back({at, button->text()});
            }
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            out.push_back({at, edit->text()});
            out.push_back({at + " placeholder", edit->placeholderText()});
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < combo->count(); ++i) {
                out.push_back({at + " item", combo->itemText(i)});
            }
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            out.push_back({at, group->title()});
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                out.push_back({at + " tab", tabs->tabText(i)});
            }
        } else if (auto* bar = qobject_cast<QProgressBar*>(w)) {
            if (bar->isTextVisible()) {
                out.push_back({at, bar->text()});
            }
        } else if (auto* header = qobject_cast<QHeaderView*>(w)) {
            const QAbstractItemModel* m = header->model();
            for (int s = 0; m && s < header->count(); ++s) {
                if (!header->isSectionHidden(s)) {
                    out.push_back(
                        {at + " section",
                         m->headerData(s, header->orientation(), Qt::DisplayRole).toString()});
                }
            }
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            const QAbstractItemModel* m = view->model();
            // The first column of a file chooser's lists, and the grid's
            // file names, are names of files.
            const bool chooser = qobject_cast<QFileDialog*>(view->window()) != nullptr;
            const int names = chooser ? 0 : view->objectName() == "grdFiles" ? 1 : -1;
            for (int r = 0; m && r < std::min(m->rowCount(view->rootIndex()), 200); ++r) {
                for (int c = 0; c < m->columnCount(view->rootIndex()); ++c) {
                    const auto* table = qobject_cast<QTableView*>(view);
                    const auto* tree = qobject_cast<QTreeView*>(view);
                    const auto* list = qobject_cast<QListView*>(view);
                    if (c == names || (table && table->isColumnHidden(c)) ||
                        (tree && tree->isColumnHidden(c)) || (list && c != list->modelColumn())) {
                        continue;
                    }
                    out.push_back(
                        {at + " cell", m->index(r, c, view->rootIndex()).data().toString()});
                }
            }
        }
    }
    std::erase_if(out, [](const SeenText& t) { return t.text.trimmed().isEmpty(); });
    return out;
}

} // namespace tavolix::test
