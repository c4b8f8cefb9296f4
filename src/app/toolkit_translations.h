#pragma once
// The toolkit's translations of its own texts: the buttons of message boxes,
// the file and folder choosers, the menus of text fields. The files are read
// on a worker once; switching between them then needs no file.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <string>

class QTranslator;

namespace tavolix {

class ToolkitTranslations : public QObject {
    Q_OBJECT
public:
    // Starts reading the Japanese and Korean translations from `folder`.
    ToolkitTranslations(const QString& folder, QObject* parent);
    ~ToolkitTranslations() override;

    // Switches the toolkit to the translation of a language code ("JAP",
    // "KOR"); any other code gives its own English texts. Before the files
    // are read the choice is kept and taken up when they are.
    void Use(const std::string& lang);
    // The language whose translation is installed ("" for none).
    const std::string& Installed() const { return installed_; }
    // The files' base name ("qtbase_ja") of a language code; empty for none.
    static QString FileBase(const std::string& lang);

signals:
    // The files were read (those that could be); Use now switches at once.
    void Loaded();

private:
    class MovedTextsTranslator;
    void TakeFiles(std::map<std::string, QByteArray> files);
    void Install();
    void Remove();

    std::map<std::string, QByteArray> files_; // by language code; kept while in use
    std::unique_ptr<QTranslator> translator_;
    std::unique_ptr<QTranslator> moved_; // reads translator_; removed before it
    std::string wanted_;
    std::string installed_;
    bool loaded_ = false;
};

} // namespace tavolix
