#pragma once
// The generated sample card, made once per test program (TAVOLIX_SAMPLECARD
// names the generator): the folder of one model's recordings.
#include "../catalogue/catalogue_fixture.h"

#include <QProcess>
#include <QString>
#include <string>

namespace tavolix::test {

inline const std::string& SampleCard() {
    static TreeDir* card = [] {
        auto* dir = new TreeDir; // lives for the test program
        QProcess gen;
        gen.start(TAVOLIX_SAMPLECARD, {QString::fromStdString(dir->Folder() + "card")});
        gen.waitForFinished(120000);
        return dir;
    }();
    static const std::string folder = card->Folder() + "card/KX640T";
    return folder;
}

} // namespace tavolix::test
