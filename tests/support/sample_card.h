#pragma once
// The generated sample card, made once per test program (TAVOLIX_SAMPLECARD
// names the generator): the folder of one model's recordings.
#include "../catalogue/catalogue_fixture.h"

#include <QProcess>
#include <QString>
#include <string>

namespace tavolix::test {

inline const std::string& SampleCard() {
    // Lives for the test program and is removed at its end.
    static TreeDir card;
    static const std::string folder = [] {
        QProcess gen;
        gen.start(TAVOLIX_SAMPLECARD, {QString::fromStdString(card.Folder() + "card")});
        gen.waitForFinished(120000);
        return card.Folder() + "card/KX640T";
    }();
    return folder;
}

} // namespace tavolix::test
