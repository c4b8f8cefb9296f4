#include "app/toolkit_translations.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QThreadPool>
#include <QTranslator>
#include <cstring>

namespace tavolix {

namespace {
const char* const kLanguages[] = {"JAP", "KOR"};
// No translation file comes near this; a bigger one is not read.
constexpr qint64 kLargestFile = 8 << 20;

// Texts the toolkit asks for under a class they have moved to, while its
// translation files still hold them under the class they came from.
struct MovedTexts {
    const char* now;
    const char* before;
};
constexpr MovedTexts kMoved[] = {
    {"QAbstractFileIconProvider", "QFileDialog"}, // "Folder", "%1 File", "Drive" …
};
} // namespace

// Answers the moved texts from the same file, under their former class.
class ToolkitTranslations::MovedTextsTranslator final : public QTranslator {
public:
    explicit MovedTextsTranslator(const QTranslator& file) : file_(file) {}
    QString translate(const char* context, const char* source, const char* disambiguation,
                      int n) const override {
        for (const MovedTexts& m : kMoved) {
            if (context && std::strcmp(context, m.now) == 0) {
                return file_.translate(m.before, source, disambiguation, n);
            }
        }
        return {};
    }
    bool isEmpty() const override { return false; }

private:
    const QTranslator& file_;
};

QString ToolkitTranslations::FileBase(const std::string& lang) {
    if (lang == "JAP") {
        return QStringLiteral("qtbase_ja");
    }
    if (lang == "KOR") {
        return QStringLiteral("qtbase_ko");
    }
    return {};
}

ToolkitTranslations::ToolkitTranslations(const QString& folder, QObject* parent) : QObject(parent) {
    // The answer goes through the application object, and is dropped there
    // when this object is gone by then.
    QPointer<ToolkitTranslations> self(this);
    QThreadPool::globalInstance()->start([folder, self] {
        std::map<std::string, QByteArray> files;
        for (const char* lang : kLanguages) {
            QFile file(folder + "/" + FileBase(lang) + ".qm");
            if (file.size() <= kLargestFile && file.open(QIODevice::ReadOnly)) {
                files[lang] = file.readAll();
            }
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, files = std::move(files)]() mutable {
                if (self) {
                    self->TakeFiles(std::move(files));
                }
            },
            Qt::QueuedConnection);
    });
}

ToolkitTranslations::~ToolkitTranslations() {
    Remove();
}

void ToolkitTranslations::Remove() {
    if (moved_) {
        QCoreApplication::removeTranslator(moved_.get());
        moved_.reset();
    }
    if (translator_) {
        QCoreApplication::removeTranslator(translator_.get());
        translator_.reset();
    }
    installed_.clear();
}

void ToolkitTranslations::TakeFiles(std::map<std::string, QByteArray> files) {
    files_ = std::move(files);
    loaded_ = true;
    Install();
    emit Loaded();
}

void ToolkitTranslations::Use(const std::string& lang) {
    wanted_ = lang;
    if (loaded_) {
        Install();
    }
}

void ToolkitTranslations::Install() {
    const auto file = files_.find(wanted_);
    const std::string next = file == files_.end() ? std::string() : wanted_;
    if (next == installed_) {
        return;
    }
    Remove();
    if (next.empty()) {
        return;
    }
    auto translator = std::make_unique<QTranslator>();
    // The data stays in files_ for as long as the translator reads it.
    const auto* data = reinterpret_cast<const uchar*>(file->second.constData());
    if (!translator->load(data, static_cast<int>(file->second.size()))) {
        return;
    }
    translator_ = std::move(translator);
    moved_ = std::make_unique<MovedTextsTranslator>(*translator_);
    QCoreApplication::installTranslator(translator_.get());
    QCoreApplication::installTranslator(moved_.get());
    installed_ = next;
}

} // namespace tavolix
